#include "segmentation/SlicSerializers.h"

#include "segmentation/BinaryInputStreams.h"
#include "segmentation/SlicedContours.h"

#include "files/ClassicNumberFormat.h"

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

QString translatedDescription(const char* text)
{
    return QCoreApplication::translate("QCoreApplication", text);
}

// A tag as the reader sees it: four letters as UTF-16LE code units, read as
// one little-endian 64-bit value.
constexpr quint64 tagValue(const char (&letters)[5])
{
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

constexpr quint64 HeaderSize = 24;
constexpr quint64 PointSize = 48;
constexpr quint64 ReferenceSize = 32;

// ---------------------------------------------------------------- reading

struct ChunkHeader {
    quint64 tag = 0;
    quint64 id = 0;
    quint64 length = 0;
    quint64 offset = 0;  // of the header's first byte
};

quint64 littleEndian64(const unsigned char* bytes)
{
    quint64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | bytes[i];
    return v;
}

ChunkHeader decodeHeader(const unsigned char* bytes, quint64 offset)
{
    ChunkHeader header;
    header.tag = littleEndian64(bytes);
    header.id = littleEndian64(bytes + 8);
    header.length = littleEndian64(bytes + 16);
    header.offset = offset;
    return header;
}

// A tag as every chunk has one: four printable ASCII letters as UTF-16LE code
// units. Anything else is not the start of a chunk.
bool isTag(quint64 tag)
{
    for (int i = 0; i < 4; ++i) {
        const quint64 unit = (tag >> (16 * i)) & 0xffff;
        if (unit < 0x20 || unit > 0x7e)
            return false;
    }
    return true;
}

// The chunks that a level holds, which the reader looks for when it has met
// bytes that are no chunk.
enum class Level { Object, Fragment, Segment, Contour };

// Whether a header found while looking past damage is one of the chunks that
// the level holds, and fits in the room left.
bool resumesLevel(const ChunkHeader& h, Level level, quint64 room)
{
    if (h.length < HeaderSize || h.length > room)
        return false;
    switch (level) {
    case Level::Object:
        return h.tag == TagFRAG || h.tag == TagCONT;
    case Level::Fragment:
        return h.tag == TagSEGM;
    case Level::Segment:
        return h.tag == TagPOIN && h.id == IdNOID && h.length == PointSize;
    case Level::Contour:
        return h.tag == TagFRRF && h.id == 0 && h.length == ReferenceSize;
    }
    return false;
}

// One read of one file: the stream, the position reached (counted by the
// chunks' lengths, also past the end of a cut file), the fragments read so far
// by FRAG id, what was dropped, and the reason for a refusal.
//
// Damage inside the file is survived: a chunk that fails is dropped and its
// parent goes on; bytes that are no chunk are passed over to the next chunk
// that the level holds; a point, a reference or a label that cannot be read is
// left out. A level fails (and its fragment, segment or contour is dropped)
// when the file ends inside it or when fewer bytes than a header are left in
// it. The object itself keeps whatever was read.
class SlicReadContext
{
public:
    explicit SlicReadContext(BufferPrependedStdBinaryInputStream& stream) : m_stream(stream) {}

    const QString& error() const { return m_error; }
    SlicedContoursReadDamage& damage() { return m_damage; }

    void refuse(const QString& what, quint64 offset)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1 at offset %2").arg(what).arg(offset);
    }

    // The 24 bytes of a header; false when the file ends inside it.
    bool readRawHeader(unsigned char* bytes)
    {
        m_stream.readBytes(reinterpret_cast<char*>(bytes), HeaderSize);
        m_position += HeaderSize;
        return !m_stream.fail();
    }

    void skip(quint64 count)
    {
        if (count > 0 && !m_stream.fail())
            m_stream.skip(count);
        m_position += count;
    }

    bool readUInt64(quint64& value)
    {
        m_stream.readUInt64(value);
        m_position += 8;
        return !m_stream.fail();
    }

    bool readDouble(double& value)
    {
        m_stream.readDouble(value);
        m_position += 8;
        return !m_stream.fail();
    }

    // The text of a NAME chunk whose header has been read; false (the payload
    // passed over) when it cannot be a text or cannot be read.
    bool readName(const ChunkHeader& header, QString& text)
    {
        const quint64 payload = header.length - HeaderSize;
        if (payload % 2 != 0 || payload / 2 > quint64(INT_MAX)) {
            skip(payload);
            return false;
        }
        text = m_stream.readString(int(payload / 2));
        m_position += payload;
        return !m_stream.fail();
    }

    // A label of a NAME chunk; a label that cannot be read is counted.
    bool readLabel(const ChunkHeader& header, QString& label)
    {
        if (readName(header, label))
            return true;
        ++m_damage.labels;
        return false;
    }

    // Counts what was passed over at a header that starts no chunk fitting
    // in its level: a chunk of a known kind that claims more bytes than the
    // level has left is that chunk dropped; anything else is bytes that held
    // no chunk.
    void countPassedOver(const ChunkHeader& h, quint64 bytes)
    {
        const bool chunk = isTag(h.tag) && h.length >= HeaderSize;
        if (chunk && h.tag == TagFRAG)
            m_damage.fragments << QString();
        else if (chunk && h.tag == TagCONT)
            m_damage.contours << QString();
        else if (chunk && h.tag == TagSEGM)
            ++m_damage.segments;
        else if (chunk && h.tag == TagPOIN)
            ++m_damage.points;
        else if (chunk && h.tag == TagFRRF)
            ++m_damage.references;
        else if (chunk && h.tag == TagNAME)
            ++m_damage.labels;
        else
            m_damage.strayBytes += bytes;
    }

    // A fragment, segment or contour that failed goes as a whole: what was
    // dropped inside it is not counted apart.
    void dropWhole(const SlicedContoursReadDamage& before) { m_damage = before; }

    // Reads the children of the chunk whose header has been read, handing
    // each to handler, which reads as much of the child's payload as it
    // wants (the rest is passed over). False when the level fails: the file
    // ends inside it, or fewer bytes than a header are left in it.
    bool readChildren(const ChunkHeader& parent, Level level,
                      const std::function<void(const ChunkHeader&)>& handler)
    {
        quint64 remaining = parent.length - HeaderSize;
        while (remaining > 0) {
            if (remaining < HeaderSize) {
                m_damage.strayBytes += remaining;
                skip(remaining);
                return false;
            }
            unsigned char raw[HeaderSize];
            const quint64 at = m_position;
            if (!readRawHeader(raw))
                return false;
            ChunkHeader child = decodeHeader(raw, at);
            if (!isTag(child.tag) || child.length < HeaderSize || child.length > remaining) {
                // No chunk that fits here: the next one that the level holds
                // is looked for byte by byte, and what lies before it is
                // dropped. Without one, the rest of the level is.
                const ChunkHeader bad = child;
                quint64 passed = 0;
                bool found = false;
                while (!found && passed + HeaderSize < remaining) {
                    std::memmove(raw, raw + 1, HeaderSize - 1);
                    m_stream.readBytes(reinterpret_cast<char*>(raw) + HeaderSize - 1, 1);
                    ++m_position;
                    ++passed;
                    if (m_stream.fail())
                        return false;
                    child = decodeHeader(raw, at + passed);
                    found = resumesLevel(child, level, remaining - passed);
                }
                countPassedOver(bad, found ? passed : remaining);
                if (!found)
                    return true;
                remaining -= passed;
            }
            handler(child);
            const quint64 end = child.offset + child.length;
            if (m_position < end)
                skip(end - m_position);
            remaining -= child.length;
        }
        return true;
    }

    bool readSegment(const ChunkHeader& header, SlicedContoursSegment* segment)
    {
        // The points are added in one go at the end: the pruning of one
        // appendPoint each, in time linear in their number.
        QVector<QPointF> points;
        const bool read = readChildren(header, Level::Segment, [&](const ChunkHeader& child) {
            // Segments keep no name.
            if (child.tag != TagPOIN)
                return;
            if (child.length != PointSize) {
                ++m_damage.points;
                return;
            }
            double x = 0, y = 0, z = 0;
            if (!readDouble(x) || !readDouble(y) || !readDouble(z) || !std::isfinite(x)
                || !std::isfinite(y) || !std::isfinite(z) || std::fabs(z) > double(FLT_MAX)) {
                ++m_damage.points;
                return;
            }
            points.append(QPointF(x, y));
            segment->setZ(z);
        });
        segment->appendPoints(points);
        return read;
    }

    bool readFragment(const ChunkHeader& header, SlicedContoursFragment* fragment, QString& label)
    {
        return readChildren(header, Level::Fragment, [&](const ChunkHeader& child) {
            if (child.tag == TagNAME) {
                if (readLabel(child, label))
                    fragment->setLabel(label);
                return;
            }
            if (child.tag != TagSEGM)
                return;
            const SlicedContoursReadDamage before = m_damage;
            std::unique_ptr<SlicedContoursSegment> segment(new SlicedContoursSegment());
            // A segment that failed, or that is left without points (whatever
            // emptied it: points left out, bytes that held no point chunk, or
            // none stored), goes as a whole.
            if (!readSegment(child, segment.get()) || segment->pointCount() == 0) {
                dropWhole(before);
                ++m_damage.segments;
                return;
            }
            fragment->addSegment(segment.release());
        });
    }

    bool readContour(const ChunkHeader& header, SlicedContour* contour, QString& label)
    {
        return readChildren(header, Level::Contour, [&](const ChunkHeader& child) {
            if (child.tag == TagNAME) {
                if (readLabel(child, label))
                    contour->setLabel(label);
                return;
            }
            if (child.tag != TagFRRF)
                return;
            quint64 id = 0;
            if (child.length < ReferenceSize || !readUInt64(id)) {
                ++m_damage.references;
                return;
            }
            // A reference to no fragment read so far is ignored (a contour
            // stored before its fragments, or one whose fragment was dropped).
            if (SlicedContoursFragment* fragment = m_fragments.value(id, nullptr))
                contour->addFragment(fragment);
        });
    }

    bool readObject(const ChunkHeader& header, SlicedContoursObject* object)
    {
        return readChildren(header, Level::Object, [&](const ChunkHeader& child) {
            if (child.tag == TagNAME) {
                QString label;
                if (readLabel(child, label))
                    object->setLabel(label);
                return;
            }
            const SlicedContoursReadDamage before = m_damage;
            if (child.tag == TagFRAG) {
                QString label;
                std::unique_ptr<SlicedContoursFragment> fragment(new SlicedContoursFragment());
                if (!readFragment(child, fragment.get(), label)) {
                    dropWhole(before);
                    m_damage.fragments << label;
                    return;
                }
                SlicedContoursFragment* adopted = fragment.release();
                object->addFragment(adopted);
                m_fragments.insert(child.id, adopted);
                return;
            }
            if (child.tag == TagCONT) {
                QString label;
                std::unique_ptr<SlicedContour> contour(new SlicedContour());
                if (!readContour(child, contour.get(), label)) {
                    dropWhole(before);
                    m_damage.contours << label;
                    return;
                }
                object->addContour(contour.release());
            }
        });
    }

private:
    BufferPrependedStdBinaryInputStream& m_stream;
    quint64 m_position = 0;
    QHash<quint64, SlicedContoursFragment*> m_fragments;
    SlicedContoursReadDamage m_damage;
    QString m_error;
};

