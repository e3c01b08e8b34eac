// Projection files reach the reader by path; the records it returns are read
// and released as a caller does.
#include "FuzzSupport.h"

#include <Common/SideFormats.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzsupport::writeScratch("input.prs", data, size);
    PrsHeader header;
    PrsProjection* records = nullptr;
    VARO::Image* image = readPrsFile(path.c_str(), &header, &records);
    if (image && records) {
        volatile unsigned char sink = 0;
        for (int i = 0; i < header.numberOfProjections; ++i) sink = sink ^ records[i].flag;
        (void)sink;
    }
    delete[] records;
    fuzzsupport::touchAndDelete(image);
    return 0;
}
