// The chunked contour format: the bytes written, the lossless round trip, the
// reader's tolerances, and what it gives back of damaged, cut and hostile
// files (what is intact, never more than the file held, and what it dropped).
#include "segmentation/SlicSerializers.h"

#include "views/ImageObject.h"
#include "segmentation/SlicedContours.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QPointF>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocation hooks (GCC ships no header for them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void*, size_t), void (*freeHook)(const volatile void*));
#endif

namespace {

using Bytes = std::string;

// ---------------------------------------------------------------- file building

Bytes u64(quint64 v)
{
    // The least significant byte comes first whatever the byte order of the machine, so u64(48) is
    // the byte 0x30 followed by seven zeros.
    Bytes b(8, '\0');
    for (int i = 0; i < 8; ++i)
        b[i] = char((v >> (8 * i)) & 0xff);
    return b;
}

// The loop starts at the highest byte and shifts the others in below it. The cast to quint8 is
// needed because a plain char may be signed, and a byte from 0x80 up would then fill the upper
// bits with ones. Eight bytes must be there from the offset on.
quint64 readU64(const Bytes& b, size_t offset)
{
    quint64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | quint8(b[offset + i]);
    return v;
}

Bytes f64(double d)
{
    // The bits are copied, not the value converted, so NaN, -0.0 and the smallest fractions reach
    // the file unchanged.
    quint64 bits;
    std::memcpy(&bits, &d, 8);
    return u64(bits);
}

// Each letter takes two bytes, the second one zero, so a tag is 8 bytes long. The text must have
// at least four letters.
Bytes tag(const char* letters)
{
    Bytes b;
    for (int i = 0; i < 4; ++i) {
        b.push_back(letters[i]);
        b.push_back('\0');
    }
    return b;
}

// A chunk with its length computed (or given).
Bytes chunk(const char* t, quint64 id, const Bytes& payload, quint64 length = 0)
{
    // The header is 24 bytes: tag, id and length with 8 each, and the length counts the header
    // too, so a name of one letter has 24 + 2 = 26. A length of 0 means "compute it" here, which
    // is why a chunk that really claims 0 has to be put together by hand.
    return tag(t) + u64(id) + u64(length ? length : 24 + payload.size()) + payload;
}

Bytes utf16(const QString& s)
{
    Bytes b;
    // QString holds UTF-16 units, so a character outside the basic plane arrives as two QChars and
    // takes four bytes. The low byte comes first, as in the tags.
    for (QChar c : s) {
        b.push_back(char(c.unicode() & 0xff));
        b.push_back(char(c.unicode() >> 8));
    }
    return b;
}

Bytes name(const QString& s)
{
    return chunk("NAME", 0, utf16(s));
}

Bytes point(double x, double y, double z)
{
    // The length is fixed: 24 for the header and 3 * 8 for the coordinates. A point has no
    // identity of its own, so the id field holds a constant text. The slice position z is repeated
    // in each point.
    return tag("POIN") + tag("NOID") + u64(48) + f64(x) + f64(y) + f64(z);
}

Bytes reference(quint64 id)
{
    // The id field of the header stays 0; the fragment meant is named by its id in the 8 bytes of
    // payload.
    return chunk("FRRF", 0, u64(id));
}

Bytes write(SlicedContoursObject& object)
{
    SlicSerializer serializer;
    std::ostringstream out;
    EXPECT_TRUE(serializer.serialize(&object, out));
    return out.str();
}

std::unique_ptr<SlicedContoursObject> read(const Bytes& file, QString* error = nullptr)
{
    // readBuffer hands over a raw pointer that the caller must delete, and null when the file is
    // refused.
    return std::unique_ptr<SlicedContoursObject>(
        SlicUnserializer::readBuffer(file.data(), file.size(), error));
}

// The offsets of every chunk header of a well-formed file, with their tags.
struct ChunkAt {
    size_t offset;
    std::string tag;
    size_t length;
};

std::string tagAt(const Bytes& file, size_t offset)
{
    std::string t;
    for (int i = 0; i < 4; ++i)
        t.push_back(file[offset + 2 * i]);
    return t;
}

// Chunks are listed in file order, a container before its children, whose headers start right
// after its own 24 bytes. The lengths are taken as they stand: a length of 0 would keep the loop
// on the same chunk forever, so this may only be given files that the serializer wrote.
void walk(const Bytes& file, size_t begin, size_t end, std::vector<ChunkAt>& chunks)
{
    size_t at = begin;
    while (at + 24 <= end) {
        const std::string t = tagAt(file, at);
        const quint64 length = readU64(file, at + 16);
        chunks.push_back({at, t, size_t(length)});
        if (t == "SLIC" || t == "FRAG" || t == "SEGM" || t == "CONT")
            walk(file, at + 24, at + length, chunks);
        at += length;
    }
}

std::vector<ChunkAt> chunksOf(const Bytes& file)
{
    std::vector<ChunkAt> chunks;
    walk(file, 0, file.size(), chunks);
    return chunks;
}

// The file with every identity zeroed: the id fields (but the constant one of
// POIN) and the fragment ids that FRRF chunks carry.
Bytes withoutIds(Bytes file)
{
    // The ids are the addresses of the objects in memory, so two saves of equal objects differ
    // there and nowhere else. The offsets stay right while bytes are cleared because no length is
    // touched. POIN keeps its id field, so its constant is still compared.
    for (const ChunkAt& c : chunksOf(file)) {
        if (c.tag != "POIN")
            std::memset(&file[c.offset + 8], 0, 8);
        if (c.tag == "FRRF")
            std::memset(&file[c.offset + 24], 0, 8);
    }
    return file;
}

// ---------------------------------------------------------------- comparing

std::string bits(double d)
{
    // Comparing the bit pattern tells -0.0 from 0.0 and lets a NaN equal itself, neither of which
    // == on doubles does. 1.0 becomes 3ff0000000000000.
    quint64 b;
    std::memcpy(&b, &d, 8);
    char text[24];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(b));
    return text;
}

// The overload for z gives 8 digits where a double gives 16, so expected texts must pass a float,
// such as bits(3.0f), for the slice position.
std::string bits(float f)
{
    quint32 b;
    std::memcpy(&b, &f, 4);
    char text[16];
    std::snprintf(text, sizeof(text), "%08x", b);
    return text;
}

