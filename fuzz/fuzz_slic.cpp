// Contour files in the chunked format, read as the program reads them: the
// bytes are written to a file, opened as a binary file stream and handed to
// the reader from its first byte (the image manager's way). The object it
// returns is walked down to every point.
#include "FuzzSupport.h"
#include "segmentation/SlicSerializers.h"
#include "segmentation/SlicedContours.h"

#include <cstddef>
#include <cstdint>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzsupport::writeScratch("input.slic", data, size);
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) return 0;
    SlicedContoursObject* contours = SlicUnserializer::read(in, nullptr, 0);
    if (!contours) return 0;
    volatile double sink = contours->label().size();
    for (int c = 0; c < contours->contourCount(); ++c) {
        SlicedContour* contour = contours->contour(c);
        sink = sink + contour->label().size();
        for (int f = 0; f < contour->fragmentCount(); ++f)
            sink = sink + (contour->fragment(f) ? 1 : 0);
    }
    for (int f = 0; f < contours->fragmentCount(); ++f) {
        SlicedContoursFragment* fragment = contours->fragment(f);
        for (int s = 0; s < fragment->segmentCount(); ++s) {
            SlicedContoursSegment* segment = fragment->segment(s);
            sink = sink + segment->z() + segment->length();
            for (const QPointF& p : segment->pointsSnapshot()) sink = sink + p.x() + p.y();
        }
    }
    (void)sink;
    delete contours;
    return 0;
}
