// Compact storage of edge points: on a table of volumes (odd sizes, 8- and
// 16-bit, signed, windowed, several spacings) the points, the position
// queries and the exported table are bit for bit those of the wide storage
// (one EdgePoint per point, as the extraction computes them); points that a
// record cannot give back exactly keep their slice wide.
#include "segmentation/EdgePointExtractor.h"
#include "segmentation/EdgePointLister.h"
#include "segmentation/EdgePointStore.h"
#include "views/VaroImageObject.h"

#include <Common/ImageBase.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The extractor the program makes, with its store in view.
class CompactExtractor : public ConventionalSliceEdgePointExtractor
{
public:
    using ConventionalSliceEdgePointExtractor::ConventionalSliceEdgePointExtractor;
    using EdgePointExtractor::store;
};

// The same extraction kept wide: every point as the EdgePoint the extraction
// made, which is how all points were kept before.
class WideExtractor : public BasicSliceEdgePointExtractor
{
public:
    // extract() runs in the body of this class's own constructor because a virtual call from a
    // base constructor would not reach the storePoint override below.
    explicit WideExtractor(VaroImageObject* source) : BasicSliceEdgePointExtractor(source)
    {
        extract();
    }
    using EdgePointExtractor::store;

protected:
    // The null candidate leaves the store nothing to build a compact record from, so the slice
    // stays wide. The slice number goes unused because append adds to the slice being filled and
    // finish names it.
    void storePoint(int, const EdgePoint& point) override { store().append(point, nullptr); }
};

struct VolumeCase {
    const char* name;
    int type;  // 0 unsigned char, 1 char, 2 unsigned short, 3 short
    int width, height, depth;
    float sx, sy, sz;
    float low, high;  // intensity window
};

// Bright and dark bodies with smooth and sharp rims and noise, so that the
// slices have points in every direction, with every sub-pixel offset.
template <class T>
std::unique_ptr<VaroImageObject> makeVolume(const VolumeCase& c, double lowest, double highest)
{
    auto* image = new VARO::ImageBase<T>();
    image->init(c.width, c.height, c.depth, 1, 1);
    image->setSpacing(c.sx, c.sy, c.sz, 1.0f);
    T* voxels = image->getBuffer();
    // The seed is fixed, so both tests work on the same noise and a failing point can be found
    // again.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, (highest - lowest) / 40);
    for (int s = 0; s < c.depth; ++s) {
        for (int r = 0; r < c.height; ++r) {
            for (int x = 0; x < c.width; ++x) {
                // u, v and w are distances from the body's centre in units of its half axes. At
                // width 37 the centre is at 16.65 and the half axis 11.1. w stays within -0.5 to
                // 0.5 (for depth 5 it runs from -0.4 to 0.4), so every slice cuts the body.
                const double u = (x - c.width * 0.45) / (c.width * 0.3);
                const double v = (r - c.height * 0.55) / (c.height * 0.35);
                const double w = (s + 0.5 - c.depth / 2.0) / c.depth;
                const double d = std::sqrt(u * u + v * v + w * w);
                double value = lowest + (highest - lowest) * 0.2;
                // As fractions of the range, the body falls from 0.9 at the centre to 0.69 at d =
                // 0.7, then drops to a rim of 0.5 and to 0.2 outside, which gives two closed edges
                // of different contrast.
                if (d < 1.0)
                    value = lowest + (highest - lowest) * (d > 0.7 ? 0.5 : 0.9 - 0.3 * d);
                // The bar is three columns wide. At width 37 and height 23 it covers columns 6 to
                // 8 from row 8 down.
                if (std::abs(x - c.width / 5) < 2 && r > c.height / 3)
                    value = highest;  // a sharp bar, full contrast
                value += noise(random);
                // Noise can carry a value past the voxel type's range, and the cast below would
                // then wrap it: 260 would become 4 in an unsigned char.
                value = std::min(highest, std::max(lowest, value));
                voxels[x + static_cast<size_t>(c.width) * (r + static_cast<size_t>(c.height) * s)] =
                    static_cast<T>(std::lround(value));
            }
        }
    }
    std::unique_ptr<VaroImageObject> volume(new VaroImageObject(image, QString(), nullptr));
    // The window has to be in place before an extractor is built on the volume, since the
    // extractors here do their work on construction.
    volume->setIntensityRange(c.low, c.high);
    return volume;
}

std::unique_ptr<VaroImageObject> makeVolume(const VolumeCase& c)
{
    // The two 16-bit types use only part of their range, so that the windows in kVolumes can cut
    // off voxels at both ends. Type 3 is handled by the default branch.
    switch (c.type) {
    case 0:
        return makeVolume<unsigned char>(c, 0, 255);
    case 1:
        return makeVolume<char>(c, -128, 127);
    case 2:
        return makeVolume<unsigned short>(c, 0, 4095);
    default:
        return makeVolume<short>(c, -2000, 2000);
    }
}