// Everything a file holds about an object, every number by its bits.
std::string describe(const SlicedContoursObject& object)
{
    std::string d = "object [" + object.label().toStdString() + "]\n";
    for (int f = 0; f < object.fragmentCount(); ++f) {
        const SlicedContoursFragment* fragment = object.fragment(f);
        d += " fragment [" + fragment->label().toStdString() + "]\n";
        for (int s = 0; s < fragment->segmentCount(); ++s) {
            const SlicedContoursSegment* segment = fragment->segment(s);
            d += "  segment z " + bits(segment->z()) + ":";
            for (const QPointF& p : segment->pointsSnapshot())
                d += " (" + bits(p.x()) + "," + bits(p.y()) + ")";
            d += "\n";
        }
    }
    for (int c = 0; c < object.contourCount(); ++c) {
        const SlicedContour* contour = object.contour(c);
        d += " contour [" + contour->label().toStdString() + "]:";
        for (int r = 0; r < contour->fragmentCount(); ++r) {
            // Pointers differ between a saved object and the one read back, so a reference is
            // written as the position of its fragment in the object. A fragment that isn't in the
            // object would show as -1.
            int index = -1;
            for (int f = 0; f < object.fragmentCount(); ++f)
                if (object.fragment(f) == contour->fragment(r))
                    index = f;
            d += " " + std::to_string(index);
        }
        d += "\n";
    }
    return d;
}

SlicedContoursSegment* traced(SlicedContoursFragment* fragment, float z,
                              std::initializer_list<QPointF> points)
{
    // The first point creates the segment and must exist; the rest pass through appendPoint and
    // are pruned by its rules.
    auto it = points.begin();
    SlicedContoursSegment* segment = fragment->newSegment(*it, z);
    for (++it; it != points.end(); ++it)
        segment->appendPoint(*it);
    return segment;
}

// ---------------------------------------------------------------- objects

using Builder = std::function<void(SlicedContoursObject&)>;

struct Sample {
    const char* name;
    Builder build;
};

// Later tests take the richest object as samples[3], so a new row belongs at the end.
const Sample samples[] = {
    {"empty", [](SlicedContoursObject& o) { o.setLabel("E"); }},
    {"one point",
     [](SlicedContoursObject& o) {
         o.setLabel("A");
         o.newFragment("F")->newSegment(QPointF(1.25, -2.5), 3.5f);
     }},
    {"labels with accents, a surrogate pair, a tab and a newline",
     [](SlicedContoursObject& o) {
         // The literal is split after \xA9 because a hex escape takes in every hex digit that
         // follows, and the letter e is one.
         o.setLabel(QString::fromUtf8("Kn\xC3\xA9" "e \xF0\x9D\x84\x9E"));
         SlicedContoursFragment* a = o.newFragment(QString::fromUtf8("os\tf\xC3\xBC" "r\nzwei"));
         traced(a, 1.5f, {{0, 0}, {1, 0}, {1, 1}});
         o.newContour(QString::fromUtf8("\xC3\xA0 la carte"))->addFragment(a);
     }},
    {"fragments, segments and contours",
     [](SlicedContoursObject& o) {
         o.setLabel("knee");
         SlicedContoursFragment* bone = o.newFragment("bone");
         SlicedContoursFragment* surface = o.newFragment("surface");
         SlicedContoursFragment* lonely = o.newFragment("without segments");
         // Traced, closed, and odd coordinates.
         traced(bone, 1.5f, {{0, 0}, {1, 0}, {1, 1}, {3, 4}});
         traced(bone, 2.5f, {{0, 0}, {2, 0}, {2, 2}, {0, 0}});
         // These values show any rounding on the way through the file: 0.1 has no exact binary
         // form, 1e-300 would become 0 as a float, and -0.0 would lose its sign.
         traced(bone, 0.1f, {{1e-300, 0.1}, {0.1, -0.0}, {-0.0, 7}});
         traced(surface, -3.25f, {{10, 10}, {12.125, 9}, {11, 14}});
         // Grown at the front.
         SlicedContoursSegment* front = surface->newSegment(QPointF(5, 5), 1.5f);
         // The file doesn't record at which end a segment grew. These four points have no three
         // neighbours in line, so reading them back by appending gives the same polyline.
         front->prependPoint(QPointF(4, 6));
         front->prependPoint(QPointF(3, 5));
         front->prependPoint(QPointF(3.5, 2));
         SlicedContour* both = o.newContour("cartilage");
         both->addFragment(bone);
         both->addFragment(surface);
         // A contour may refer to the same fragment twice and to one without segments; both
         // references and their order must survive. The contour after it has no references at all.
         SlicedContour* twice = o.newContour("twice");
         twice->addFragment(surface);
         twice->addFragment(surface);
         twice->addFragment(lonely);
         o.newContour("nothing");
     }},
};

} // namespace

// ================================================================ bytes written

