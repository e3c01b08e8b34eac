// Windows bitmaps reach the reader by path.
#include "FuzzSupport.h"

#include <Common/BitmapReader.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzsupport::writeScratch("input.bmp", data, size);
    fuzzsupport::touchAndDelete(readWindowsBitmap(path.c_str()));
    return 0;
}
