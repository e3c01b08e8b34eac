// Raw voxel data input and output of ImageBase<T>. Included only by
// varolib/src/ImageBase.cpp.
#ifndef VARO_COMMON_IMAGEBASEIO_HPP
#define VARO_COMMON_IMAGEBASEIO_HPP

#include <Common/ImageBase.h>
#include <Common/RawData.h>
#include <Common/ReplacingFiles.h>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <istream>
#include <ostream>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace VARO {
namespace rawio {

// Positions in after the line "ElementDataFile = LOCAL" (when asked to) and reads
// the block of bytes into data; the outcome is left in the stream's state.
inline void readBlock(std::istream& in, bool skipToLocal, void* data, uint64_t bytes)
{
    if (skipToLocal) {
        const std::streamoff start = rawdata::findLocalDataStart(in);
        if (start < 0) {
            in.setstate(std::ios::eofbit | std::ios::failbit);
            return;
        }
        in.clear();
        in.seekg(start, std::ios::beg);
    }
    if (bytes == 0 || !in.good())
        return;
    if (!data) {
        // A volume without its buffer cannot take the data.
        in.setstate(std::ios::failbit);
        return;
    }
    in.read(static_cast<char*>(data), static_cast<std::streamsize>(bytes));
}

// Writes the block and pushes it out, so that a failed write shows in the
// stream's state.
inline void writeBlock(std::ostream& out, const void* data, uint64_t bytes)
{
    if (bytes > 0) {
        if (!data) {
            out.setstate(std::ios::badbit);
            return;
        }
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
    }
    out.flush();
}

inline void reportWriteError(size_t elementSize)
{
    std::cout << "Warning: writing error ocurred.\n" << std::endl;
    std::cout << "sizeof(tvoxel_type): " << elementSize << "\n";
}

// Whether an element equals value, by the rule of its voxel type.
template <typename T>
bool elementEquals(T element, int value)
{
    if constexpr (std::is_floating_point<T>::value) {
        // Truncation toward zero; elements beyond the range of int (and NaN)
        // cannot equal any int.
        if (!(element > -2147483649.0 && element < 2147483648.0))
            return false;
        return static_cast<int>(element) == value;
    } else if constexpr (std::is_same<T, unsigned int>::value) {
        return element == static_cast<unsigned int>(value);
    } else if constexpr (std::is_same<T, char>::value) {
        return static_cast<int>(static_cast<signed char>(element)) == value;
    } else {
        return static_cast<int>(element) == value;
    }
}

} // namespace rawio

template <typename T>
void ImageBase<T>::writeVoxelIndices(const char* path, int value)
{
    // Replaced whole through the replacing writer (a device or a pipe is
    // written in place).
    bool opened = false;
    const bool written = path && fileformat::writeWholeFile(path, [&](std::ostream& out) {
        opened = true;
        // The first width x height x depth elements, never more than the
        // buffer holds.
        uint64_t n = 0;
        if (dim.width > 0 && dim.height > 0 && dim.depth > 0)
            n = uint64_t(dim.width) * uint64_t(dim.height) * uint64_t(dim.depth);
        if (!buffer || n > elementCount)
            n = buffer ? elementCount : 0;
        char line[16];
        for (uint64_t i = 0; i < n; ++i) {
            if (rawio::elementEquals<T>(buffer[i], value)) {
                const int length = std::snprintf(line, sizeof line, "%d\n", static_cast<int>(i));
                out.write(line, length);
            }
        }
        return out.good();
    });
    if (!opened)
        std::cout << "Couldn't open file: " << (path ? path : "") << std::endl;
    else if (!written)
        std::cout << "Couldn't write file: " << path << std::endl;
}

template <typename T>
bool ImageBase<T>::loadImageData(std::istream& in, bool skipToLocal)
{
    if (!in.good()) {
        std::cerr << "Warning: could not load image data!" << std::endl;
        return true;
    }
    rawio::readBlock(in, skipToLocal, buffer, uint64_t(elementCount) * sizeof(T));
    if (in.good())
        return false;
    if (in.eof()) {
        std::cerr << "Unexpected end of file encountered while reading image data from stream; "
                  << "stream position is " << static_cast<long long>(in.tellg()) << "."
                  << std::endl;
        return true;
    }
    std::cerr << "Warning: could not load image data! Reading error other than unexpected end "
                 "of file occured"
              << std::endl;
    return true;
}

