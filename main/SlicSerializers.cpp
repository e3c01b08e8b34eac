/*
 * Reads and writes sliced contours as a tree of tagged binary chunks, and also writes them as
 * tab-separated text. A chunk starts with a 24-byte header of tag, id and length, and the length
 * counts the header and everything nested inside. SlicSerializer copies the data under a read
 * lock, adds up the lengths from the leaves to the root, then writes the tree in one forward pass.
 * SlicUnserializer passes its stream to readSlic, where SlicReadContext walks the same tree,
 * tracks the position and keeps the first error. Contours name their fragments by id, so a FRAG
 * chunk has to precede the CONT chunks that refer to it.
 */
#include "SlicSerializers.h"

#include "BinaryInputStreams.h"
#include "SlicedContours.h"

#include "ClassicNumberFormat.h"

#include <QCoreApplication>
#include <QHash>
#include <QVector>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <locale>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// Looks the text up in the context "QCoreApplication", the same one given to QT_TRANSLATE_NOOP
// where the descriptions are marked; the two must agree or the translation is not found.
QString translatedDescription(const char* text)
{
    return QCoreApplication::translate("QCoreApplication", text);
}

// A tag as the reader sees it: four letters as UTF-16LE code units, read as
// one little-endian 64-bit value.
constexpr quint64 tagValue(const char (&letters)[5])
{
    // The first letter lands in the lowest 16 bits, so "SLIC" gives 0x00430049004C0053. Going
    // through quint8 keeps a negative char from spreading its sign into the higher bits.
    return quint64(quint8(letters[0])) | (quint64(quint8(letters[1])) << 16)
           | (quint64(quint8(letters[2])) << 32) | (quint64(quint8(letters[3])) << 48);
}

constexpr quint64 TagSLIC = tagValue("SLIC");
constexpr quint64 TagNAME = tagValue("NAME");
constexpr quint64 TagFRAG = tagValue("FRAG");
constexpr quint64 TagSEGM = tagValue("SEGM");
constexpr quint64 TagPOIN = tagValue("POIN");
constexpr quint64 TagCONT = tagValue("CONT");
constexpr quint64 TagFRRF = tagValue("FRRF");
// The id field of every POIN chunk.
constexpr quint64 IdNOID = tagValue("NOID");

// Sizes in bytes with the header included: three 64-bit fields make 24, a point adds three doubles
// (24 + 24 = 48), a reference adds one 64-bit id (24 + 8 = 32).
constexpr quint64 HeaderSize = 24;
constexpr quint64 PointSize = 48;
constexpr quint64 ReferenceSize = 32;

// The tag's letters for messages (non-letters shown as '?').
QString tagText(quint64 tag)
{
    QString text;
    for (int i = 0; i < 4; ++i) {
        // Takes the 16-bit units from the low end up, which restores the order of the letters. The
        // tag may come from a damaged file, so anything outside printable ASCII is replaced.
        const ushort unit = ushort((tag >> (16 * i)) & 0xffff);
        text += (unit >= 0x21 && unit < 0x7f) ? QChar(unit) : QChar('?');
    }
    return text;
}

// ---------------------------------------------------------------- reading

struct ChunkHeader {
    quint64 tag = 0;
    quint64 id = 0;
    // Counts the whole chunk, header included. Once readHeader has accepted it, it is at least 24,
    // so length - HeaderSize cannot wrap around.
    quint64 length = 0;
    quint64 offset = 0;  // of the header's first byte
};

// One read of one file: the stream, the position reached, the end of the
// data, the fragments read so far by FRAG id, and the first fault met.
class SlicReadContext
{
public:
    explicit SlicReadContext(BufferPrependedStdBinaryInputStream& stream)
        : m_stream(stream)
        , m_sizeKnown(stream.available() != BufferPrependedStdBinaryInputStream::unknownAvailable)
        , m_end(stream.available())
    {
    }

    const QString& error() const { return m_error; }

