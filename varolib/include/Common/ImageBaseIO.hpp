// Raw voxel data input and output of ImageBase<T>. Included only by
// varolib/src/ImageBase.cpp.
#ifndef VARO_COMMON_IMAGEBASEIO_HPP
#define VARO_COMMON_IMAGEBASEIO_HPP

#include <Common/ImageBase.h>
#include <Common/RawData.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <istream>
#include <ostream>
#include <type_traits>

namespace VARO {
namespace rawio {

// Positions in after the first line holding "LOCAL" (when asked to) and reads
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
    FILE* file = path ? std::fopen(path, "w+") : nullptr;
    if (!file) {
        std::cout << "Couldn't open file: " << (path ? path : "") << std::endl;
        return;
    }
    // The first width x height x depth elements, never more than the buffer
    // holds.
    uint64_t n = 0;
    if (dim.width > 0 && dim.height > 0 && dim.depth > 0)
        n = uint64_t(dim.width) * uint64_t(dim.height) * uint64_t(dim.depth);
    if (!buffer || n > elementCount)
        n = buffer ? elementCount : 0;
    for (uint64_t i = 0; i < n; ++i)
        if (rawio::elementEquals<T>(buffer[i], value))
            std::fprintf(file, "%d\n", static_cast<int>(i));
    std::fclose(file);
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
    std::ifstream in;
    if (fileName)
        in.open(fileName, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        std::cout << "Warning: could not load image data!" << std::endl;
        return true;
    }
    rawio::readBlock(in, skipToLocal, buffer, uint64_t(elementCount) * sizeof(T));
    if (!in.good()) {
        std::cout << "Warning: could not load image data! Reading error occured" << std::endl;
        return true;
    }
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
    std::ofstream out;
    if (fileName)
        out.open(fileName, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        std::cout << "Warning: could not save image data!" << std::endl;
        return true;
    }
    rawio::writeBlock(out, buffer, uint64_t(elementCount) * sizeof(T));
    if (out.good())
        out.close();
    if (!out.good()) {
        rawio::reportWriteError(sizeof(T));
        return true;
    }
    return false;
}

}  // namespace VARO

#endif
