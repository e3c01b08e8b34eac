// VIS files reach the reader as a stream.
#include "FuzzSupport.h"

#include <Common/VisFile.h>

#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    fuzzsupport::touchAndDelete(readVisStream(in));
    return 0;
}