    // Keeps the first message only, because later failures are mere consequences of it. Returning
    // false lets a caller report and give up in a single return statement.
    bool refuse(const QString& what, quint64 offset)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1 at offset %2").arg(what).arg(offset);
        return false;
    }

    // Bytes of the file after the position reached (when known).
    quint64 left() const { return m_end - m_position; }

    // Reads one header and checks its length before anyone relies on it. On success the position
    // stands at the first payload byte. If the stream's size is unknown, a chunk that is too long
    // shows up later, when reading its payload fails.
    bool readHeader(ChunkHeader& header)
    {
        header.offset = m_position;
        if (m_sizeKnown && left() < HeaderSize)
            return refuse(QStringLiteral("the file ends inside a chunk header"), m_position);
        m_stream.readUInt64(header.tag).readUInt64(header.id).readUInt64(header.length);
        if (m_stream.fail())
            return refuse(QStringLiteral("a chunk header cannot be read"), header.offset);
        m_position += HeaderSize;
        if (header.length < HeaderSize)
            return refuse(QStringLiteral("chunk %1 has the length %2, below 24")
                              .arg(tagText(header.tag))
                              .arg(header.length),
                          header.offset);
        // The position is already past the header, so payload is compared with what follows it.
        // With 60 bytes left at the header, a length of 100 fails since 76 > 36, and the message
        // adds the 24 back to report 60. Subtracting, not adding, avoids overflow for huge
        // lengths.
        if (m_sizeKnown && header.length - HeaderSize > left())
            return refuse(QStringLiteral("chunk %1 claims %2 bytes where the file holds %3")
                              .arg(tagText(header.tag))
                              .arg(header.length)
                              .arg(left() + HeaderSize),
                          header.offset);
        return true;
    }

    bool skip(quint64 count)
    {
        // Remembered so that the message names where the step began; the position is advanced
        // before the stream is checked.
        const quint64 at = m_position;
        m_stream.skip(count);
        m_position += count;
        if (m_stream.fail())
            return refuse(QStringLiteral("the file ends inside a chunk"), at);
        return true;
    }

    bool readUInt64(quint64& value)
    {
        const quint64 at = m_position;
        m_stream.readUInt64(value);
        m_position += 8;
        if (m_stream.fail())
            return refuse(QStringLiteral("the file ends inside a chunk"), at);
        return true;
    }

    bool readDouble(double& value)
    {
        const quint64 at = m_position;
        m_stream.readDouble(value);
        m_position += 8;
        if (m_stream.fail())
            return refuse(QStringLiteral("the file ends inside a chunk"), at);
        return true;
    }

    // The text of a NAME chunk whose header has been read.
    bool readName(const ChunkHeader& header, QString& text)
    {
        const quint64 payload = header.length - HeaderSize;
        if (payload % 2 != 0)
            return refuse(QStringLiteral("a NAME payload has the odd size %1").arg(payload),
                          header.offset);
        // The number of characters is handed to readString as an int, so a larger count has to be
        // refused before the cast.
        if (payload / 2 > quint64(INT_MAX))
            return refuse(QStringLiteral("a NAME is too long"), header.offset);
        const quint64 at = m_position;
        text = m_stream.readString(int(payload / 2));
        m_position += payload;
        if (m_stream.fail())
            return refuse(QStringLiteral("the file ends inside a NAME"), at);
        return true;
    }

    // Reads the children of the chunk whose header has been read, handing
    // each to handler, which consumes the child's payload. A child longer
    // than the parent's rest ends the level (the rest is skipped).
    bool readChildren(const ChunkHeader& parent,
                      const std::function<bool(const ChunkHeader&)>& handler)
    {
        // Bytes of the parent not yet accounted for. A segment of 192 bytes starts with 168; an
        // empty name takes 24 and leaves 144, and three points of 48 bring it to 0, which ends the
        // loop.
        quint64 remaining = parent.length - HeaderSize;
        while (remaining > 0) {
            if (remaining < HeaderSize)
                return refuse(QStringLiteral("%1 bytes inside chunk %2 hold no chunk")
                                  .arg(remaining)
                                  .arg(tagText(parent.tag)),
                              m_position);
            ChunkHeader child;
            if (!readHeader(child))
                return false;
            // The child's header is already consumed, so only remaining - HeaderSize bytes are
            // left to skip to reach the parent's end. This is no error: the children read so far
            // are kept.
            if (child.length > remaining)
                return skip(remaining - HeaderSize);
            // The handler must consume exactly the child's payload, as the position is not
            // corrected afterwards; one byte too few or too many would make the next header
            // garbage.
            if (!handler(child))
                return false;
            remaining -= child.length;
        }
        return true;
    }

    bool skipPayload(const ChunkHeader& header) { return skip(header.length - HeaderSize); }

    // Fills a segment from its POIN children. The caller keeps ownership and has to drop the
    // segment when this returns false, since it may then be half filled.
    bool readSegment(const ChunkHeader& header, SlicedContoursSegment* segment)
    {
        // The points are added in one go at the end: the pruning of one
        // appendPoint each, in time linear in their number.
        QVector<QPointF> points;
        const bool read = readChildren(header, [&](const ChunkHeader& child) {
            if (child.tag == TagNAME) {
                // Segments keep no name; its size is checked all the same.
                QString ignored;
                return readName(child, ignored);
            }
            // Unknown tags and points of another size are passed over without an error, so the
            // rest of the segment is still read.
            if (child.tag != TagPOIN || child.length != PointSize)
                return skipPayload(child);
            double x = 0, y = 0, z = 0;
            if (!readDouble(x) || !readDouble(y) || !readDouble(z))
                return false;
            if (!std::isfinite(x) || !std::isfinite(y))
                return refuse(QStringLiteral("a point coordinate is not a finite number"),
                              child.offset);
            // The serializers hold a slice position as a float, so a larger double has no place
            // there. The x and y values stay doubles and need only be finite.
            if (!std::isfinite(z) || std::fabs(z) > double(FLT_MAX))
                return refuse(QStringLiteral("a slice position lies outside the float range"),
                              child.offset);
            points.append(QPointF(x, y));
            // The file repeats z in each point while a segment has just one, so the last point
            // read decides.
            segment->setZ(z);
            return true;
        });
        // Also runs after a failed read; readFragment then deletes the segment together with these
        // points.
        segment->appendPoints(points);
        return read;
    }

    bool readFragment(const ChunkHeader& header, SlicedContoursFragment* fragment)
    {
        return readChildren(header, [&](const ChunkHeader& child) {
            if (child.tag == TagNAME) {
                QString label;
                if (!readName(child, label))
                    return false;
                fragment->setLabel(label);
                return true;
            }
            if (child.tag != TagSEGM)
                return skipPayload(child);
            // Owned here until it is complete, so the early return deletes it. Only a fully read
            // segment is released to the fragment.
            std::unique_ptr<SlicedContoursSegment> segment(new SlicedContoursSegment());
            if (!readSegment(child, segment.get()))
                return false;
            fragment->addSegment(segment.release());
            return true;
        });
    }

    bool readContour(const ChunkHeader& header, SlicedContour* contour)
    {
        return readChildren(header, [&](const ChunkHeader& child) {
            if (child.tag == TagNAME) {
                QString label;
                if (!readName(child, label))
                    return false;
                contour->setLabel(label);
                return true;
            }
            if (child.tag != TagFRRF)
                return skipPayload(child);
            // Anything shorter than 32 bytes has no room for the id. A longer one is accepted, and
            // the bytes after the id are skipped at the end of this handler.
            if (child.length < ReferenceSize)
                return refuse(QStringLiteral("an FRRF of %1 bytes holds no fragment id")
                                  .arg(child.length),
                              child.offset);
            quint64 id = 0;
            if (!readUInt64(id))
                return false;
            // An id that matches no fragment read so far is ignored and the contour simply lacks
            // that reference. The lookup works only backwards in the file, which is why the writer
            // puts fragments first.
            if (SlicedContoursFragment* fragment = m_fragments.value(id, nullptr))
                contour->addFragment(fragment);
            return child.length == ReferenceSize || skip(child.length - ReferenceSize);
        });
    }

    bool readObject(const ChunkHeader& header, SlicedContoursObject* object)
    {
        return readChildren(header, [&](const ChunkHeader& child) {
            if (child.tag == TagNAME) {
                QString label;
                if (!readName(child, label))
                    return false;
                object->setLabel(label);
                return true;
            }
            if (child.tag == TagFRAG) {
                std::unique_ptr<SlicedContoursFragment> fragment(new SlicedContoursFragment());
                if (!readFragment(child, fragment.get()))
                    return false;
                SlicedContoursFragment* adopted = fragment.release();
                object->addFragment(adopted);
                // The table borrows the pointer for readContour and does not own it. If two
                // fragments carry the same id, the later one replaces the earlier, and contours
                // read after that get the later one.
                m_fragments.insert(child.id, adopted);
                return true;
            }
            if (child.tag == TagCONT) {
                std::unique_ptr<SlicedContour> contour(new SlicedContour());
                if (!readContour(child, contour.get()))
                    return false;
                object->addContour(contour.release());
                return true;
            }
            // Chunks of an unknown kind at this level are stepped over by their length, so they do
            // not stop the read.
            return skipPayload(child);
        });
    }