SlicedContoursObject* readSlic(BufferPrependedStdBinaryInputStream& stream, QString* error)
{
    SlicReadContext context(stream);
    unsigned char raw[HeaderSize];
    std::unique_ptr<SlicedContoursObject> object;
    if (!context.readRawHeader(raw)) {
        context.refuse(QStringLiteral("the file ends inside the first chunk header"), 0);
    } else {
        const ChunkHeader header = decodeHeader(raw, 0);
        if (header.tag != TagSLIC) {
            context.refuse(QStringLiteral("the file does not start with a SLIC chunk"), 0);
        } else if (header.length < HeaderSize) {
            context.refuse(QStringLiteral("chunk SLIC has the length %1, below 24").arg(header.length), 0);
        } else {
            object.reset(new SlicedContoursObject());
            // Whatever could be read is kept, also when the file ends early.
            context.readObject(header, object.get());
            SlicedContoursReadDamage& damage = context.damage();
            if (stream.fail())
                damage.cut = true;
            if (damage.any() && object->fragmentCount() == 0 && object->contourCount() == 0) {
                context.refuse(QStringLiteral("the file is damaged and holds no fragment or "
                                              "contour that could be read"),
                               0);
                object.reset();
            } else {
                object->setReadDamage(damage);
                object->setModified(false);
            }
        }
    }
    if (!object && error)
        *error = context.error();
    return object.release();
}

