// The reader child's own checks of a DICOM file, in process: the walk over
// the element headers (up to the pixel data and over the whole file) and the
// plausibility of the pixel data's decoded size. These run before the DICOM
// library sees a file, so they must hold against any bytes.
#include "DicomPreCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool verbose = std::getenv("TIVORE_FUZZ_VERBOSE") != nullptr;
    const dicomcheck::MemorySource src(data, size);
    const dicomcheck::Facts header = dicomcheck::walk(src, true);
    const dicomcheck::Facts whole = dicomcheck::walk(src, false);
    std::string why;
    bool plausible = whole.ok && dicomcheck::pixelDataPlausible(whole, &why);
    // What the header walk accepts, the whole walk learned the same of.
    if (header.ok && whole.ok && header.transferSyntax != whole.transferSyntax) std::abort();
    if (whole.ok && whole.hasPixelData && !whole.encapsulated &&
        whole.pixelDataLength > size)
        std::abort();
    if (verbose)
        std::fprintf(stderr, "  -> header %s, whole %s%s%s\n", header.ok ? "ok" : header.error.c_str(),
                     whole.ok ? "ok" : whole.error.c_str(), plausible ? "" : ", pixels: ",
                     plausible ? "" : why.c_str());
    return 0;
}
