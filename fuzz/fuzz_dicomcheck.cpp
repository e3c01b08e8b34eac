// The reader child's own checks of a DICOM file, in process: the walk over
// the element headers (up to the pixel data and over the whole file), the
// plausibility of the pixel data's decoded size, and the inflation of a
// deflated data set with the walk over what it gives. These run before the
// DICOM library sees a file, so they must hold against any bytes.
#include "DicomInflate.h"
#include "DicomPreCheck.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The walks of one file's bytes; false when it is refused.
bool check(const dicomcheck::Source& src, bool verbose) {
    const dicomcheck::Facts header = dicomcheck::walk(src, true);
    const dicomcheck::Facts whole = dicomcheck::walk(src, false);
    std::string why;
    bool plausible = whole.ok && dicomcheck::pixelDataPlausible(whole, &why);
    // What the header walk accepts, the whole walk learned the same of.
    if (header.ok && whole.ok && header.transferSyntax != whole.transferSyntax) std::abort();
    if (whole.ok && whole.hasPixelData && !whole.encapsulated &&
        whole.pixelDataLength > src.size())
        std::abort();
    // A refusal always carries its reason, as code and in words.
    if (!whole.ok && (whole.refusal.code == 0 || whole.error.empty())) std::abort();
    if (verbose)
        std::fprintf(stderr, "  -> header %s, whole %s%s%s\n", header.ok ? "ok" : header.error.c_str(),
                     whole.ok ? "ok" : whole.error.c_str(), plausible ? "" : ", pixels: ",
                     plausible ? "" : why.c_str());
    return whole.ok && dicomcheck::isDeflated(whole);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool verbose = std::getenv("TIVORE_FUZZ_VERBOSE") != nullptr;
    const dicomcheck::MemorySource src(data, size);
    if (!check(src, verbose))
        return 0;
    // A deflated data set: inflated within its bound, then checked again.
    const dicomcheck::Facts meta = dicomcheck::walk(src, true);
    // An image of at most 256 MiB: the data set inflates to no more than
    // that and the header allowance (and the byte that shows it goes on).
    const uint64_t room = uint64_t(256) << 20;
    dicomcheck::InflatedFile inflated;
    dicomcheck::Refusal why;
    const bool ok = dicomcheck::inflateDataSet(src, meta, room, &inflated, &why);
    if (ok == (why.code != 0)) std::abort();
    if (inflated.inflated() > dicomcheck::kDeflateHeaderAllowance + room + 1) std::abort();
    if (ok) {
        const dicomcheck::MemorySource again(inflated.data(), inflated.size());
        if (check(again, verbose)) std::abort(); // no longer deflated
    }
    return 0;
}