// ---------------------------------------------------------------- writing

void putUInt64(std::ostream& out, quint64 value)
{
    char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xff);
    out.write(bytes, sizeof(bytes));
}

void putDouble(std::ostream& out, double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    putUInt64(out, bits);
}

void putHeader(std::ostream& out, quint64 tag, quint64 id, quint64 length)
{
    putUInt64(out, tag);
    putUInt64(out, id);
    putUInt64(out, length);
}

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
        bytes.push_back(char(c.unicode() & 0xff));
        bytes.push_back(char(c.unicode() >> 8));
    }
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

quint64 identity(const void* p)
{
    return quint64(quintptr(p));
}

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
        SlicedContoursReadLocker lock(contours);
        for (int f = 0; f < contours->fragmentCount(); ++f) {
            const SlicedContoursFragment* fragment = contours->fragment(f);
            FragmentRecord record{fragment, fragment->label(), {}, 0};
            for (int s = 0; s < fragment->segmentCount(); ++s) {
                const SlicedContoursSegment* segment = fragment->segment(s);
                SegmentRecord sr{segment, segment->name(), segment->z(), segment->pointsSnapshot(), 0};
                sr.length = HeaderSize + nameLength(sr.name) + PointSize * quint64(sr.points.size());
                record.segments.push_back(std::move(sr));
            }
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
            record.length = HeaderSize + nameLength(record.label)
                            + ReferenceSize * quint64(record.references.size());
            contourRecords.push_back(std::move(record));
        }
    }

    const QString name = contours->name();
    quint64 total = HeaderSize + nameLength(name);
    for (const FragmentRecord& record : fragments)
        total += record.length;
    for (const ContourRecord& record : contourRecords)
        total += record.length;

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
    for (const ContourRecord& record : contourRecords) {
        putHeader(out, TagCONT, identity(record.contour), record.length);
        putName(out, record.label);
        for (quint64 reference : record.references) {
            putHeader(out, TagFRRF, 0, ReferenceSize);
            putUInt64(out, reference);
        }
    }
    out.flush();
    return out.good();
}