template <typename T>
bool ImageBase<T>::loadImageData(const char* fileName, bool skipToLocal)
{
    return loadFileBlock(fileName, skipToLocal, false, false);
}

template <typename T>
bool ImageBase<T>::loadImageDataWithRange(const char* fileName, bool skipToLocal, bool swapBytes)
{
    return loadFileBlock(fileName, skipToLocal, swapBytes, true);
}

template <typename T>
bool ImageBase<T>::loadFileBlock(const char* fileName, bool skipToLocal, bool swapBytes,
                                 bool withRange)
{
    const int fd = fileName ? ::open(fileName, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) {
        std::cout << "Warning: could not load image data!" << std::endl;
        return true;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    auto readingError = []() {
        std::cout << "Warning: could not load image data! Reading error occured" << std::endl;
        return true;
    };
    const uint64_t bytes = uint64_t(elementCount) * sizeof(T);
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        // Pipes and devices cannot be read at an offset: one stream read.
        std::ifstream in(fileName, std::ios::in | std::ios::binary);
        if (!in.is_open()) {
            std::cout << "Warning: could not load image data!" << std::endl;
            return true;
        }
        rawio::readBlock(in, skipToLocal, buffer, bytes);
        if (!in.good())
            return readingError();
        if (swapBytes)
            swapByteOrder();
        if (withRange)
            computeMinMax();
        return false;
    }

    uint64_t offset = 0;
    if (skipToLocal) {
        std::ifstream in(fileName, std::ios::in | std::ios::binary);
        const std::streamoff start = in.is_open() ? rawdata::findLocalDataStart(in) : -1;
        if (start < 0)
            return readingError();
        offset = uint64_t(start);
    }
    if (bytes > 0 && !buffer)
        return readingError();  // a volume without its buffer cannot take the data

    // Each part is put in order and scanned while it is fresh; integer ranges
    // of the parts are merged in any order (the extremes are the same), the
    // float range is scanned afterwards in the order of the plain scan, which
    // decides NaN and the sign of zero.
    constexpr bool partRanges = std::is_integral<T>::value;
    const unsigned workers = rawdata::fileReadWorkers(bytes);
    std::vector<T> lows(workers), highs(workers);
    std::vector<unsigned char> seen(workers, 0);
    auto arrived = [&](unsigned char* part, size_t length, unsigned worker) {
        T* values = reinterpret_cast<T*>(part);
        const size_t n = length / sizeof(T);
        if (swapBytes)
            detail::ByteSwapper<sizeof(T)>::run(values, n);
        if (partRanges && withRange && n > 0) {
            T mn, mx;
            detail::minMaxScan(values, n, mn, mx);
            if (!seen[worker] || mn < lows[worker])
                lows[worker] = mn;
            if (!seen[worker] || highs[worker] < mx)
                highs[worker] = mx;
            seen[worker] = 1;
        }
    };
    if (!rawdata::readFileBlock(fd, offset, buffer, bytes, workers, arrived))
        return readingError();
    if (!withRange)
        return false;
    if (!partRanges || elementCount == 0) {
        computeMinMax();
        return false;
    }
    bool any = false;
    T mn = T(0), mx = T(0);
    for (unsigned w = 0; w < workers; ++w) {
        if (!seen[w])
            continue;
        if (!any || lows[w] < mn)
            mn = lows[w];
        if (!any || mx < highs[w])
            mx = highs[w];
        any = true;
    }
    setScannedRange(toFloat(mn), toFloat(mx));
    return false;
}

template <typename T>
bool ImageBase<T>::saveImageData(std::ostream& out)
{
    if (!out.good()) {
        std::cout << "Warning: could not save image data!" << std::endl;
        return true;
    }
    rawio::writeBlock(out, buffer, uint64_t(elementCount) * sizeof(T));
    if (!out.good()) {
        rawio::reportWriteError(sizeof(T));
        return true;
    }
    return false;
}

template <typename T>
bool ImageBase<T>::saveImageData(const char* fileName)
{
    // Replaced whole through the replacing writer (a device or a pipe is
    // written in place).
    bool opened = false;
    const bool written =
        fileName && fileformat::writeWholeFile(fileName, [&](std::ostream& out) {
            opened = true;
            rawio::writeBlock(out, buffer, uint64_t(elementCount) * sizeof(T));
            return out.good();
        }, nullptr);
    if (written)
        return false;
    if (!opened)
        std::cout << "Warning: could not save image data!" << std::endl;
    else
        rawio::reportWriteError(sizeof(T));
    return true;
}

}  // namespace VARO

#endif
