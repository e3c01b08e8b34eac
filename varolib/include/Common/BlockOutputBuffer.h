// An output stream buffer that passes its bytes on in blocks (a write of a
// block or more goes on at once); once bytes are refused, every later
// output fails. A subclass says where the bytes go; DescriptorOutputBuffer
// passes them to a file descriptor.
#ifndef VARO_BLOCKOUTPUTBUFFER_H
#define VARO_BLOCKOUTPUTBUFFER_H

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <streambuf>
#include <vector>

#include <unistd.h>

namespace VARO {

class BlockOutputBuffer : public std::streambuf
{
public:
    BlockOutputBuffer() : buffer_(kSize) { setp(buffer_.data(), buffer_.data() + kSize); }

    // Whether any bytes were refused.
    bool failed() const { return failed_; }

    // Passes on what the buffer holds; false once any bytes were refused.
    bool drain()
    {
        const std::ptrdiff_t n = pptr() - pbase();
        setp(buffer_.data(), buffer_.data() + kSize);
        if (!failed_ && n > 0 && !put(buffer_.data(), static_cast<size_t>(n)))
            failed_ = true;
        return !failed_;
    }

protected:
    // Passes bytes on; false when they cannot all go.
    virtual bool put(const char* data, size_t bytes) = 0;

    int_type overflow(int_type c) override
    {
        if (!drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        if (n < static_cast<std::streamsize>(kSize))
            return std::streambuf::xsputn(s, n);
        if (!drain())
            return 0;
        if (!put(s, static_cast<size_t>(n))) {
            failed_ = true;
            return 0;
        }
        return n;
    }

    int sync() override { return drain() ? 0 : -1; }

private:
    static constexpr size_t kSize = size_t(1) << 16;
    std::vector<char> buffer_;
    bool failed_ = false;
};

// Bytes to an open file descriptor (not closed here), keeping the error of
// the first write that failed (a full disk, a file-size limit).
class DescriptorOutputBuffer : public BlockOutputBuffer
{
public:
    explicit DescriptorOutputBuffer(int fd) : fd_(fd) {}

    // The errno of the failed write; 0 while none failed.
    int error() const { return error_; }

protected:
    bool put(const char* data, size_t bytes) override
    {
        while (bytes > 0) {
            const ssize_t n = ::write(fd_, data, std::min<size_t>(bytes, size_t(1) << 30));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A write that takes nothing and says no more is a full disk.
                error_ = n < 0 ? errno : ENOSPC;
                return false;
            }
            data += n;
            bytes -= size_t(n);
        }
        return true;
    }

private:
    int fd_;
    int error_ = 0;
};

} // namespace VARO

#endif