private:
    // Borrowed, so the stream has to outlive the context.
    BufferPrependedStdBinaryInputStream& m_stream;
    const bool m_sizeKnown;
    // Means something only when m_sizeKnown is true, so left() must not be relied on without that
    // check.
    const quint64 m_end;
    quint64 m_position = 0;
    QHash<quint64, SlicedContoursFragment*> m_fragments;
    QString m_error;
};

// Reads one SLIC chunk and returns a new object that the caller owns, or null on failure. The
// error pointer may be null; it is written to only on failure. Bytes after the SLIC chunk are not
// looked at.
SlicedContoursObject* readSlic(BufferPrependedStdBinaryInputStream& stream, QString* error)
{
    SlicReadContext context(stream);
    ChunkHeader header;
    std::unique_ptr<SlicedContoursObject> object;
    if (context.readHeader(header)) {
        if (header.tag != TagSLIC) {
            context.refuse(QStringLiteral("the file does not start with a SLIC chunk"), 0);
        } else {
            object.reset(new SlicedContoursObject());
            // A failure anywhere inside throws away the whole object, so a partly read one is
            // never returned.
            if (!context.readObject(header, object.get()))
                object.reset();
        }
    }
    if (!object && error)
        *error = context.error();
    return object.release();
}

// ---------------------------------------------------------------- writing

