// MetaImage headers, with their voxels either after the header itself
// ("ElementDataFile = LOCAL") or in a data file beside it. The first byte
// chooses: odd, the rest is the header file alone (voxels inside it); even,
// the rest is split at its first NUL byte into the header file and the data
// file "data.raw" (no NUL: the data file is empty).
#include "FuzzSupport.h"

#include <Common/MetaImage.h>

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const bool whole = data[0] & 1;
    ++data;
    --size;
    const void* nul = (!whole && size) ? std::memchr(data, 0, size) : nullptr;
    const size_t split = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
    const std::string header = fuzzsupport::writeScratch("input.mhd", data, split);
    const size_t dataStart = nul ? split + 1 : size;
    fuzzsupport::writeScratch("data.raw", data + dataStart, size - dataStart);
    fuzzsupport::touchAndDelete(readMetaImage(header.c_str()));
    return 0;
}