const VolumeCase kVolumes[] = {
    {"8-bit odd size", 0, 37, 23, 5, 1.0f, 1.0f, 1.0f, 0.0f, 255.0f},
    {"8-bit signed, anisotropic", 1, 41, 29, 4, 0.3f, 0.7f, 2.5f, -128.0f, 127.0f},
    {"16-bit windowed", 2, 63, 47, 3, 0.123f, 0.456f, 0.789f, 300.0f, 3000.0f},
    {"16-bit signed, narrow window", 3, 50, 33, 3, 1.7f, 0.31f, 3.0f, -500.0f, 900.0f},
    {"16-bit, large spacing", 2, 97, 81, 2, 13.0f, 9.5f, 40.0f, 0.0f, 4095.0f},
};

// Comparing bit patterns is stricter than comparing floats: 0 and -0 differ here though they are
// equal as floats, and a NaN equals an identical NaN.
std::uint32_t bits(float v)
{
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Every value of the two points, bit for bit.
void expectIdentical(const EdgePoint& a, const EdgePoint& b)
{
    EXPECT_EQ(bits(a.x()), bits(b.x()));
    EXPECT_EQ(bits(a.y()), bits(b.y()));
    EXPECT_EQ(bits(a.z()), bits(b.z()));
    EXPECT_EQ(bits(a.xS()), bits(b.xS()));
    EXPECT_EQ(bits(a.yS()), bits(b.yS()));
    EXPECT_EQ(bits(a.zS()), bits(b.zS()));
    EXPECT_EQ(bits(a.magnitude()), bits(b.magnitude()));
    EXPECT_EQ(bits(a.gradientX()), bits(b.gradientX()));
    EXPECT_EQ(bits(a.gradientY()), bits(b.gradientY()));
    EXPECT_EQ(bits(a.gradientZ()), bits(b.gradientZ()));
    EXPECT_EQ(a.flag(), b.flag());
    EXPECT_EQ(bits(a.theta()), bits(b.theta()));
    EXPECT_EQ(bits(a.t()), bits(b.t()));
    EXPECT_EQ(bits(a.alpha()), bits(b.alpha()));
}

std::string listed(ImageObject* extractor)
{
    std::ostringstream out;
    EdgePointLister lister;
    EXPECT_TRUE(lister.serialize(extractor, out));
    return out.str();
}

TEST(EdgePointStorage, CompactPointsEqualTheWideOnesBitForBit)
{
    for (const VolumeCase& vc : kVolumes) {
        SCOPED_TRACE(vc.name);
        auto volume = makeVolume(vc);
        // Both extractors read the same volume, so a difference between them can come only from
        // how the points are stored.
        CompactExtractor compact(volume.get());
        WideExtractor wide(volume.get());

        ASSERT_EQ(compact.sliceCount(), vc.depth);
        ASSERT_EQ(wide.sliceCount(), vc.depth);
        long long points = 0;
        for (int s = 0; s < vc.depth; ++s) {
            SCOPED_TRACE("slice " + std::to_string(s));
            // Without these two checks a slice that fell back to wide storage would be compared
            // with another wide one, and the test would pass without touching a record.
            EXPECT_TRUE(compact.store().isCompact(s));
            EXPECT_FALSE(wide.store().isCompact(s));
            ASSERT_EQ(compact.pointCount(s), wide.pointCount(s));
            ASSERT_GT(compact.pointCount(s), 20);
            points += compact.pointCount(s);

            // The values read without objects, and the objects of the lists.
            std::vector<EdgePoint> values;
            // The values are read before edgePoints asks for this slice's objects, so they cannot
            // come from objects this loop has already requested.
            compact.forEachPoint(s, [&values](const EdgePoint& p) { values.push_back(p); });
            const QList<EdgePoint*>& objects = compact.edgePoints(s);
            const QList<EdgePoint*>& reference = wide.edgePoints(s);
            ASSERT_EQ(values.size(), static_cast<size_t>(reference.size()));
            ASSERT_EQ(objects.size(), reference.size());
            // Points are compared index by index, so the order within a slice has to agree as well
            // as the values.
            for (int i = 0; i < reference.size(); ++i) {
                SCOPED_TRACE("point " + std::to_string(i));
                expectIdentical(values[static_cast<size_t>(i)], *reference[i]);
                expectIdentical(*objects[i], *reference[i]);
                // One wrong point can print up to 28 messages, so the test ends at the first point
                // that differs.
                if (::testing::Test::HasFailure())
                    return;
            }
        }
        EXPECT_EQ(bits(compact.extentX()), bits(wide.extentX()));
        EXPECT_EQ(bits(compact.extentY()), bits(wide.extentY()));
        EXPECT_EQ(bits(compact.extentZ()), bits(wide.extentZ()));

        // The exported table, byte for byte.
        const std::string text = listed(&compact);
        EXPECT_EQ(text, listed(&wide));
        // A lower bound on the text makes sure the two equal tables hold rows and not just header
        // lines.
        EXPECT_GT(text.size(), 40u * static_cast<size_t>(points));

        // 12 bytes a point and a few dozen a slice, against 44 and a pointer.
        EXPECT_LE(compact.storageBytes(), 12 * points + 128 * vc.depth + 256);
        EXPECT_GE(wide.storageBytes(), sizeof(EdgePoint) * points);
    }
}

TEST(EdgePointStorage, PositionQueriesAnswerAsOverTheWidePoints)
{
    for (const VolumeCase& vc : kVolumes) {
        SCOPED_TRACE(vc.name);
        auto volume = makeVolume(vc);
        CompactExtractor compact(volume.get());
        WideExtractor wide(volume.get());

        // Boxes of every size around random places and around points
        // themselves (exact bounds on a point's coordinates), plus boxes
        // without extent and with inverted bounds.
        std::mt19937 random(11);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        // 0 gives a box without extent, -1 inverted bounds, and 1e4 a box larger than any of the
        // volumes.
        const float tolerances[] = {0.0f, 0.01f, 0.5f, 1.0f, 2.5f, 7.0f, 1e4f, -1.0f};
        long long found = 0;
        for (int q = 0; q < 400; ++q) {
            // Tolerances scale with the mean in-plane spacing, so they mean about the same number
            // of pixels in each volume: at 0.3 and 0.7, a tolerance of 2.5 becomes 1.25. As 3 and
            // 8 share no factor, each tolerance meets both random places and places on points.
            const float tolerance = tolerances[q % 8] * (vc.sx + vc.sy) / 2;
            float x = unit(random) * vc.width * vc.sx;
            float y = unit(random) * vc.height * vc.sy;
            float z = unit(random) * vc.depth * vc.sz;
            if (q % 3 == 0) {
                // On a point: its coordinates bound the box exactly.
                const int s = q % vc.depth;
                const QList<EdgePoint*>& points = wide.edgePoints(s);
                ASSERT_FALSE(points.isEmpty());
                // Rounding can make the product equal to the list's size, and the remainder brings
                // such an index back to 0.
                const EdgePoint* p =
                    points[static_cast<int>(unit(random) * points.size()) % points.size()];
                // For odd q the point lies on the lower x bound of the box, for even q on the
                // upper one, so both ends are tested for being inclusive.
                x = p->x() + (q % 2 ? tolerance : -tolerance);
                y = p->y();
                z = p->z();
            }
            // The caller owns the returned list but not the points in it, so the unique_ptr frees
            // only the list.
            std::unique_ptr<QList<EdgePoint*>> a(compact.edgePointsNear(x, y, z, tolerance));
            std::unique_ptr<QList<EdgePoint*>> b(wide.edgePointsNear(x, y, z, tolerance));
            ASSERT_EQ(a->size(), b->size()) << x << ", " << y << ", " << z << " +- " << tolerance;
            for (int i = 0; i < a->size(); ++i)
                expectIdentical(*a->at(i), *b->at(i));
            found += a->size();

            // The same point is the same object every time, also in the list.
            std::unique_ptr<QList<EdgePoint*>> again(compact.edgePointsNear(x, y, z, tolerance));
            // The lists hold pointers, so this compares the identity of the objects and not their
            // values.
            EXPECT_EQ(*again, *a);
            if (!a->isEmpty()) {
                const int s = volume->sliceIndexAt(z);
                EXPECT_TRUE(compact.edgePoints(s).contains(a->first()));
            }
        }
        // More than one hit per query on average shows that the agreement above is not between
        // empty answers.
        EXPECT_GT(found, 400);
    }
}

// A store of one slice with the given points, each with or without the
// candidate it came from.
struct Stored {
    EdgePoint point;
    // When false, append gets a null pointer and the candidate field is ignored.
    bool withCandidate;
    EdgePointStore::Candidate candidate;
};

// z and the spacings are the same for each candidate, so a case differs from the plain one only in
// what it changes on purpose.
EdgePointStore::Candidate candidateAt(int column, int row, int gx, int gy, float rho)
{
    EdgePointStore::Candidate k;
    k.column = column;
    k.row = row;
    k.gradientX = gx;
    k.gradientY = gy;
    k.rho = rho;
    k.z = 1.5f;
    k.spacingX = 0.3f;
    k.spacingY = 0.7f;
    return k;
}

TEST(EdgePointStorage, PointsARecordCannotGiveBackKeepTheirSliceWide)
{
    const EdgePointStore::Candidate plain = candidateAt(5, 7, -100, 40, 0.25f);
    // 70000 exceeds even the unsigned 16-bit maximum of 65535, and the gradient of -40000 below
    // lies under the signed minimum of -32768.
    EdgePointStore::Candidate farColumn = candidateAt(70000, 7, -100, 40, 0.25f);
    EdgePointStore::Candidate steep = candidateAt(5, 7, -40000, 40, 0.25f);
    EdgePointStore::Candidate beyondPixel = candidateAt(5, 7, -100, 0, 0.75f);
    EdgePointStore::Candidate otherSlice = candidateAt(6, 7, -100, 40, 0.25f);
    otherSlice.z = 2.5f;
    // Its z is the same 1.5 as that of the plain candidate, so a differing z is not what forces
    // the slice wide.
    const EdgePoint moved(1.0f, 2.0f, 1.5f, 0.5f, -0.4f, 0.2f, 0.0f, 0.1f, -0.05f, 0.0f);

    struct Case {
        const char* name;
        std::vector<Stored> points;
        bool compact;
    };
    const Case cases[] = {
        {"all from their candidates",
         {{EdgePointStore::pointOf(plain), true, plain},
          {EdgePointStore::pointOf(candidateAt(6, 2, 3, -255, -0.5f)), true,
           candidateAt(6, 2, 3, -255, -0.5f)}},
         true},
        {"a point without candidate",
         {{EdgePointStore::pointOf(plain), true, plain}, {moved, false, plain}},
         false},
        {"a point that is not its candidate's", {{moved, true, plain}}, false},
        {"a column beyond 16 bits", {{EdgePointStore::pointOf(farColumn), true, farColumn}}, false},
        {"a gradient beyond 16 bits", {{EdgePointStore::pointOf(steep), true, steep}}, false},
        {"an offset beyond half a pixel",
         {{EdgePointStore::pointOf(beyondPixel), true, beyondPixel}}, false},
        {"a second point at another z",
         {{EdgePointStore::pointOf(plain), true, plain},
          {EdgePointStore::pointOf(otherSlice), true, otherSlice}},
         false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        EdgePointStore store;
        // Three slices are set up and only the middle one is filled, so that points leaking into a
        // neighbour would show in its count.
        store.reset(3);
        for (const Stored& p : tc.points)
            store.append(p.point, p.withCandidate ? &p.candidate : nullptr);
        // finish turns the points appended so far into slice 1. Until then append has not been
        // told which slice they belong to.
        store.finish(1);
        EXPECT_EQ(store.isCompact(1), tc.compact);
        // A slice without points counts as compact, even though finish was not called for it.
        EXPECT_TRUE(store.isCompact(0));
        ASSERT_EQ(store.count(1), static_cast<int>(tc.points.size()));
        EXPECT_EQ(store.count(0), 0);
        EXPECT_EQ(store.count(2), 0);
        for (int i = 0; i < store.count(1); ++i) {
            expectIdentical(store.point(1, i), tc.points[static_cast<size_t>(i)].point);
            expectIdentical(*store.object(1, i), tc.points[static_cast<size_t>(i)].point);
            // object and list must hand out the same pointer, because callers may compare points
            // by address.
            EXPECT_EQ(store.object(1, i), store.list(1)[i]);
        }
    }
}

TEST(EdgePointStorage, WideningKeepsValuesAndObjectsHandedOut)
{
    EdgePointStore store;
    store.reset(1);
    const EdgePointStore::Candidate k = candidateAt(5, 7, -100, 40, 0.25f);
    store.append(EdgePointStore::pointOf(k), &k);
    store.finish(0);
    ASSERT_TRUE(store.isCompact(0));
    // The object is requested while the slice is compact, and its value is copied so that it can
    // be checked after the slice has changed its storage.
    EdgePoint* before = store.object(0, 0);
    const EdgePoint value = *before;

    std::vector<EdgePoint>& wide = store.widen(0);
    EXPECT_FALSE(store.isCompact(0));
    ASSERT_EQ(wide.size(), 1u);
    expectIdentical(wide[0], value);
    expectIdentical(*before, value);  // still there
    EXPECT_EQ(store.list(0).size(), 1);
    // After widening, the list points straight into the returned vector. Those pointers hold only
    // as long as the vector does not reallocate, so adding points to it makes them invalid.
    EXPECT_EQ(store.list(0)[0], &wide[0]);
}

}  // namespace