void putUInt64(std::ostream& out, quint64 value)
{
    // Shifting the bytes out, lowest first, gives the same file on a machine of either byte order:
    // 0x0102 is written as 02 01 followed by six zero bytes.
    char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xff);
    out.write(bytes, sizeof(bytes));
}

void putDouble(std::ostream& out, double value)
{
    quint64 bits = 0;
    // Copies the bit pattern instead of converting the number, so the value comes back exactly,
    // and putUInt64 then fixes the byte order.
    std::memcpy(&bits, &value, sizeof(bits));
    putUInt64(out, bits);
}

void putHeader(std::ostream& out, quint64 tag, quint64 id, quint64 length)
{
    putUInt64(out, tag);
    putUInt64(out, id);
    putUInt64(out, length);
}

// size() counts UTF-16 units of two bytes each, so "AB" gives 24 + 4 = 28 and an empty text 24. It
// must match what putName writes.
quint64 nameLength(const QString& text)
{
    return HeaderSize + 2 * quint64(text.size());
}

void putName(std::ostream& out, const QString& text)
{
    putHeader(out, TagNAME, 0, nameLength(text));
    std::string bytes;
    bytes.reserve(size_t(text.size()) * 2);
    for (const QChar c : text) {
        // Low byte before high byte, the same order in which the tags are stored.
        bytes.push_back(char(c.unicode() & 0xff));
        bytes.push_back(char(c.unicode() >> 8));
    }
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Uses the address as the id. Objects alive at the same time have different addresses, which is
// enough to link FRRF to FRAG within one file; after reading, the value has no further use.
quint64 identity(const void* p)
{
    return quint64(quintptr(p));
}

// A copy of what is written for one segment. The pointer serves only as the chunk id and is not
// followed once the lock is released; name, z and points come from the copies.
struct SegmentRecord {
    const SlicedContoursSegment* segment;
    QString name;
    float z;
    QVector<QPointF> points;
    quint64 length;
};

struct FragmentRecord {
    const SlicedContoursFragment* fragment;
    QString label;
    std::vector<SegmentRecord> segments;
    quint64 length;
};

struct ContourRecord {
    const SlicedContour* contour;
    QString label;
    // Ids of the fragments in the contour's order, equal to the ids in the FRAG headers because
    // both come from identity().
    QVector<quint64> references;
    quint64 length;
};

} // namespace

// ================================================================ SlicSerializer

SlicSerializer::SlicSerializer()
    : StreamImageObjectSerializer(translatedDescription(QT_TRANSLATE_NOOP("QCoreApplication", "Sliced Contours")),
                                  QStringLiteral("application/x-sliced-contours"),
                                  QStringLiteral("slic"))
{
}

bool SlicSerializer::canSerialize(ImageObject* object)
{
    return dynamic_cast<SlicedContoursObject*>(object) != nullptr;
}

