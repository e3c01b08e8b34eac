/*
 * Writes the edge points of an extractor as tab-separated text: a '#' line with the label, a line
 * of column names, then one line per point, slice by slice. The stream belongs to the caller and
 * gets its formatting back.
 */
#include "EdgePointLister.h"

#include "EdgePointExtractor.h"

#include <QCoreApplication>

#include <locale>
#include <ostream>

EdgePointLister::EdgePointLister()
    : StreamImageObjectSerializer(QCoreApplication::translate("QCoreApplication", QT_TRANSLATE_NOOP("QCoreApplication", "Text file")),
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
    // Refused before anything is written or changed on the stream.
    if (!extractor || !out.good())
        return false;

    // Numbers in the "C" locale whatever the user's; the stream's own locale
    // and format are given back afterwards.
    const std::locale previous = out.imbue(std::locale::classic());
    const std::ios_base::fmtflags flags = out.flags();
    const std::streamsize precision = out.precision();
    // Replaces all flags, so a caller's fixed or scientific mode is gone too. With precision 6
    // that means six significant digits: 1234.5678 is written as 1234.57.
    out.flags(std::ios_base::dec | std::ios_base::skipws);
    out.precision(6);

    out << '#' << extractor->label().toLocal8Bit().constData() << std::endl;
    // The names stand in the order of the values written below; change both together.
    out << "x\ty\tz\txS\tyS\tzS\ttheta\tt" << std::endl;
    const int slices = extractor->sliceCount();
    for (int s = 0; s < slices && out.good(); ++s) {
        const QList<EdgePoint*>& points = static_cast<const EdgePointExtractor*>(extractor)->edgePoints(s);
        for (const EdgePoint* p : points) {
            out << p->x() << '\t' << p->y() << '\t' << p->z() << '\t' << p->xS() << '\t' << p->yS()
                << '\t' << p->zS() << '\t' << p->theta() << '\t' << p->t() << '\n';
        }
    }
    out.flush();
    // Read after the flush, so a failure to write buffered text counts too.
    const bool good = out.good();
    out.precision(precision);
    out.flags(flags);
    out.imbue(previous);
    return good;
}
