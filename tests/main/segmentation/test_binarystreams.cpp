// Little-endian reading with a prefix served before the stream: values,
// text, skipping, the count of bytes available and what happens at the end.
#include "segmentation/BinaryInputStreams.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Built from integers because a string literal converted to std::string would end at its first
// zero byte, and because values above 127 would not fit a list of signed char without a narrowing
// error.
std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(char(v));
    return s;
}

} // namespace

TEST(BinaryInputStreams, ReadsPrefixThenStreamLittleEndian)
{
    // Each case supplies eight bytes in total, exactly one 64-bit value. In the mixed case the
    // prefix bytes 1 to 4 form the low half and the stream bytes 5 to 8 the high half.
    struct Case {
        const char* name;
        std::string prefix;
        std::string stream;
        quint64 expected;
    };
    const Case cases[] = {
        {"prefix only", bytes({0x53, 0x00, 0x4C, 0x00, 0x49, 0x00, 0x43, 0x00}), "",
         0x00430049004C0053ull},
        {"prefix then stream", bytes({1, 2, 3, 4}), bytes({5, 6, 7, 8}), 0x0807060504030201ull},
        {"stream only", "", bytes({0xff, 0, 0, 0, 0, 0, 0, 0x80}), 0x80000000000000ffull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.stream);
        // Taken before the wrapper exists, so that the comparison below also covers its
        // constructor and available(). A failed read would show as well, because tellg() then
        // returns -1.
        const std::streampos before = in.tellg();
        BufferPrependedStdBinaryInputStream stream(in, c.prefix.data(), qint64(c.prefix.size()));
        EXPECT_EQ(stream.available(), c.prefix.size() + c.stream.size());
        quint64 value = 0;
        stream.readUInt64(value);
        EXPECT_EQ(value, c.expected);
        EXPECT_FALSE(stream.fail());
        EXPECT_EQ(stream.available(), 0u);
        if (c.stream.empty()) {
            // The prefix alone served everything: the stream was not touched.
            EXPECT_EQ(in.tellg(), before);
        }
    }
}

TEST(BinaryInputStreams, TextDoublesAndSkipping)
{
    {
        const std::string prefix = bytes({0x41, 0x00});
        std::istringstream in(bytes({0xE9, 0x00}));
        BufferPrependedStdBinaryInputStream stream(in, prefix.data(), 2);
        // The length counts UTF-16 units and not bytes: two units take four bytes, the first from
        // the prefix and the second from the stream. U+00E9 is C3 A9 in UTF-8.
        EXPECT_EQ(stream.readString(2), QString::fromUtf8("A\xC3\xA9"));
        EXPECT_FALSE(stream.fail());
    }
    {
        // The bytes form 0x3FF8000000000000, the IEEE double 1.5. A null prefix is allowed when
        // its size is 0.
        std::istringstream in(bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
        BufferPrependedStdBinaryInputStream stream(in, nullptr, 0);
        double value = 0;
        stream.readDouble(value);
        EXPECT_EQ(value, 1.5);
    }
    {
        // Skipping 10 over 4 prefix bytes moves the stream by 6.
        const std::string prefix = bytes({1, 2, 3, 4});
        std::istringstream in(std::string(8, '\0') + bytes({0x2A, 0, 0, 0, 0, 0, 0, 0}));
        BufferPrependedStdBinaryInputStream stream(in, prefix.data(), 4);
        EXPECT_EQ(stream.skip(10), 10u);
        EXPECT_EQ(in.tellg(), std::streampos(6));
        // 4 prefix bytes and 16 stream bytes make 20, less the 10 skipped. Skipping 2 more passes
        // the last of the zero filler, so that the next read starts at 0x2A.
        EXPECT_EQ(stream.available(), 10u);
        quint64 value = 0;
        stream.skip(2);
        stream.readUInt64(value);
        EXPECT_EQ(value, 0x2Au);
        EXPECT_FALSE(stream.fail());
    }
}

TEST(BinaryInputStreams, PastTheEndFailsAndMissingBytesAreZero)
{
    const std::string prefix = bytes({0x11, 0x22});
    {
        std::istringstream in(bytes({0x33}));
        BufferPrependedStdBinaryInputStream stream(in, prefix.data(), 2);
        // Starts at 1 to show that the value is overwritten even though the read fails. The three
        // bytes present fill the low end, and the other five count as zero.
        quint64 value = 1;
        stream.readUInt64(value);
        EXPECT_TRUE(stream.fail());
        EXPECT_TRUE(stream.eof());
        EXPECT_EQ(value, 0x332211u);
    }
    {
        // A text longer than the data is refused before anything is
        // allocated for it, and the data is used up.
        std::istringstream in(bytes({0x33, 0x00}));
        BufferPrependedStdBinaryInputStream stream(in, prefix.data(), 2);
        EXPECT_TRUE(stream.readString(1 << 30).isEmpty());
        EXPECT_TRUE(stream.fail());
        EXPECT_EQ(stream.available(), 0u);
    }
    {
        std::istringstream in(bytes({1, 2, 3}));
        BufferPrependedStdBinaryInputStream stream(in, prefix.data(), 2);
        // The largest possible count must not wrap around when compared or added; the result is
        // the number of bytes really skipped, 2 from the prefix and 3 from the stream.
        EXPECT_EQ(stream.skip(~quint64(0)), 5u);
        EXPECT_TRUE(stream.fail());
    }
    {
        // A stream failed before it is handed over serves nothing.
        std::istringstream in(bytes({1, 2, 3, 4, 5, 6, 7, 8}));
        in.setstate(std::ios_base::failbit);
        BufferPrependedStdBinaryInputStream stream(in, nullptr, 0);
        EXPECT_EQ(stream.available(), 0u);
        // A nonzero start value proves that a failed read stores 0 and does not leave the variable
        // alone.
        quint64 value = 7;
        stream.readUInt64(value);
        EXPECT_EQ(value, 0u);
        EXPECT_TRUE(stream.fail());
    }
}

TEST(BinaryInputStreams, AStreamThatCannotSeekIsReadUntilItEnds)
{
    // A stream buffer without seeking, like a pipe.
    class PipeBuffer : public std::stringbuf
    {
    public:
        using std::stringbuf::stringbuf;

    protected:
        pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override
        {
            // Returning -1 is how a stream buffer reports that it cannot seek. The remaining size
            // then cannot be measured, so available() answers with its marker for unknown.
            return pos_type(off_type(-1));
        }
        pos_type seekpos(pos_type, std::ios_base::openmode) override { return pos_type(off_type(-1)); }
    };
    // Eighteen bytes: four for the text "AB", six of filler to skip and eight for the number 1.
    PipeBuffer buffer(bytes({0x41, 0, 0x42, 0, 9, 9, 9, 9, 9, 9, 1, 0, 0, 0, 0, 0, 0, 0}));
    std::istream in(&buffer);
    BufferPrependedStdBinaryInputStream stream(in, nullptr, 0);
    EXPECT_EQ(stream.available(), BufferPrependedStdBinaryInputStream::unknownAvailable);
    EXPECT_EQ(stream.readString(2), QStringLiteral("AB"));
    // Without seeking, the bytes to skip can only be read and dropped, and the count must still be
    // exact.
    EXPECT_EQ(stream.skip(6), 6u);
    quint64 value = 0;
    stream.readUInt64(value);
    EXPECT_EQ(value, 1u);
    EXPECT_FALSE(stream.fail());
    // A hostile length costs only what the stream delivers.
    EXPECT_TRUE(stream.readString(1 << 30).isEmpty());
    EXPECT_TRUE(stream.fail());
}