bool SlicSerializer::serialize(ImageObject* object, std::ostream& out)
{
    SlicedContoursObject* contours = dynamic_cast<SlicedContoursObject*>(object);
    if (!contours || !out.good())
        return false;

    // One consistent copy of what is written: lengths are computed from the
    // same points that follow them.
    std::vector<FragmentRecord> fragments;
    std::vector<ContourRecord> contourRecords;
    {
        // Held just for the copying. Writing to the stream, which may be slow, happens after the
        // lock is gone.
        SlicedContoursReadLocker lock(contours);
        for (int f = 0; f < contours->fragmentCount(); ++f) {
            const SlicedContoursFragment* fragment = contours->fragment(f);
            FragmentRecord record{fragment, fragment->label(), {}, 0};
            for (int s = 0; s < fragment->segmentCount(); ++s) {
                const SlicedContoursSegment* segment = fragment->segment(s);
                SegmentRecord sr{segment, segment->name(), segment->z(), segment->pointsSnapshot(), 0};
                // Own header, then the NAME chunk, then the points: with an empty name and three
                // points 24 + 24 + 3 * 48 = 192.
                sr.length = HeaderSize + nameLength(sr.name) + PointSize * quint64(sr.points.size());
                record.segments.push_back(std::move(sr));
            }
            // Can be summed only after the segments are complete. An empty label and the one
            // segment of 192 bytes give 24 + 24 + 192 = 240.
            record.length = HeaderSize + nameLength(record.label);
            for (const SegmentRecord& sr : record.segments)
                record.length += sr.length;
            fragments.push_back(std::move(record));
        }
        for (int c = 0; c < contours->contourCount(); ++c) {
            const SlicedContour* contour = contours->contour(c);
            ContourRecord record{contour, contour->label(), {}, 0};
            for (int r = 0; r < contour->fragmentCount(); ++r)
                record.references.append(identity(contour->fragment(r)));
            // An empty label and two references give 24 + 24 + 2 * 32 = 112.
            record.length = HeaderSize + nameLength(record.label)
                            + ReferenceSize * quint64(record.references.size());
            contourRecords.push_back(std::move(record));
        }
    }

    const QString name = contours->name();
    // The root's length covers the whole file. With an empty name, the fragment of 240 and the
    // contour of 112 it is 48 + 240 + 112 = 400.
    quint64 total = HeaderSize + nameLength(name);
    for (const FragmentRecord& record : fragments)
        total += record.length;
    for (const ContourRecord& record : contourRecords)
        total += record.length;

    // The lengths are already fixed, so the calls below must put out exactly the chunks counted
    // above. Anything added here needs its bytes added to each enclosing length, or the reader
    // loses its place.
    putHeader(out, TagSLIC, identity(contours), total);
    putName(out, name);
    for (const FragmentRecord& record : fragments) {
        putHeader(out, TagFRAG, identity(record.fragment), record.length);
        putName(out, record.label);
        for (const SegmentRecord& sr : record.segments) {
            putHeader(out, TagSEGM, identity(sr.segment), sr.length);
            putName(out, sr.name);
            for (const QPointF& p : sr.points) {
                putHeader(out, TagPOIN, IdNOID, PointSize);
                putDouble(out, p.x());
                putDouble(out, p.y());
                putDouble(out, double(sr.z));
            }
        }
    }
    // Written after the fragments, because the reader resolves a reference at once and does not
    // come back to it.
    for (const ContourRecord& record : contourRecords) {
        putHeader(out, TagCONT, identity(record.contour), record.length);
        putName(out, record.label);
        for (quint64 reference : record.references) {
            putHeader(out, TagFRRF, 0, ReferenceSize);
            putUInt64(out, reference);
        }
    }
    out.flush();
    // The stream keeps its failure state, so this one test also covers the writes before it.
    return out.good();
}

// ================================================================ SlicUnserializer

SlicUnserializer::SlicUnserializer()
    : AbstractImageObjectUnserializer(translatedDescription(QT_TRANSLATE_NOOP("QCoreApplication", "Sliced Contours")),
                                      QStringList{QStringLiteral("application/x-sliced-contours")},
                                      QStringList{QStringLiteral("slic")})
{
}

// Compares only the first eight bytes, the tag of the root chunk, so a non-null header must point
// to at least eight readable bytes. The length and the contents are checked when the file is read.
bool SlicUnserializer::canUnserialize(const char* header)
{
    static const unsigned char slic[8] = {0x53, 0x00, 0x4C, 0x00, 0x49, 0x00, 0x43, 0x00};
    return header && std::memcmp(header, slic, sizeof(slic)) == 0;
}

