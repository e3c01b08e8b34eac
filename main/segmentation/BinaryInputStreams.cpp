/*
 * Decodes little-endian numbers and UTF-16 text from a prefix buffer followed by a standard
 * stream. Integers, doubles and strings all pass through readBytes(), which empties the prefix
 * before it touches the stream; skip() moves forward in the same order. Both keep m_remaining and
 * m_streamLeft in step with what was consumed, and available() is computed from these. The
 * stream's size is measured once, so other code must not move the stream while this object is in
 * use.
 */
#include "segmentation/BinaryInputStreams.h"

#include <algorithm>
#include <cstring>
#include <vector>

BinaryStream::~BinaryStream() = default;

BinaryInputStream::~BinaryInputStream() = default;

BinaryInputStream& BinaryInputStream::readDouble(double& value)
{
    quint64 bits = 0;
    readUInt64(bits);
    static_assert(sizeof(bits) == sizeof(value), "a double is 8 bytes");
    // Copies the bit pattern, since reading the integer through a double pointer would break the
    // aliasing rules. The bits 0x3FF0000000000000 give 1.0.
    std::memcpy(&value, &bits, sizeof(value));
    return *this;
}

StdBinaryInputStream::StdBinaryInputStream(std::istream& stream)
    : m_stream(stream)
{
}

StdBinaryInputStream::~StdBinaryInputStream() = default;

bool StdBinaryInputStream::bad() const
{
    return m_stream.bad();
}

bool StdBinaryInputStream::eof() const
{
    return m_stream.eof();
}

bool StdBinaryInputStream::fail() const
{
    return m_stream.fail();
}

// A null prefix gets length 0 whatever length was passed, so m_cursor is never read through when
// null. With 16 prefix bytes and a stream at position 16 of 100, m_streamLeft becomes 84 and
// available() returns 100.
BufferPrependedStdBinaryInputStream::BufferPrependedStdBinaryInputStream(std::istream& stream,
                                                                         const char* prefix,
                                                                         qint64 prefixLength)
    : StdBinaryInputStream(stream)
    , m_prefix(prefix)
    , m_prefixLength(prefix ? std::max<qint64>(prefixLength, 0) : 0)
    , m_remaining(m_prefixLength)
    , m_cursor(prefix)
{
    // A stream that is already failed or at its end serves nothing (asking
    // its position would set the fail flag).
    if (!m_stream.good())
        return;
    const std::istream::pos_type here = m_stream.tellg();
    if (here == std::istream::pos_type(-1)) {
        // With no position to measure from, the size stays unknown and reads go on until the
        // stream itself comes up short.
        m_sizeKnown = false;
        return;
    }
    m_stream.seekg(0, std::ios_base::end);
    const std::istream::pos_type end = m_stream.tellg();
    // Seeking does nothing on a failed stream, so the flags are cleared before going back to the
    // starting position.
    m_stream.clear();
    m_stream.seekg(here);
    if (end == std::istream::pos_type(-1) || !m_stream.good()) {
        m_stream.clear();
        m_sizeKnown = false;
        return;
    }
    m_streamLeft = end > here ? quint64(std::streamoff(end - here)) : 0;
}

BufferPrependedStdBinaryInputStream::~BufferPrependedStdBinaryInputStream() = default;

quint64 BufferPrependedStdBinaryInputStream::available() const
{
    if (!m_sizeKnown)
        return unknownAvailable;
    return quint64(m_remaining) + m_streamLeft;
}

void BufferPrependedStdBinaryInputStream::markPastEnd()
{
    // The flags are set on the caller's own stream, so its direct reads fail from here on as well.
    m_stream.setstate(std::ios_base::failbit | std::ios_base::eofbit);
}

// With 3 prefix bytes and 10 stream bytes left, a request for 8 copies 3 from the prefix and reads
// 5 from the stream, leaving m_remaining at 0 and m_streamLeft at 5. Reading exactly up to the end
// sets no flag; only a request for more does.
quint64 BufferPrependedStdBinaryInputStream::readBytes(char* destination, quint64 count)
{
    quint64 done = 0;
    if (m_remaining > 0 && count > 0) {
        const quint64 fromPrefix = std::min<quint64>(count, quint64(m_remaining));
        std::memcpy(destination, m_cursor, fromPrefix);
        m_cursor += fromPrefix;
        m_remaining -= qint64(fromPrefix);
        done = fromPrefix;
    }
    if (done < count) {
        quint64 wanted = count - done;
        if (m_sizeKnown && wanted > m_streamLeft)
            wanted = m_streamLeft;
        // A stream that has already failed is not read; the prefix bytes are still delivered and
        // the rest is zero-filled below.
        if (wanted > 0 && !m_stream.fail()) {
            m_stream.read(destination + done, std::streamsize(wanted));
            const quint64 got = quint64(std::max<std::streamsize>(m_stream.gcount(), 0));
            done += got;
            if (m_sizeKnown)
                m_streamLeft -= std::min(got, m_streamLeft);
        }
    }
    if (done < count) {
        // Bytes that are not there count as 0.
        std::memset(destination + done, 0, count - done);
        markPastEnd();
    }
    return done;
}

