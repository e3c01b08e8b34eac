// Analyze pairs: one input is split into the header file and the data file
// at a point the input chooses (its first two bytes), so the two sizes
// disagree with the header in every way.
#include "FuzzSupport.h"

#include <Common/Analyze.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const size_t rest = size - 2;
    size_t split = (static_cast<size_t>(data[0]) | (static_cast<size_t>(data[1]) << 8));
    if (split > rest) split = rest;
    const std::string header = fuzzsupport::writeScratch("pair.hdr", data + 2, split);
    fuzzsupport::writeScratch("pair.img", data + 2 + split, rest - split);
    fuzzsupport::touchAndDelete(readAnalyzeImage(header.c_str()));
    return 0;
}
