#include "segmentation/EdgePointLister.h"

#include "segmentation/EdgePointExtractor.h"

#include "files/ClassicNumberFormat.h"

#include <QCoreApplication>

#include <locale>
#include <ostream>

EdgePointLister::EdgePointLister()
    : StreamImageObjectSerializer(QCoreApplication::translate("QCoreApplication", "Text file"),
                                  QStringLiteral("text/tab-separated-values"),
                                  QStringLiteral("txt"))
{
}

bool EdgePointLister::canSerialize(ImageObject* object)
{
    return dynamic_cast<EdgePointSet*>(object) != nullptr;
}

bool EdgePointLister::serialize(ImageObject* object, std::ostream& out)
{
    BasicSliceEdgePointExtractor* extractor = dynamic_cast<BasicSliceEdgePointExtractor*>(object);
    if (!extractor || !out.good())
        return false;

    // Numbers in the "C" locale whatever the user's; the stream's own locale
    // and format are given back afterwards.
    const ClassicNumberFormat classic(out);

    out << '#' << extractor->label().toLocal8Bit().constData() << std::endl;
    out << "x\ty\tz\txS\tyS\tzS\ttheta\tt" << std::endl;
    const int slices = extractor->sliceCount();
    for (int s = 0; s < slices && out.good(); ++s) {
        // The values of the points, without making an object for each.
        extractor->forEachPoint(s, [&out](const EdgePoint& p) {
            out << p.x() << '\t' << p.y() << '\t' << p.z() << '\t' << p.xS() << '\t' << p.yS()
                << '\t' << p.zS() << '\t' << p.theta() << '\t' << p.t() << '\n';
        });
    }
    out.flush();
    const bool good = out.good();
    return good;
}
