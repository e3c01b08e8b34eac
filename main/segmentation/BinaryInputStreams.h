// Little-endian binary input over a standard stream, with bytes that a caller
// has already taken off the stream (a header read in advance) served first.
//
//   BinaryStream                          state flags and skipping
//   BinaryInputStream                     64-bit values, doubles, UTF-16LE text
//   StdBinaryInputStream                  over a std::istream (not owned)
//   BufferPrependedStdBinaryInputStream   a prefix buffer, then the stream
//
// The prepended stream knows how many bytes it can still serve: the prefix
// bytes left plus the stream's bytes from its position at construction
// (measured once by seeking to the end and back). A read or skip past that end
// serves what there is (missing bytes count as 0) and sets the stream's fail
// and end flags, so a reader that tests fail() after each read never acts on
// bytes that are not there; readers of sizes from a file compare them with
// available() before they read, skip or allocate. A stream that cannot seek
// (a pipe) has no known size: available() is then unknownAvailable, and text
// is read in bounded blocks so that a hostile length never becomes one large
// allocation.
#ifndef TIVORE_BINARYINPUTSTREAMS_H
#define TIVORE_BINARYINPUTSTREAMS_H

#include <QString>
#include <QtGlobal>

#include <istream>

class BinaryStream
{
public:
    virtual ~BinaryStream();
    virtual bool bad() const = 0;
    virtual bool eof() const = 0;
    virtual bool fail() const = 0;
    // Moves forward by count bytes; the number of bytes passed over.
    virtual quint64 skip(quint64 count) = 0;
};

class BinaryInputStream : public virtual BinaryStream
{
public:
    ~BinaryInputStream() override;
    // Eight bytes by readUInt64, taken as the bits of an IEEE 754 double.
    virtual BinaryInputStream& readDouble(double& value);
    // Eight bytes, the first one the least significant.
    virtual BinaryInputStream& readUInt64(quint64& value) = 0;
    // count UTF-16 code units, each low byte then high byte.
    virtual QString readString(int count) = 0;
};

class StdBinaryInputStream : public BinaryInputStream
{
public:
    explicit StdBinaryInputStream(std::istream& stream);
    ~StdBinaryInputStream() override;

    // The underlying stream's state flags.
    bool bad() const override;
    bool eof() const override;
    bool fail() const override;

protected:
    std::istream& m_stream;
};

class BufferPrependedStdBinaryInputStream : public StdBinaryInputStream
{
public:
    // available() of a stream whose size cannot be measured.
    static constexpr quint64 unknownAvailable = ~quint64(0);

    // prefix: prefixLength bytes served before the stream's own (not copied;
    // the caller keeps them alive). A null prefix or a length of 0 (or below)
    // sends every read to the stream.
    BufferPrependedStdBinaryInputStream(std::istream& stream, const char* prefix,
                                        qint64 prefixLength);
    ~BufferPrependedStdBinaryInputStream() override;

    BinaryInputStream& readUInt64(quint64& value) override;
    QString readString(int count) override;
    // Passes over count bytes: prefix bytes first, then the stream's by a
    // relative seek. Past the end of the data it stops at the end and sets
    // the fail and end flags.
    quint64 skip(quint64 count) override;

    // Bytes that can still be served, or unknownAvailable.
    quint64 available() const;

    // Copies up to count bytes to destination (prefix first, then the
    // stream); the number copied. Fewer than count (the rest zero-filled)
    // sets the fail flags.
    quint64 readBytes(char* destination, quint64 count);

private:
    void markPastEnd();

    const char* m_prefix;
    qint64 m_prefixLength;
    qint64 m_remaining;
    const char* m_cursor;
    // Stream bytes from the current position to the end (when known).
    quint64 m_streamLeft = 0;
    bool m_sizeKnown = true;
};

#endif