// ================================================================ SlicUnserializer

SlicUnserializer::SlicUnserializer()
    : AbstractImageObjectUnserializer(translatedDescription(QT_TRANSLATE_NOOP("QCoreApplication", "Sliced Contours")),
                                      QStringList{QStringLiteral("application/x-sliced-contours")},
                                      QStringList{QStringLiteral("slic")})
{
}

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
    setLastError(object ? QString() : error);
    if (object && object->readDamage().any())
        std::cerr << "Sliced contours file damaged: "
                  << describeDamage(object->readDamage()).toStdString() << std::endl;
    return object;
}

QString SlicUnserializer::describeDamage(const SlicedContoursReadDamage& damage)
{
    QStringList dropped;
    auto quoted = [](const QStringList& labels, const char* what) {
        QStringList named;
        for (const QString& label : labels)
            named << (label.isEmpty() ? QStringLiteral("an unnamed %1").arg(QLatin1String(what))
                                      : QStringLiteral("%1 \"%2\"").arg(QLatin1String(what), label));
        return named;
    };
    dropped << quoted(damage.fragments, "fragment") << quoted(damage.contours, "contour");
    auto count = [&dropped](int n, const char* one, const char* many) {
        if (n > 0)
            dropped << QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    count(damage.segments, "segment", "segments");
    count(damage.points, "point", "points");
    count(damage.references, "fragment reference", "fragment references");
    count(damage.labels, "label", "labels");
    QStringList parts;
    if (!dropped.isEmpty())
        parts << QStringLiteral("dropped ") + dropped.join(QStringLiteral(", "));
    if (damage.strayBytes > 0)
        parts << QStringLiteral("%1 bytes held no chunk").arg(damage.strayBytes);
    if (damage.cut)
        parts << QStringLiteral("the file ends before its last chunk does");
    return parts.join(QStringLiteral("; "));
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
        out << "z\t" << fragmentLabels.join(QStringLiteral("\t\t")).toLocal8Bit().constData()
            << '\n';
        std::vector<QVector<QPointF>> gathered(fragments.size());
        int rows = 0;
        for (size_t f = 0; f < fragments.size(); ++f) {
            for (const Piece& piece : fragments[f]) {
                if (piece.z == z)
                    gathered[f] += piece.points;
            }
            rows = std::max(rows, int(gathered[f].size()));
        }
        for (int r = 0; r < rows && out.good(); ++r) {
            out << z << '\t';
            for (size_t f = 0; f < gathered.size(); ++f) {
                if (f > 0)
                    out << '\t';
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