BinaryInputStream& BufferPrependedStdBinaryInputStream::readUInt64(quint64& value)
{
    unsigned char bytes[8];
    readBytes(reinterpret_cast<char*>(bytes), sizeof(bytes));
    quint64 v = 0;
    // Starts at the last byte, the most significant one, so the result does not depend on the
    // machine's byte order: 01 02 followed by six zeros gives 0x0201, or 513.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | bytes[i];
    value = v;
    return *this;
}

QString BufferPrependedStdBinaryInputStream::readString(int count)
{
    if (count <= 0)
        return QString();
    // Widened before doubling, because twice a large int count would overflow an int.
    const quint64 bytes = quint64(count) * 2;
    if (m_sizeKnown && bytes > available()) {
        // Not there: pass over what is left rather than allocate for it.
        skip(available());
        // Skipping exactly what is left ends at the end without raising a flag, so the failure has
        // to be marked separately.
        markPastEnd();
        return QString();
    }
    // Read in bounded blocks: with an unknown size a hostile count costs at
    // most what the stream really delivers.
    constexpr int blockUnits = 32768;
    QString text;
    // Reserving in full is allowed only here, where the count has been compared with the bytes
    // available.
    if (m_sizeKnown)
        text.reserve(count);
    std::vector<unsigned char> block;
    int left = count;
    while (left > 0) {
        // A text of 70000 units is read in blocks of 32768, 32768 and 4464 units.
        const int units = std::min(left, blockUnits);
        block.resize(size_t(units) * 2);
        const quint64 got = readBytes(reinterpret_cast<char*>(block.data()), block.size());
        const int whole = int(got / 2);
        for (int i = 0; i < whole; ++i)
            text.append(QChar(ushort(block[2 * i] | (block[2 * i + 1] << 8))));
        // readBytes() has already set the fail flags; the units decoded so far are dropped, so the
        // caller gets a null string and not a shortened text.
        if (got < block.size())
            return QString();
        left -= units;
    }
    return text;
}

// With 4 prefix bytes and 6 stream bytes left, skip(20) passes over 10, returns 10 and sets the
// flags. A count that fits in the prefix, including 0, leaves the stream untouched.
quint64 BufferPrependedStdBinaryInputStream::skip(quint64 count)
{
    if (count <= quint64(std::max<qint64>(m_remaining, 0))) {
        m_cursor += count;
        m_remaining -= qint64(count);
        return count;
    }
    const quint64 fromPrefix = quint64(std::max<qint64>(m_remaining, 0));
    m_cursor += fromPrefix;
    m_remaining = 0;
    quint64 wanted = count - fromPrefix;
    quint64 moved = 0;
    if (m_sizeKnown) {
        // Limited to the known rest because a file stream can be positioned beyond its end without
        // an error, which would hide the shortfall.
        const quint64 possible = std::min(wanted, m_streamLeft);
        if (possible > 0 && !m_stream.fail()) {
            const std::istream::pos_type before = m_stream.tellg();
            m_stream.seekg(std::streamoff(possible), std::ios_base::cur);
            const std::istream::pos_type after = m_stream.tellg();
            // The distance is taken from the positions before and after. If either is unavailable,
            // moved stays 0 and the skip is reported as failed.
            if (before != std::istream::pos_type(-1) && after != std::istream::pos_type(-1))
                moved = quint64(std::streamoff(after - before));
            m_streamLeft -= std::min(moved, m_streamLeft);
        }
    } else if (!m_stream.fail()) {
        // No seeking on this stream: read the bytes and drop them.
        char block[4096];
        // Skipping 10000 bytes takes steps of 4096, 4096 and 1808; a short read sets the stream's
        // fail flag and ends the loop.
        while (moved < wanted && !m_stream.fail()) {
            const quint64 step = std::min<quint64>(sizeof(block), wanted - moved);
            m_stream.read(block, std::streamsize(step));
            moved += quint64(std::max<std::streamsize>(m_stream.gcount(), 0));
        }
    }
    if (moved < wanted)
        markPastEnd();
    return fromPrefix + moved;
}
