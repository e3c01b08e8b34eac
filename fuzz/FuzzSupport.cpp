/*
 * Gives fuzz targets a place for input files and exercises the volumes read from them. The folder
 * is made by the first call that needs it and shared by the later ones of the process. A target
 * writes its input with writeScratch, passes the path to a reader, and hands the result to
 * touchAndDelete, which takes ownership.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fuzzsupport {

namespace {

struct Scratch {
    std::string path;
    Scratch()
    {
        // In memory where the machine offers it: inputs are written once per
        // execution.
        std::error_code ec;
        std::string pattern =
            std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm/tivore-fuzz-XXXXXX"
                                                         : "/tmp/tivore-fuzz-XXXXXX";
        // mkdtemp replaces the X's in the pattern's own buffer, which must therefore be writable.
        const char* made = mkdtemp(pattern.data());
        if (!made) {
            std::perror("mkdtemp");
            std::abort();
        }
        path = made;
    }
    ~Scratch()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

} // namespace

const std::string& scratchDir()
{
    // A function-local static: its destructor removes the folder at normal exit.
    static Scratch scratch;
    return scratch.path;
}

std::string writeScratch(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = scratchDir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (size) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

void touchAndDelete(VARO::Image* image)
{
    // TIVORE_FUZZ_VERBOSE=1 tells which inputs were read as volumes (to check
    // that the seeds are valid files).
    static const bool verbose = std::getenv("TIVORE_FUZZ_VERBOSE") != nullptr;
    if (verbose)
        std::fprintf(stderr, "  -> %s\n", image ? "volume" : "refused");
    if (!image) return;
    const int w = image->getWidth();
    const int h = image->getHeight();
    const int d = image->getDepth();
    const int f = image->getNumberOfFrames();
    const int c = image->getNumberOfChannels();
    // Volatile, so that the compiler can't drop the voxel reads as unused.
    volatile float sink = 0.0f;
    if (w > 0 && h > 0 && c > 0 && f > 0) {
        for (int z = 0; z < d; ++z) {
            // The last voxel of the slice, in the last frame and channel, then the first: the two
            // ends of the index range.
            sink = sink + image->getValue(w - 1, h - 1, z, f - 1, c - 1);
            sink = sink + image->getValue(0, 0, z, 0, 0);
        }
    }
    image->computeMinMax();
    sink = sink + image->getMinValue() + image->getMaxValue();
    (void)sink;
    delete image;
}

} // namespace fuzzsupport