ImageObject* SlicUnserializer::unserialize(std::istream& in, const char* prefix, int prefixLength)
{
    QString error;
    SlicedContoursObject* object = read(in, prefix, prefixLength, &error);
    if (!object)
        std::cerr << "Sliced contours file refused: " << error.toStdString() << std::endl;
    // Success clears the message of an earlier failed read.
    setLastError(object ? QString() : error);
    return object;
}

SlicedContoursObject* SlicUnserializer::read(std::istream& in, const char* prefix,
                                             qint64 prefixLength, QString* error)
{
    BufferPrependedStdBinaryInputStream stream(in, prefix, prefixLength);
    return readSlic(stream, error);
}

SlicedContoursObject* SlicUnserializer::readBuffer(const char* data, std::size_t size,
                                                   QString* error)
{
    std::istringstream empty;
    // The whole buffer is passed as the prefix of an empty stream, so memory and files share one
    // reader. With null data the length is 0 whatever size says.
    BufferPrependedStdBinaryInputStream stream(empty, data, data ? qint64(size) : 0);
    return readSlic(stream, error);
}

// ================================================================ TextSlicSerializer

TextSlicSerializer::TextSlicSerializer()
    : StreamImageObjectSerializer(translatedDescription(QT_TRANSLATE_NOOP("QCoreApplication", "Text file")),
                                  QStringLiteral("text/tab-separated-values"),
                                  QStringLiteral("txt"))
{
}

bool TextSlicSerializer::canSerialize(ImageObject* object)
{
    return dynamic_cast<SlicedContoursObject*>(object) != nullptr;
}

bool TextSlicSerializer::serialize(ImageObject* object, std::ostream& out)
{
    SlicedContoursObject* contours = dynamic_cast<SlicedContoursObject*>(object);
    if (!contours || !out.good())
        return false;

    // One segment's slice position and a copy of its points, so the text can be formed after the
    // lock is released.
    struct Piece {
        float z;
        QVector<QPointF> points;
    };
    QString label = contours->label();
    QStringList fragmentLabels;
    std::vector<std::vector<Piece>> fragments;
    QVector<float> positions;
    {
        SlicedContoursReadLocker lock(contours);
        for (int f = 0; f < contours->fragmentCount(); ++f) {
            const SlicedContoursFragment* fragment = contours->fragment(f);
            fragmentLabels.append(fragment->label());
            std::vector<Piece> pieces;
            for (int s = 0; s < fragment->segmentCount(); ++s) {
                const SlicedContoursSegment* segment = fragment->segment(s);
                const float z = segment->z();
                pieces.push_back(Piece{z, segment->pointsSnapshot()});
                // Gathers each slice position once, in the order first met and not sorted; the
                // blocks of the output follow this order.
                if (!positions.contains(z))
                    positions.append(z);
            }
            fragments.push_back(std::move(pieces));
        }
    }

    // Numbers in the "C" locale whatever the user's; the stream's own locale
    // and format are given back afterwards.
    const ClassicNumberFormat classic(out);

    out << label.toLocal8Bit().constData() << '\n';
    for (const float z : positions) {
        // Each fragment takes two columns, x and y. The double tab between labels puts each label
        // above its x column: labels A and B give "z", A, an empty cell, B.
        out << "z\t" << fragmentLabels.join(QStringLiteral("\t\t")).toLocal8Bit().constData()
            << '\n';
        std::vector<QVector<QPointF>> gathered(fragments.size());
        int rows = 0;
        for (size_t f = 0; f < fragments.size(); ++f) {
            for (const Piece& piece : fragments[f]) {
                // Exact comparison of floats works because positions holds copies of these same
                // values. Pieces of one fragment in the same slice are joined into one column
                // pair.
                if (piece.z == z)
                    gathered[f] += piece.points;
            }
            // The longest fragment sets the number of rows; the shorter ones are filled with empty
            // cells.
            rows = std::max(rows, int(gathered[f].size()));
        }
        for (int r = 0; r < rows && out.good(); ++r) {
            out << z << '\t';
            for (size_t f = 0; f < gathered.size(); ++f) {
                if (f > 0)
                    out << '\t';
                // A fragment that has run out of points still gets the tab between its x and y, so
                // later columns stay aligned. With two points in A and one in B, the second row is
                // z, x, y and two empty cells.
                if (r < gathered[f].size())
                    out << gathered[f][r].x() << '\t' << gathered[f][r].y();
                else
                    out << '\t';
            }
            out << '\n';
        }
    }
    out.flush();
    const bool good = out.good();
    return good;
}