TEST(SlicFormat, WritesTheSmallestFileByteForByte)
{
    SlicedContoursObject object;
    object.setLabel("A");
    object.newFragment("F")->newSegment(QPointF(1.25, -2.5), 3.5f);
    const Bytes file = write(object);
    // The sizes nest: the segment is 24 + 64 + 48 = 136, the fragment 24 + 26 + 136 = 186, and the
    // object 24 + 26 + 186 = 236. The test stops here on a mismatch because the reads below use
    // fixed offsets.
    ASSERT_EQ(file.size(), 236u);

    struct Header {
        size_t offset;
        const char* tag;
        quint64 length;
    };
    // A container's first child starts 24 bytes after it, and the next sibling where the previous
    // one ends: the segment at 100 has its name at 124, and 124 + 64 = 188 is where its point
    // begins.
    const Header headers[] = {
        {0, "SLIC", 236}, {24, "NAME", 26}, {50, "FRAG", 186}, {74, "NAME", 26},
        {100, "SEGM", 136}, {124, "NAME", 64}, {188, "POIN", 48},
    };
    for (const Header& h : headers) {
        SCOPED_TRACE(h.tag);
        EXPECT_EQ(file.substr(h.offset, 8), tag(h.tag));
        EXPECT_EQ(readU64(file, h.offset + 16), h.length);
    }
    EXPECT_EQ(readU64(file, 24 + 8), 0u);
    EXPECT_EQ(file.substr(48, 2), utf16("A"));
    EXPECT_EQ(file.substr(98, 2), utf16("F"));
    // The test never names the segment, yet a name chunk is written with this default text of 20
    // characters, which makes 40 bytes.
    EXPECT_EQ(file.substr(148, 40), utf16("some graphics object"));
    EXPECT_EQ(file.substr(196, 8), Bytes("\x4E\x00\x4F\x00\x49\x00\x44\x00", 8));
    // The payload starts at 188 + 24 = 212. The float z is widened to double, which is exact, so
    // f64(3.5) gives the same bytes.
    EXPECT_EQ(file.substr(212, 24), f64(1.25) + f64(-2.5) + f64(3.5));
    EXPECT_EQ(readU64(file, 8), quint64(quintptr(&object)));
    EXPECT_EQ(readU64(file, 58), quint64(quintptr(object.fragment(0))));

    const std::unique_ptr<SlicedContoursObject> back = read(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(describe(*back), describe(object));
    EXPECT_EQ(back->fragment(0)->segment(0)->pointCount(), 1);

    SlicedContoursObject empty;
    empty.setLabel("E");
    EXPECT_EQ(write(empty).size(), 50u);
}

TEST(SlicFormat, DescriptionsAndTheHeaderTest)
{
    SlicSerializer serializer;
    SlicUnserializer unserializer;
    EXPECT_EQ(serializer.description(), "Sliced Contours");
    EXPECT_EQ(serializer.mimeType(), "application/x-sliced-contours");
    EXPECT_EQ(serializer.extension(), "slic");
    EXPECT_EQ(unserializer.description(), "Sliced Contours");
    EXPECT_EQ(unserializer.mimeTypes(), QStringList{"application/x-sliced-contours"});
    EXPECT_EQ(unserializer.extensions(), QStringList{"slic"});

    SlicedContoursObject object;
    Bytes header = write(object);
    // canUnserialize gets a bare pointer and no size, so the short file is padded with zeros to a
    // full 1024-byte header and nothing can be read past the buffer.
    header.resize(1024, '\0');
    EXPECT_TRUE(unserializer.canUnserialize(header.data()));
    // Letters take two bytes each, so index 2 is the second letter of the tag.
    header[2] = 'X';
    EXPECT_FALSE(unserializer.canUnserialize(header.data()));

    SlicedContoursSegment notAnObject;
    EXPECT_TRUE(serializer.canSerialize(&object));
    EXPECT_FALSE(serializer.canSerialize(nullptr));
    std::ostringstream out;
    EXPECT_FALSE(serializer.serialize(nullptr, out));
    // A stream that has already failed must make the save report failure, and no byte may reach
    // it.
    out.setstate(std::ios_base::failbit);
    EXPECT_FALSE(serializer.serialize(&object, out));
    EXPECT_TRUE(out.str().empty());
}

// ================================================================ round trip

TEST(SlicFormat, RoundTripIsLossless)
{
    for (const Sample& sample : samples) {
        SCOPED_TRACE(sample.name);
        SlicedContoursObject object;
        sample.build(object);
        const Bytes file = write(object);

        // Whole file from the stream, through the one-argument form.
        SlicUnserializer unserializer;
        std::istringstream in(file);
        // The caller owns the object that comes back, which is also why its parent must be null
        // further down.
        std::unique_ptr<ImageObject> loaded(unserializer.unserialize(in));
        auto* back = dynamic_cast<SlicedContoursObject*>(loaded.get());
        ASSERT_TRUE(back);
        EXPECT_EQ(describe(*back), describe(object));
        EXPECT_EQ(back->parent(), nullptr);

        // Saved again: the same bytes but for the identities.
        const Bytes again = write(*back);
        EXPECT_EQ(withoutIds(again), withoutIds(file));

        // The first 1024 bytes as prefix, the rest from the stream.
        const size_t split = std::min<size_t>(1024, file.size());
        std::istringstream rest(file.substr(split));
        std::unique_ptr<ImageObject> prefixed(unserializer.unserialize(rest, file.data(), int(split)));
        auto* viaPrefix = dynamic_cast<SlicedContoursObject*>(prefixed.get());
        ASSERT_TRUE(viaPrefix);
        EXPECT_EQ(describe(*viaPrefix), describe(object));
    }
}

TEST(SlicFormat, PrefixSplitAnywhereReadsTheSameObject)
{
    SlicedContoursObject object;
    samples[3].build(object);
    // A file longer than 1024 bytes, so the prefix form splits inside it.
    SlicedContoursSegment* many = object.fragment(0)->newSegment(QPointF(0, 0), 9.0f);
    // The zigzag keeps all 40 points; at 48 bytes each they add 1920 bytes, enough for the size
    // check below.
    for (int i = 1; i < 40; ++i)
        many->appendPoint(QPointF(i, (i % 2) * 0.5));
    const Bytes file = write(object);
    ASSERT_GT(file.size(), 1024u + 100u);
    // The splits fall after the first byte, one byte before the end of the first header, exactly
    // at its end, at the usual prefix size, and so that the stream supplies just the last byte.
    for (size_t split : {size_t(1), size_t(23), size_t(24), size_t(1024), file.size() - 1}) {
        SCOPED_TRACE(split);
        std::istringstream rest(file.substr(split));
        const std::unique_ptr<SlicedContoursObject> back(
            SlicUnserializer::read(rest, file.data(), qint64(split)));
        ASSERT_TRUE(back);
        EXPECT_EQ(describe(*back), describe(object));
    }
}

TEST(SlicFormat, AMergedSegmentComesBackAsAppendingWouldBuildIt)
{
    SlicedContoursObject object;
    SlicedContoursFragment* fragment = object.newFragment("F");
    SlicedContoursSegment* segment = fragment->newSegment(QPointF(0, 0), 2.0f);
    for (int i = 1; i < 10; ++i)
        segment->appendPoint(QPointF(i, (i % 2) ? 1.0 : 0.0));
    // A stroke whose ends lie near points 2 and 5, replacing them.
    // It is grown at the front through a straight run.
    SlicedContoursSegment* stroke = fragment->newSegment(QPointF(2.75, 0.75), 2.0f);
    // prependPoint doesn't test for collinearity, so (2.25,0.25), (2.5,0.5) and (2.75,0.75) all
    // stay, while appending the same points would drop the middle one.
    stroke->prependPoint(QPointF(2.5, 0.5));
    stroke->prependPoint(QPointF(2.25, 0.25));
    stroke->appendPoint(QPointF(4, 3));
    stroke->appendPoint(QPointF(5.25, 1.25));
    ASSERT_TRUE(segment->mergeStroke(stroke, nullptr));
    ASSERT_EQ(fragment->segmentCount(), 1);

    // The reader builds segments by appending, so the polyline to expect is the merged one sent
    // through appendPoint again, not the merged one itself.
    SlicedContoursSegment expected;
    for (const QPointF& p : segment->pointsSnapshot())
        expected.appendPoint(p);
    // Without this difference the test would pass even if the reader pruned nothing.
    ASSERT_NE(expected.pointsSnapshot(), segment->pointsSnapshot())
        << "the merge should leave points that appending prunes";

    const std::unique_ptr<SlicedContoursObject> once = read(write(object));
    ASSERT_TRUE(once);
    EXPECT_EQ(once->fragment(0)->segment(0)->pointsSnapshot(), expected.pointsSnapshot());
    // Once pruned, the points pass through appending unchanged, so a second save and load must not
    // alter the object further.
    const std::unique_ptr<SlicedContoursObject> twice = read(write(*once));
    ASSERT_TRUE(twice);
    EXPECT_EQ(describe(*twice), describe(*once));
}

// A long segment opens in time linear in its points, read from a file as
// the program reads it; the points are pruned as appendPoint prunes them.
TEST(SlicFormat, ASegmentOfAHundredThousandPointsOpensWithinTwoSeconds)
{
    // Each append must find out whether the point came before. Comparing it with every earlier
    // point would take about 100000 * 100000 / 2 = 5 billion comparisons, which the time limit is
    // meant to catch.
    const int count = 100000;
    Bytes points;
    points.reserve(size_t(count + 3) * 48);
    // A zigzag keeps every point; a repeat, a step back and a loop back to an
    // earlier point at the end are pruned.
    for (int i = 0; i < count; ++i)
        points += point(i, i % 2, 4.5);
    // The last point is (99999,1). Repeating it changes nothing, (99998,0) then steps back and
    // drops it, and (100,0) matches the point at index 100, so everything after that is cut off.
    points += point(count - 1, (count - 1) % 2, 4.5);
    points += point(count - 2, (count - 2) % 2, 4.5);
    points += point(100, 0, 4.5);
    const Bytes file = chunk("SLIC", 1, name("A") +
                                            chunk("FRAG", 2, name("F") + chunk("SEGM", 3, points)));
    ASSERT_GT(file.size(), 4800000u);
    testutil::TempDir tmp;
    const std::string path = tmp.file("long.slic");
    ASSERT_TRUE(testutil::writeFile(path, file));

    // The time this thread spends reading: a busy machine (a parallel test
    // run) stretches the wall-clock time, not the work.
    std::ifstream in(path, std::ios::in | std::ios::binary);
    SlicUnserializer reader;
    const double start = testutil::threadCpuSeconds();
    std::unique_ptr<ImageObject> object(reader.unserialize(in));
    const double seconds = testutil::threadCpuSeconds() - start;
    auto* contours = dynamic_cast<SlicedContoursObject*>(object.get());
    ASSERT_TRUE(contours);
    // The factor widens the limit for builds that run slower because of their checks.
    EXPECT_LT(seconds, 2.0 * testutil::kCheckedBuildSlowdown);
    const QVector<QPointF> read = contours->fragment(0)->segment(0)->pointsSnapshot();
    // The points 0 to 100 remain, which makes 101. The size must be right before front() and
    // back() are used.
    ASSERT_EQ(read.size(), 101);
    EXPECT_EQ(read.front(), QPointF(0, 0));
    EXPECT_EQ(read.back(), QPointF(100, 0));
    EXPECT_EQ(contours->fragment(0)->segment(0)->z(), 4.5f);
}

// ================================================================ tolerances

TEST(SlicFormat, ReaderTolerancesOfTheFormat)
{
    // A complete segment with one point at (1,2) on slice 3, shared by the rows whose damage lies
    // elsewhere; its id 7 plays no part in the result.
    const Bytes segment = chunk("SEGM", 7, name("some graphics object") + point(1, 2, 3));
    struct Case {
        const char* name;
        Bytes file;
        std::string expected;  // describe() of the result
        bool damaged;          // whether the reader says it dropped something
    };
    const std::string oneFragment = "object [O]\n fragment [F]\n  segment z " + bits(3.0f) + ": ("
                                    + bits(1.0) + "," + bits(2.0) + ")\n";
    // Unknown tags are stepped over by their length and don't count as damage, and neither does a
    // reference that finds no fragment read so far. Point chunks of 40 and 49 bytes do count. In
    // the row with the too long child, the segment claims 60 bytes where the fragment has 24 + 26
    // = 50 left: reading of that fragment ends there, but the contour after it is still read.
    const Case cases[] = {
        {"unknown tags at every level",
         chunk("SLIC", 1,
               chunk("XTRA", 0, "abc") + name("O")
                   + chunk("FRAG", 5,
                           name("F") + chunk("XTRA", 0, "")
                               + chunk("SEGM", 7,
                                       chunk("XTRA", 0, "12345678") + name("s") + point(1, 2, 3)))
                   + chunk("CONT", 9, chunk("XTRA", 9, "z") + name("C") + reference(5))),
         oneFragment + " contour [C]: 0\n", false},
        {"a contour before its fragment loses that reference",
         chunk("SLIC", 1, name("O") + chunk("CONT", 9, name("C") + reference(5))
                              + chunk("FRAG", 5, name("F") + segment)),
         oneFragment + " contour [C]:\n", false},
        {"a reference to no fragment is ignored; a longer one is read",
         chunk("SLIC", 1, name("O") + chunk("FRAG", 5, name("F") + segment)
                              + chunk("CONT", 9, name("C") + reference(6)
                                                     + chunk("FRRF", 0, u64(5) + "extra"))),
         oneFragment + " contour [C]: 0\n", false},
        {"points of another length than 48 are skipped",
         chunk("SLIC", 1,
               name("O")
                   + chunk("FRAG", 5,
                           name("F")
                               + chunk("SEGM", 7,
                                       name("s") + chunk("POIN", 0, f64(9) + f64(9))
                                           + point(1, 2, 3)
                                           + chunk("POIN", 0, f64(9) + f64(9) + f64(9) + "x")))),
         oneFragment, true},
        // A segment left without points goes, whatever emptied it.
        {"a segment whose point chunk has the length 0",
         chunk("SLIC", 1,
               name("O")
                   + chunk("FRAG", 5,
                           name("F")
                               + chunk("SEGM", 6,
                                       name("s") + tag("POIN") + tag("NOID") + u64(0) + f64(4)
                                           + f64(5) + f64(3))
                               + segment)),
         oneFragment, true},
        {"a segment without point chunks",
         chunk("SLIC", 1, name("O") + chunk("FRAG", 5, name("F") + segment + chunk("SEGM", 6, name("s")))),
         oneFragment, true},
        {"a child longer than its parent's rest ends that level",
         chunk("SLIC", 1,
               name("O")
                   + chunk("FRAG", 5, name("F") + segment + chunk("SEGM", 8, name("s"), 60))
                   + chunk("CONT", 9, name("C") + reference(5))),
         oneFragment + " contour [C]: 0\n", true},
        {"bytes after the SLIC chunk are not read",
         chunk("SLIC", 1, name("O") + chunk("FRAG", 5, name("F") + segment)) + "trailing garbage",
         oneFragment, false},
        {"collinear points read as appending builds them",
         chunk("SLIC", 1,
               name("O")
                   + chunk("FRAG", 5,
                           name("F")
                               + chunk("SEGM", 7,
                                       name("s") + point(0, 0, 3) + point(1, 0, 3)
                                           + point(2, 0, 3)))),
         "object [O]\n fragment [F]\n  segment z " + bits(3.0f) + ": (" + bits(0.0) + ","
             + bits(0.0) + ") (" + bits(2.0) + "," + bits(0.0) + ")\n", false},
        {"the last point sets the slice position",
         chunk("SLIC", 1,
               name("O")
                   + chunk("FRAG", 5,
                           name("F") + chunk("SEGM", 7, point(1, 2, 9) + point(5, 0, 3)))),
         "object [O]\n fragment [F]\n  segment z " + bits(3.0f) + ": (" + bits(1.0) + ","
             + bits(2.0) + ") (" + bits(5.0) + "," + bits(0.0) + ")\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const std::unique_ptr<SlicedContoursObject> object = read(c.file, &error);
        ASSERT_TRUE(object) << error.toStdString();
        EXPECT_EQ(describe(*object), c.expected);
        EXPECT_EQ(object->readDamage().any(), c.damaged);
        // Building the object while reading goes through the same calls as editing, yet a freshly
        // opened file must not appear changed.
        EXPECT_FALSE(object->isModified());
    }
}

// ================================================================ damage

namespace {

// Largest single allocation while armed (in this thread), under
// AddressSanitizer; elsewhere the check is not made.
std::atomic<bool> g_armed{false};
// Holds the size of the biggest request and not the sum, since a length taken from the file would
// show up as one huge allocation.
std::atomic<size_t> g_largest{0};
// The hook sees allocations of the whole process; this flag restricts the record to the thread
// that does the reading.
thread_local bool t_watch = false;

#if defined(__SANITIZE_ADDRESS__)
// This runs inside the allocator, so it must not allocate itself and works on atomics alone. A
// failed exchange puts the current maximum into seen, and the loop goes on only while size is
// still larger, so a bigger value from elsewhere is never overwritten.
void onMalloc(const volatile void*, size_t size)
{
    if (g_armed.load(std::memory_order_relaxed) && t_watch) {
        size_t seen = g_largest.load(std::memory_order_relaxed);
        while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
        }
    }
}
// The installer takes a pair of hooks, so the freeing side needs a function even though it has
// nothing to record.
void onFree(const volatile void*) {}
#endif

bool allocationsWatched()
{
#if defined(__SANITIZE_ADDRESS__)
    // The static makes the installation happen once, at the first call, and its result is kept for
    // later ones. A result of 0 means the hooks were not installed.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    return installed;
#else
    return false;
#endif
}

struct Outcome {
    std::unique_ptr<SlicedContoursObject> object;
    // Stays 0 when allocations aren't watched, so it may only be checked after asking
    // allocationsWatched().
    size_t largestAllocation;
    double seconds;
};

Outcome readWatched(const Bytes& file)
{
    // The hooks are installed before anything is armed, and the record is cleared before the flags
    // go up, so neither the installation nor an earlier read can count.
    const bool watched = allocationsWatched();
    g_largest = 0;
    t_watch = true;
    g_armed = watched;
    // The time this thread spends reading: a busy machine stretches the
    // wall-clock time, not the work.
    const double start = testutil::threadCpuSeconds();
    SlicedContoursObject* object = SlicUnserializer::readBuffer(file.data(), file.size());
    const double seconds = testutil::threadCpuSeconds() - start;
    // Watching ends before the result is wrapped and returned, so what the test itself allocates
    // isn't charged to the reader.
    g_armed = false;
    t_watch = false;
    return {std::unique_ptr<SlicedContoursObject>(object), g_largest.load(), seconds};
}

// A valid file with every kind of chunk, large enough that the object's own
// bookkeeping is smaller than it.
Bytes richFile()
{
    SlicedContoursObject object;
    samples[3].build(object);
    return write(object);
}

// Two fragments of two segments each and a contour over both.
void buildTwoFragments(SlicedContoursObject& o)
{
    o.setLabel("knee");
    SlicedContoursFragment* bone = o.newFragment("bone");
    SlicedContoursFragment* surface = o.newFragment("surface");
    traced(bone, 1.5f, {{0, 0}, {2, 1}, {4, 0}, {6, 3}});
    traced(bone, 2.5f, {{0, 1}, {3, 2}, {5, 1}});
    traced(surface, 1.5f, {{0, 5}, {2, 6}, {4, 5}});
    traced(surface, 2.5f, {{1, 5}, {3, 7}, {5, 6}, {7, 8}});
    SlicedContour* cartilage = o.newContour("cartilage");
    cartilage->addFragment(bone);
    cartilage->addFragment(surface);
}

std::string describeFragment(const SlicedContoursFragment& fragment)
{
    std::string d = "[" + fragment.label().toStdString() + "]";
    for (int s = 0; s < fragment.segmentCount(); ++s) {
        d += " z " + bits(fragment.segment(s)->z()) + ":";
        for (const QPointF& p : fragment.segment(s)->pointsSnapshot())
            d += " (" + bits(p.x()) + "," + bits(p.y()) + ")";
    }
    return d;
}

bool isSubsequence(const QVector<QPointF>& part, const QVector<QPointF>& whole)
{
    // The position in whole only moves forward, so the order must agree and a repeated point needs
    // a second partner: (b, a) is not held in (a, b). An empty part is always held.
    int j = 0;
    for (const QPointF& p : part) {
        while (j < whole.size() && whole[j] != p)
            ++j;
        if (j == whole.size())
            return false;
        ++j;
    }
    return true;
}

// Whether part holds nothing that whole does not: its fragments, their
// segments and points, and its contours stand in whole in the same order
// (a label that could not be read stays at its default).
testing::AssertionResult heldIn(const SlicedContoursObject& part, const SlicedContoursObject& whole)
{
    // Also moves only forward and past each matched fragment, so the fragments must stand in file
    // order and no fragment of the file can vouch for two.
    int w = 0;
    for (int f = 0; f < part.fragmentCount(); ++f) {
        const SlicedContoursFragment* pf = part.fragment(f);
        bool matched = false;
        for (; w < whole.fragmentCount() && !matched; ++w) {
            const SlicedContoursFragment* wf = whole.fragment(w);
            if (pf->label() != wf->label() && pf->label() != "some Fragment")
                continue;
            // Starts anew for each candidate fragment. Segments may be missing from part, but
            // those present must follow the file's order, with the same z and no foreign point.
            int ws = 0;
            bool all = true;
            for (int s = 0; s < pf->segmentCount() && all; ++s) {
                const SlicedContoursSegment* ps = pf->segment(s);
                bool found = false;
                for (; ws < wf->segmentCount() && !found; ++ws) {
                    const SlicedContoursSegment* wsg = wf->segment(ws);
                    found = ps->z() == wsg->z()
                            && isSubsequence(ps->pointsSnapshot(), wsg->pointsSnapshot());
                }
                all = found;
            }
            // A fragment without segments gets here with all still true, so its label alone
            // decides.
            matched = all;
        }
        if (!matched)
            return testing::AssertionFailure() << "fragment " << f << " "
                                               << describeFragment(*pf) << " is not in the file";
    }
    // Contours are matched by label in file order, and then only the number of references is
    // compared: fewer are allowed because a damaged file may lose some, more are not.
    int c = 0;
    for (int i = 0; i < part.contourCount(); ++i) {
        const SlicedContour* pc = part.contour(i);
        while (c < whole.contourCount() && pc->label() != whole.contour(c)->label()
               && pc->label() != "some Contour")
            ++c;
        if (c == whole.contourCount() || pc->fragmentCount() > whole.contour(c)->fragmentCount())
            return testing::AssertionFailure() << "contour " << i << " is not in the file";
        ++c;
    }
    return testing::AssertionSuccess();
}

} // namespace

TEST(SlicFormat, ACutFileGivesBackEveryFragmentBeforeTheCut)
{
    SlicedContoursObject whole;
    buildTwoFragments(whole);
    const Bytes file = write(whole);
    // Holds the offset just behind each fragment, so a fragment is complete in a cut file exactly
    // when its end is not greater than the size left.
    std::vector<size_t> fragmentEnds;
    for (const ChunkAt& c : chunksOf(file))
        if (c.tag == "FRAG")
            fragmentEnds.push_back(c.offset + c.length);
    ASSERT_EQ(fragmentEnds.size(), 2u);

    for (size_t size = 0; size < file.size(); ++size) {
        SCOPED_TRACE("cut at " + std::to_string(size));
        const Outcome outcome = readWatched(file.substr(0, size));
        // Every fragment whose chunk lies before the cut comes back whole.
        size_t intact = 0;
        while (intact < fragmentEnds.size() && fragmentEnds[intact] <= size)
            ++intact;
        // Refusing the file is allowed only while no fragment is complete; from the first complete
        // one on, an object must come back.
        if (intact == 0 && !outcome.object)
            continue;  // nothing to give back: refused as before
        ASSERT_TRUE(outcome.object);
        const SlicedContoursObject& back = *outcome.object;
        EXPECT_TRUE(back.readDamage().any());
        EXPECT_TRUE(back.readDamage().cut);
        EXPECT_TRUE(heldIn(back, whole));
        // There may be more fragments than the complete ones, because the one in which the cut
        // falls can come back in part.
        ASSERT_GE(size_t(back.fragmentCount()), intact);
        for (size_t f = 0; f < intact; ++f)
            EXPECT_EQ(describeFragment(*back.fragment(int(f))),
                      describeFragment(*whole.fragment(int(f))));
        // The object's name is written ahead of its fragments, so it must be known by the time
        // both are complete.
        if (intact == 2)
            EXPECT_EQ(back.label(), "knee");
        if (allocationsWatched())
            EXPECT_LE(outcome.largestAllocation, std::max<size_t>(file.size(), 4096));
    }
}

TEST(SlicFormat, DamagedFilesGiveBackWhatIsIntactAndSayWhatWasDropped)
{
    SlicedContoursObject whole;
    buildTwoFragments(whole);
    const Bytes file = write(whole);
    const std::vector<ChunkAt> chunks = chunksOf(file);
    // nth counts from 0 and goes down only on a matching tag, because && evaluates the decrement
    // last; first("FRAG", 1) is thus the second fragment.
    auto first = [&](const std::string& tag, int nth = 0) {
        for (const ChunkAt& c : chunks)
            if (c.tag == tag && nth-- == 0)
                return c;
        ADD_FAILURE() << "no " << tag;
        return ChunkAt{0, "", 0};
    };
    auto last = [&](const std::string& tag) {
        ChunkAt found{0, "", 0};
        for (const ChunkAt& c : chunks)
            if (c.tag == tag)
                found = c;
        return found;
    };
    // Takes the bytes by value, so each row gets its own damaged copy and the calls can be nested.
    // The length field sits 16 bytes into the header.
    auto setLength = [](Bytes f, size_t offset, quint64 length) {
        f.replace(offset + 16, 8, u64(length));
        return f;
    };
    const ChunkAt slic = first("SLIC");
    const ChunkAt surface = first("FRAG", 1);
    const ChunkAt cont = first("CONT");
    // The last point of the file's last segment (of "surface").
    const ChunkAt lastPoint = [&] {
        ChunkAt p{0, "", 0};
        for (const ChunkAt& c : chunks)
            if (c.tag == "POIN")
                p = c;
        return p;
    }();
    const Bytes junk = "no chunk \x01\x02\x03 starts here, in 37 bytes";
    ASSERT_EQ(junk.size(), 37u);

    // The last point of "surface" replaced by one of its neighbours' worth.
    auto badLastPoint = [&](const Bytes& replacement) {
        Bytes f = file;
        f.replace(lastPoint.offset, 48, replacement);
        // Signed, because a shorter replacement gives a negative difference: a point of 40 bytes
        // makes it -8. The object, the fragment and the segment around the point are adjusted by
        // it, so the point is the only thing wrong. Their headers lie before the point, so their
        // offsets still hold after the replacement.
        const qint64 delta = qint64(replacement.size()) - 48;
        for (const ChunkAt& c : chunks)
            if ((c.tag == "SLIC" || c.tag == "FRAG" || c.tag == "SEGM") && c.offset <= lastPoint.offset
                && lastPoint.offset < c.offset + c.length)
                f = setLength(f, c.offset, quint64(qint64(c.length) + delta));
        return f;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();

    struct Case {
        const char* name;
        Bytes file;
        // Each character is one index, so "01" asks for both fragments and "0" for the first
        // alone.
        const char* fragments;  // the fragments that come back whole, by index in the file
        bool contour;           // whether the contour comes back with both references
        const char* damage;     // what the reader says, in its log line
    };
    // 1e39 is a valid double but above the largest float, about 3.4e38, and z is kept as a float.
    // A reference is 32 bytes long, so 33 reaches one byte beyond its contour. When junk is
    // inserted and the object's length stays as it was, the last 37 bytes of the contour fall
    // outside the object, so the contour is lost while both fragments survive. A segment length of
    // 10 can't even cover the 24-byte header, which costs the first fragment that segment.
    const Case cases[] = {
        {"the last point not a number", badLastPoint(point(nan, 1, 2.5)), "0", true,
         "dropped 1 point"},
        {"the last point beyond the float range", badLastPoint(point(1, 1, 1e39)), "0", true,
         "dropped 1 point"},
        {"the last point of 40 bytes", badLastPoint(chunk("POIN", 0, f64(1) + f64(1))), "0", true,
         "dropped 1 point"},
        {"the last chunk claims more than its parent holds",
         setLength(file, last("FRRF").offset, 33), "01", false, "dropped 1 fragment reference"},
        {"the last fragment claims more than the object holds",
         setLength(file, surface.offset, surface.length + cont.length + 1), "0", false,
         "dropped an unnamed fragment"},
        {"the object claims more than the file holds", setLength(file, 0, slic.length + 100), "01",
         true, "the file ends before its last chunk does"},
        {"junk between the fragments",
         setLength(file.substr(0, surface.offset) + junk + file.substr(surface.offset), 0,
                   slic.length + junk.size()),
         "01", true, "37 bytes held no chunk"},
        {"junk between the fragments, the object's length unchanged",
         file.substr(0, surface.offset) + junk + file.substr(surface.offset), "01", false,
         "dropped an unnamed contour; 37 bytes held no chunk"},
        {"junk between two points",
         setLength(setLength(setLength(file.substr(0, lastPoint.offset) + junk
                                           + file.substr(lastPoint.offset),
                                       0, slic.length + junk.size()),
                             surface.offset, surface.length + junk.size()),
                   last("SEGM").offset, last("SEGM").length + junk.size()),
         "01", true, "37 bytes held no chunk"},
        {"a segment with a length below a header",
         setLength(file, first("SEGM", 1).offset, 10), "1", true, "bytes held no chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = readWatched(c.file);
        ASSERT_TRUE(outcome.object);
        const SlicedContoursObject& back = *outcome.object;
        EXPECT_TRUE(back.readDamage().any());
        EXPECT_TRUE(heldIn(back, whole));
        for (const char* f = c.fragments; *f; ++f) {
            const int index = *f - '0';
            bool found = false;
            // The position in the result isn't relied on, since a dropped fragment moves the later
            // ones up.
            for (int i = 0; i < back.fragmentCount(); ++i)
                found = found
                        || describeFragment(*back.fragment(i))
                               == describeFragment(*whole.fragment(index));
            EXPECT_TRUE(found) << "fragment " << index << " is not back whole";
        }
        // Compared with the flag and not just required, so a row with false fails if the contour
        // comes back complete after all.
        EXPECT_EQ(back.contourCount() == 1 && back.contour(0)->fragmentCount() == 2, c.contour);
        const QString line = SlicUnserializer::describeDamage(back.readDamage());
        EXPECT_TRUE(line.contains(QString::fromUtf8(c.damage))) << line.toStdString();
        EXPECT_FALSE(back.isModified());

        // Through the unserializer, as the program reads a file: the object
        // and one line on standard error.
        SlicUnserializer unserializer;
        std::istringstream in(c.file);
        testing::internal::CaptureStderr();
        std::unique_ptr<ImageObject> object(unserializer.unserialize(in));
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(object);
        EXPECT_EQ(describe(*dynamic_cast<SlicedContoursObject*>(object.get())), describe(back));
        // The whole of standard error is compared, so a second line or any other output fails too.
        EXPECT_EQ(err, "Sliced contours file damaged: " + line.toStdString() + "\n");
    }

    // A sound file says nothing.
    SlicUnserializer unserializer;
    std::istringstream in(file);
    testing::internal::CaptureStderr();
    std::unique_ptr<ImageObject> object(unserializer.unserialize(in));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(object);
    EXPECT_FALSE(dynamic_cast<SlicedContoursObject*>(object.get())->readDamage().any());
}

TEST(SlicFormat, HostileLengthsCostNothingAndAddNothing)
{
    const Bytes file = richFile();
    // Read back from the intact bytes, so the comparison below is between two results of the same
    // reader.
    const std::unique_ptr<SlicedContoursObject> whole = read(file);
    ASSERT_TRUE(whole);
#if defined(__SANITIZE_ADDRESS__)
    // With AddressSanitizer the hooks must really be in place; otherwise the memory checks below
    // would be skipped without notice.
    EXPECT_TRUE(allocationsWatched());
#endif
    const std::vector<ChunkAt> chunks = chunksOf(file);
    ASSERT_GT(chunks.size(), 20u);
    // 0 and 23 are below the header size, 25 leaves a single byte of payload, and the file size
    // plus one reaches past the end. 2^63 turns negative when taken as signed, and the largest
    // value wraps around when added to an offset. None of them is the true length of a chunk here,
    // so an object that comes back must report damage.
    const quint64 values[] = {0, 23, 25, file.size() + 1, quint64(1) << 63, ~quint64(0)};
    for (const ChunkAt& c : chunks) {
        for (quint64 value : values) {
            SCOPED_TRACE(c.tag + " at " + std::to_string(c.offset) + " length "
                         + std::to_string(value));
            Bytes hostile = file;
            hostile.replace(c.offset + 16, 8, u64(value));
            const Outcome outcome = readWatched(hostile);
            EXPECT_LT(outcome.seconds, 1.0 * testutil::kCheckedBuildSlowdown);
            if (allocationsWatched())
                EXPECT_LE(outcome.largestAllocation, file.size());
            // Both outcomes are allowed: the reader may refuse the file, but what it returns must
            // stem from the intact one.
            if (outcome.object) {
                EXPECT_TRUE(outcome.object->readDamage().any());
                EXPECT_TRUE(heldIn(*outcome.object, *whole));
            }
        }
    }
}

TEST(SlicFormat, FilesThatYieldNothingAreRefusedWithOneLineNamingTheOffset)
{
    struct Case {
        const char* name;
        Bytes file;
        size_t offset;
    };
    // Three bytes can't be UTF-16, so that name is unreadable. In the third row the object's
    // header and name take 50 bytes and the fragment's header ends at 74, so a cut at 90 falls
    // inside the header of the fragment's name and leaves nothing to give back. A length of 20 is
    // below the 24 of the header itself.
    const Case cases[] = {
        {"odd NAME payload and nothing else", chunk("SLIC", 1, chunk("NAME", 0, "abc")), 0},
        {"leftover bytes and nothing else", chunk("SLIC", 1, name("O") + "12345"), 0},
        {"a fragment cut inside its name", chunk("SLIC", 1, name("O") + chunk("FRAG", 5, name("F"))).substr(0, 90), 0},
        {"a SLIC length below 24", chunk("SLIC", 1, name("O"), 20), 0},
        {"not a contour file", chunk("SLIX", 1, name("O")), 0},
        {"a header cut short", chunk("SLIC", 1, name("O")).substr(0, 20), 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(read(c.file, &error));
        EXPECT_TRUE(error.endsWith(QStringLiteral("at offset %1").arg(c.offset)))
            << error.toStdString();

        // Through the unserializer: null, and one line on standard error.
        SlicUnserializer unserializer;
        std::istringstream in(c.file);
        testing::internal::CaptureStderr();
        ImageObject* object = unserializer.unserialize(in);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(object, nullptr);
        // Deleting null does nothing; this only matters when the expectation above fails, so that
        // the object isn't leaked.
        delete object;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // rfind with position 0 looks for the text at the very start only, which makes it a test
        // for a prefix.
        EXPECT_EQ(err.rfind("Sliced contours file refused: ", 0), 0u) << err;
    }
}

TEST(SlicFormat, RandomByteFlipsNeverCrashHangOrAddAnything)
{
    // A fixed seed repeats the same damage in each run. The numbers are used through % because the
    // output of mt19937 is laid down by the standard, while that of the distribution classes may
    // differ between libraries.
    std::mt19937 random(20240611);
    SlicedContoursObject small;
    small.setLabel("A");
    small.newFragment("F")->newSegment(QPointF(1, 2), 3.0f);
    // The second file is only 236 bytes long and mostly headers and names, so flips hit its
    // structure more often than in the first.
    const Bytes files[] = {richFile(), write(small)};
    int refused = 0, accepted = 0;
    for (const Bytes& file : files) {
        const std::unique_ptr<SlicedContoursObject> whole = read(file);
        for (int round = 0; round < 1500; ++round) {
            Bytes damaged = file;
            const int flips = 1 + int(random() % 4);
            // The same bit can be flipped twice and so restored, which leaves the file intact;
            // hence nothing here demands that damage is reported.
            for (int i = 0; i < flips; ++i)
                damaged[random() % damaged.size()] ^= char(1 << (random() % 8));
            const Outcome outcome = readWatched(damaged);
            (outcome.object ? accepted : refused) += 1;
            ASSERT_LT(outcome.seconds, 1.0 * testutil::kCheckedBuildSlowdown);
            if (allocationsWatched())
                EXPECT_LE(outcome.largestAllocation, std::max<size_t>(file.size(), 4096));
            // Flipped coordinates are new values, but never new points.
            if (outcome.object)
                for (int f = 0; f < outcome.object->fragmentCount(); ++f) {
                    const SlicedContoursFragment* back = outcome.object->fragment(f);
                    int points = 0;
                    for (int s = 0; s < back->segmentCount(); ++s)
                        points += back->segment(s)->pointCount();
                    EXPECT_LE(outcome.object->fragmentCount(), whole->fragmentCount());
                    // A point takes 48 bytes in the file, so the size sets a limit that no damage
                    // can raise: 236 / 48 allows 4 points for the small one.
                    EXPECT_LE(points, int(file.size() / 48));
                }
        }
    }
    // Both results must have occurred, or the rounds would have exercised only one side of the
    // reader.
    EXPECT_GT(refused, 0);
    EXPECT_GT(accepted, 0);
}

TEST(SlicFormat, AFullDiskIsAFailedSave)
{
    SlicedContoursObject object;
    samples[3].build(object);
    // On Linux this device opens normally and fails each write as if the disk were full. A small
    // file can sit in the stream's buffer without an error, so the serializer sees the failure
    // only if it flushes before it reports the result.
    std::ofstream out("/dev/full", std::ios::binary);
    ASSERT_TRUE(out.is_open());
    SlicSerializer serializer;
    EXPECT_FALSE(serializer.serialize(&object, out));
}
