// Contour files in the chunked format, handed to the reader as the bytes of
// a file; the object it returns is walked down to every point.
#include "SlicSerializers.h"
#include "SlicedContours.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SlicedContoursObject* contours =
        SlicUnserializer::readBuffer(reinterpret_cast<const char*>(data), size);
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
