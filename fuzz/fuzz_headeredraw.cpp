// Headered raw files reach the reader by path, in both row orders.
#include "FuzzSupport.h"

#include <Common/SideFormats.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzsupport::writeScratch("input.raw", data, size);
    const bool reverse = size > 0 && (data[size - 1] & 1);
    fuzzsupport::touchAndDelete(readHeaderedRawImage(path.c_str(), reverse));
    return 0;
}
