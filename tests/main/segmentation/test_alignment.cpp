// Rigid mesh alignment: a copy aligned to itself stays put, a known rigid
// motion of a lopsided icosahedron is undone, the fifty iterations show on
// the console and as update signals, the aligned copy announces itself once
// per alignment, empty fragments, deleted fragments, the label, the sources
// and what starts a new alignment.
#include "segmentation/MeshSearch.h"
#include "segmentation/TriMesh.h"
#include "segmentation/TriMeshAligner.h"
#include "segmentation/TriMeshDistanceMeasurer.h"

#include "meshfixtures.h"
#include "workerwait.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using VARO::BRep::TriFace;
using testutil::Faces;
using testutil::fragmentOf;

namespace {

typedef std::function<Vector3d(const Vector3d&)> Map;

// Face order and corner order are kept, so corner k of face i in the result belongs to corner k of
// face i in the input; largestVertexDistance relies on this. Each corner must hold a point, since
// it is dereferenced without a check.
Faces mapped(const Faces& faces, const Map& f)
{
    Faces out;
    for (const TriFace& x : faces) {
        Maybe<Vector4d> v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = Maybe<Vector4d>(f(x.vertex(k)->toVector3d()));
        out.append(TriFace(v[0], v[1], v[2]));
    }
    return out;
}

// The regular icosahedron, made lopsided: (x, y, z) -> (50 + 20x, 50 + 14y,
// 50 + 9z + 3xy), so that no rotation maps it onto itself.
Faces lopsidedIcosahedron(int levels = 0)
{
    // The input lies on the unit sphere, so x stays within 30 to 70, y within 36 to 64 and z
    // within 41 to 59. The point (0, 0, 1), for example, becomes (50, 50, 59). Level 0 has 20
    // faces and 12 vertices.
    return mapped(testutil::icosphere(levels, 1.0, {0, 0, 0}), [](const Vector3d& p) {
        return Vector3d(50 + 20 * p[0], 50 + 14 * p[1], 50 + 9 * p[2] + 3 * p[0] * p[1]);
    });
}

// Rotation by `degrees` about the axis (1, 2, 3)/sqrt(14) through (50, 50,
// 50), then the translation (1.0, -0.6, 0.4).
Vector3d knownMotion(const Vector3d& p, double degrees = 5.0)
{
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const double l = std::sqrt(14.0);
    const double u[3] = {1 / l, 2 / l, 3 / l};
    const double v[3] = {p[0] - 50, p[1] - 50, p[2] - 50};
    // Rodrigues' formula: with v the offset from the centre, d is the dot product u.v and x the
    // cross product u x v, and the rotated offset is v cos a + x sin a + u d (1 - cos a). The axis
    // must have length 1, hence the division by sqrt(14), or the result would be scaled. The
    // centre itself has v = 0 and only shifts, to (51, 49.4, 50.4).
    const double d = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    const double x[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double shift[3] = {1.0, -0.6, 0.4};
    double r[3];
    for (int i = 0; i < 3; ++i)
        r[i] = 50 + v[i] * c + x[i] * s + u[i] * d * (1 - c) + shift[i];
    return Vector3d(r[0], r[1], r[2]);
}

// Appends to whatever f already holds and hands the same pointer back, so that a fragment can be
// created and filled in one expression. Tests that want an aligner to notice the new faces
// announce them afterwards.
TriMeshFragment* fill(TriMeshFragment* f, const Faces& faces)
{
    for (const TriFace& x : faces)
        f->addFace(x);
    return f;
}

// Compares corner with corner by index, not with the nearest point, so a mesh in the right place
// but with its faces reordered still counts as far off.
double largestVertexDistance(const TriMeshFragment& a, const Faces& b)
{
    // A function that returns a value cannot use ASSERT, so differing counts are only recorded as
    // a failure here; the loop then stops at the shorter list and does not read past either.
    EXPECT_EQ(std::size_t(a.faceCount()), b.size());
    double largest = 0.0;
    for (int i = 0; i < a.faceCount() && std::size_t(i) < b.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            const Vector3d d = a.face(i).vertex(k)->toVector3d() - b[std::size_t(i)].vertex(k)->toVector3d();
            largest = std::max(largest, d.length());
        }
    return largest;
}

// Stricter than comparing with ==: all four homogeneous coordinates are compared as bytes, so the
// weight counts and 0.0 differs from -0.0.
bool sameBits(const TriMeshFragment& a, const TriMeshFragment& b)
{
    if (a.faceCount() != b.faceCount())
        return false;
    for (int i = 0; i < a.faceCount(); ++i)
        for (int k = 0; k < 3; ++k)
            if (std::memcmp(a.face(i).vertex(k)->data(), b.face(i).vertex(k)->data(), 4 * sizeof(double)))
                return false;
    return true;
}

// Compares the sixteen entries without tolerance, for tests where two runs must have done exactly
// the same arithmetic.
bool sameBits(const Matrix4d& a, const Matrix4d& b)
{
    return std::memcmp(a.data(), b.data(), sizeof(double) * 16) == 0;
}

// Standard output of f, split into lines.
QStringList consoleOf(const std::function<void()>& f)
{
    // GoogleTest allows one capture of standard output at a time, so f must not capture by itself
    // and calls must not be nested. Callers that ignore the result use this just to keep the
    // console quiet.
    testing::internal::CaptureStdout();
    f();
    const QString text = QString::fromStdString(testing::internal::GetCapturedStdout());
    // Empty parts are dropped because the newline after the last line would otherwise add an empty
    // string to the count.
    return text.split('\n', Qt::SkipEmptyParts);
}

// A number as the default stream formatting writes it.
std::string sixDigits(double x)
{
    // The default precision is six significant digits, so 1.2345678 becomes 1.23457. The text must
    // equal the aligner's output character by character.
    std::ostringstream s;
    s << x;
    return s.str();
}

// Counts a fragment's two update signals.
struct Announcements
{
    // updated has two overloads, hence one spy with each signature. Counting starts at
    // construction, so create this after any alignment that should not be counted.
    explicit Announcements(TriMeshFragment* f)
        : plain(f, SIGNAL(updated())), withSender(f, SIGNAL(updated(QObject*)))
    {
    }
    QSignalSpy plain, withSender;
};

// ---------------------------------------------------------------- geometry

TEST(MeshAlignment, CopyAlignedToItselfStaysWhereItIs)
{
    const Faces shape = lopsidedIcosahedron(1);
    const auto base = fragmentOf(shape, "base");
    const auto free = fragmentOf(shape, "free");

    // The first step from the identity: every point is its own partner.
    Matrix4d identity;
    identity.setIdentity();
    const Alignment::Step step =
        Alignment::iterate(base->faceSnapshot(), nullptr, Alignment::freePoints(free->faceSnapshot()), identity);
    ASSERT_TRUE(step.valid);
    // Corners shared by several faces are counted once per face: 80 faces give 240 pairs, though
    // the mesh has only 42 distinct vertices.
    EXPECT_EQ(step.pairs, 3 * int(shape.size()));
    EXPECT_NEAR(step.rms, 0.0, 1e-12);
    // The eigenvector is a quaternion with its scalar part first. q and -q describe the same
    // rotation, so the identity may come out as (1, 0, 0, 0) or (-1, 0, 0, 0) and only the
    // magnitude is checked.
    EXPECT_NEAR(std::fabs(step.eigenvector[0]), 1.0, 1e-12);
    for (int i = 1; i < 4; ++i)
        EXPECT_NEAR(step.eigenvector[i], 0.0, 1e-12) << i;
    EXPECT_NEAR(step.norm, 1.0, 1e-12);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(step.rotation[r][c], r == c ? 1.0 : 0.0, 1e-12) << r << c;
        // The tolerance is wider than for the rotation because the coordinates lie near 50: an
        // error of 1e-12 in one rotation entry already moves such a point by about 5e-11.
        EXPECT_NEAR(step.translation[r], 0.0, 1e-10) << r;
    }

    TriMeshAligner aligner(base.get(), free.get(), nullptr);
    ASSERT_NE(aligner.fragment(0), nullptr);
    // Constructing the aligner runs a whole alignment, so the output can be read without calling
    // realign first.
    EXPECT_LT(largestVertexDistance(*aligner.fragment(0), shape), 1e-10);
    // The output fragment carries the free fragment's label alone, while the aligner's own label
    // names both fragments.
    EXPECT_EQ(aligner.fragment(0)->LabeledGraphicsObject::label(), QString("free"));
}

// Every vertex with the homogeneous weight w (the same point).
Faces weighted(const Faces& faces, double w)
{
    Faces out;
    for (const TriFace& x : faces) {
        Maybe<Vector4d> v[3];
        for (int k = 0; k < 3; ++k) {
            // Taking the plain 3D point first means a weight already present is replaced and not
            // multiplied. With w = 2 the point (50, 50, 59) is stored as (100, 100, 118, 2).
            const Vector3d p = x.vertex(k)->toVector3d();
            v[k] = Maybe<Vector4d>(w * p[0], w * p[1], w * p[2], w);
        }
        out.append(TriFace(v[0], v[1], v[2]));
    }
    return out;
}

// The base gets weight w and the free fragment 1/w, so in the second round they are 2 and 0.5. A
// step that used the raw coordinates would see one mesh at double and the other at half its size,
// and the two errors would not cancel.
TEST(MeshAlignment, KnownRigidMotionIsUndone)
{
    const Faces target = lopsidedIcosahedron();
    const Faces moved = mapped(target, [](const Vector3d& p) { return knownMotion(p); });
    // Plain points, and points whose w is not 1. The closest points come back
    // with a w other than 1 either way: they must be dehomogenised.
    for (double w : {1.0, 2.0}) {
        SCOPED_TRACE(w);
        const auto base = fragmentOf(weighted(target, w), "base");
        const auto free = fragmentOf(weighted(moved, 1.0 / w), "free");
        // Makes sure there is something to undo; otherwise an aligner that merely copied its input
        // would pass. The translation alone is about 1.23 long.
        ASSERT_GT(largestVertexDistance(*free, target), 1.0);
        // Checks the premise of this test: the closest point to a spot just off the surface really
        // has a weight other than 1, so the alignment below cannot succeed by ignoring weights.
        const Maybe<Vector4d> foot =
            closestPointOnFragment(base->faceSnapshot(), Maybe<Vector4d>(knownMotion(Vector3d(50, 50, 60))));
        ASSERT_TRUE(foot.isValid());
        EXPECT_NE(foot[3], 1.0);

        TriMeshAligner aligner(base.get(), free.get(), nullptr);
        // Every output vertex returns onto its base vertex.
        EXPECT_LT(largestVertexDistance(*aligner.fragment(0), target), 1e-6);

        // The transform found is the inverse of the motion.
        for (const Vector3d& p : {Vector3d(0, 0, 0), Vector3d(50, 50, 50), Vector3d(80, 20, 65)}) {
            // transform() leads from the free fragment to the base, so applying it to a moved
            // point must give back the original. The probe (0, 0, 0) lies about 87 from the centre
            // of the motion, well outside the mesh, where a small error in the rotation shows more
            // strongly.
            const Vector4d back = aligner.transform() * Vector4d(knownMotion(p));
            EXPECT_LT((back.toVector3d() - p).length(), 1e-6);
        }
    }
}

// Demanding equal bits means both searches must choose the same partner even for ties, such as a
// point whose closest point lies on an edge shared by two faces. Each iteration starts from the
// previous transform, so one different choice would carry through to the result.
TEST(MeshAlignment, SearchTreeAndFaceByFaceScanAlignAlike)
{
    // Two different 320-face shapes, so that partners fall inside faces, on
    // edges and on corners.
    const Faces base = testutil::icosphere(2, 12.0, {30, 40, 50}, 0.8, 3);
    const Faces free = mapped(testutil::icosphere(2, 11.0, {30, 40, 50}, 0.8, 4),
                              [](const Vector3d& p) { return knownMotion(p, 8.0); });
    const Matrix4d fast = Alignment::align(base, free, 4, Alignment::Search::Accelerated);
    const Matrix4d slow = Alignment::align(base, free, 4, Alignment::Search::BruteForce);
    EXPECT_TRUE(sameBits(fast, slow));
    Matrix4d identity;
    identity.setIdentity();
    // Guards against a hollow pass in which neither search moved anything and both returned the
    // identity.
    EXPECT_FALSE(sameBits(fast, identity));
}

// ---------------------------------------------------------------- iterations

TEST(MeshAlignment, FiftyIterationsOnTheConsoleAndAsUpdates)
{
    const Faces target = lopsidedIcosahedron();
    const auto base = fragmentOf(target, "base");
    const auto free = fragmentOf(mapped(target, [](const Vector3d& p) { return knownMotion(p); }), "free");
    std::unique_ptr<TriMeshAligner> aligner;
    // The constructor already aligns once. Its output is swallowed here and the spies are created
    // afterwards, so everything counted below comes from the single call of realign.
    consoleOf([&] { aligner.reset(new TriMeshAligner(base.get(), free.get(), nullptr)); });
    TriMeshFragment* out = aligner->fragment(0);

    QSignalSpy updates(aligner.get(), SIGNAL(updated()));
    Announcements announced(out);
    const QStringList lines = consoleOf([&] { aligner->realign(); });

    // The aligner signals after each iteration, but its output fragment announces itself once per
    // alignment, so whoever depends on the fragment recomputes once and not fifty times.
    EXPECT_EQ(updates.count(), 50);
    EXPECT_EQ(announced.plain.count(), 1);
    EXPECT_EQ(announced.withSender.count(), 1);
    ASSERT_EQ(announced.withSender.count(), 1);
    // The overload with an argument must pass the output fragment itself, so that a receiver can
    // tell which object changed.
    EXPECT_EQ(announced.withSender.at(0).at(0).value<QObject*>(), out);

    // Three lines for each of the fifty iterations. This must be an ASSERT because the loop below
    // indexes up to lines[149].
    ASSERT_EQ(lines.size(), 150) << lines.join('\n').toStdString();
    // Each number adds two capture groups, the value and its optional exponent, so the n-th number
    // starts at group 2n - 1 and the norm, the fifth, is group 9. The pattern accepts 1e-07 but
    // neither nan nor inf.
    const QString number = "(-?[0-9.]+(e[-+][0-9]+)?)";
    const QRegularExpression eigen("^Eigenvector is " + number + "\t" + number + "\t" + number + "\t" + number +
                                   ", having 2-norm of " + number + "$");
    const QRegularExpression translation("^Translation is " + number + "\t" + number + "\t" + number + "$");
    for (int k = 0; k < 50; ++k) {
        const QString prefix = QString("Iteration #%1; rms distance of free to base fragment is ").arg(k);
        EXPECT_TRUE(lines[3 * k].startsWith(prefix)) << lines[3 * k].toStdString();
        const QRegularExpressionMatch e = eigen.match(lines[3 * k + 1]);
        EXPECT_TRUE(e.hasMatch()) << lines[3 * k + 1].toStdString();
        EXPECT_EQ(e.captured(9), QString("1")) << "the norm of a unit quaternion";
        EXPECT_TRUE(translation.match(lines[3 * k + 2]).hasMatch()) << lines[3 * k + 2].toStdString();
    }

    // The first rms is the distance of the unmoved free fragment: the error
    // before the update, with six significant digits.
    double squares = 0.0;
    const Faces baseFaces = base->faceSnapshot();
    for (const Vector3d& p : Alignment::freePoints(free->faceSnapshot())) {
        const Maybe<Vector4d> c = closestPointOnFragment(baseFaces, Maybe<Vector4d>(p));
        squares += std::pow((c.toVector3d() - p).length(), 2);
    }
    // The mean is taken over the 60 corners of the 20 faces, with shared corners repeated, just as
    // the aligner counts its pairs.
    const double rms0 = std::sqrt(squares / (3.0 * target.size()));
    EXPECT_EQ(lines[0].toStdString(),
              "Iteration #0; rms distance of free to base fragment is " + sixDigits(rms0));
    EXPECT_GT(rms0, 0.5);
    // The motion is undone: the last error is tiny, and the last step barely moves.
    const double rmsLast = lines[147].section(' ', -1).toDouble();
    EXPECT_LT(rmsLast, 1e-6);
    // Printed with six digits, a scalar part shows as 1 once it is within 5e-7 of it. That
    // corresponds to a half angle below about 0.001 radians, a rotation of roughly a tenth of a
    // degree. Either sign is accepted, as both mean the same rotation.
    EXPECT_TRUE(lines[148].startsWith("Eigenvector is 1\t") || lines[148].startsWith("Eigenvector is -1\t"))
        << lines[148].toStdString();
}

// Passes only if realign depends on the two source fragments and not on where the previous
// alignment ended.
TEST(MeshAlignment, RealignIsDeterministic)
{
    const Faces base = testutil::icosphere(1, 12.0, {30, 40, 50}, 0.8, 3);
    const Faces free = mapped(testutil::icosphere(1, 11.0, {30, 40, 50}, 0.8, 4),
                              [](const Vector3d& p) { return knownMotion(p, 8.0); });
    const auto b = fragmentOf(base, "base");
    const auto f = fragmentOf(free, "free");
    std::unique_ptr<TriMeshAligner> aligner;
    consoleOf([&] { aligner.reset(new TriMeshAligner(b.get(), f.get(), nullptr)); });
    // A real copy is needed: realign rewrites the same output fragment, so a kept pointer would
    // compare the new result with itself.
    const TriMeshFragment first(*aligner->fragment(0));
    const Matrix4d firstTransform = aligner->transform();
    consoleOf([&] { aligner->realign(); });
    EXPECT_TRUE(sameBits(first, *aligner->fragment(0)));
    EXPECT_TRUE(sameBits(firstTransform, aligner->transform()));
    // The output fragment is reused; a second alignment must not add another one beside it.
    EXPECT_EQ(aligner->subObjectCount(), 1);
}

// ---------------------------------------------------------------- empty fragments

TEST(MeshAlignment, FreeWithoutFacesGivesEmptyOutputOneUpdateNoLines)
{
    const auto base = fragmentOf(lopsidedIcosahedron(), "base");
    TriMeshFragment free;
    free.setLabel("free");
    std::unique_ptr<TriMeshAligner> aligner;
    QStringList lines = consoleOf([&] { aligner.reset(new TriMeshAligner(base.get(), &free, nullptr)); });
    EXPECT_TRUE(lines.isEmpty());
    // The output fragment exists even when there is nothing to align, so others can hold on to it
    // before the first faces arrive.
    ASSERT_NE(aligner->fragment(0), nullptr);
    EXPECT_EQ(aligner->fragment(0)->faceCount(), 0);

    // Emptied after holding an alignment.
    fill(&free, lopsidedIcosahedron());
    consoleOf([&] { free.announceRebuilt(); });
    ASSERT_EQ(aligner->fragment(0)->faceCount(), 20);
    free.clear();
    // The spies start after the filled alignment, so they see only the one that follows the
    // clearing. It runs no iterations and therefore signals once, not fifty times.
    QSignalSpy updates(aligner.get(), SIGNAL(updated()));
    Announcements announced(aligner->fragment(0));
    lines = consoleOf([&] { free.announceRebuilt(); });
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
    EXPECT_EQ(aligner->fragment(0)->faceCount(), 0);
    EXPECT_EQ(updates.count(), 1);
    EXPECT_EQ(announced.plain.count(), 1);
    EXPECT_EQ(announced.withSender.count(), 1);
}

TEST(MeshAlignment, BaseWithoutFacesLeavesAnUnmovedCopyAndSaysWhy)
{
    TriMeshFragment base;
    base.setLabel("bone");
    const Faces shape = lopsidedIcosahedron();
    const auto free = fragmentOf(shape, "surface");
    std::unique_ptr<TriMeshAligner> aligner;
    consoleOf([&] { aligner.reset(new TriMeshAligner(&base, free.get(), nullptr)); });

    QSignalSpy updates(aligner.get(), SIGNAL(updated()));
    Announcements announced(aligner->fragment(0));
    const QStringList lines = consoleOf([&] { aligner->realign(); });
    // One explanatory line takes the place of the 150 lines of a full run.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("no faces")) << lines[0].toStdString();
    // Equal bits, not just close points: without a base the faces must come through with their
    // coordinates and weights untouched.
    EXPECT_TRUE(sameBits(*aligner->fragment(0), *free));
    Matrix4d identity;
    identity.setIdentity();
    EXPECT_TRUE(sameBits(aligner->transform(), identity));
    EXPECT_EQ(updates.count(), 1);
    EXPECT_EQ(announced.withSender.count(), 1);
}

// ---------------------------------------------------------------- label, sources, triggers

TEST(MeshAlignment, LabelSourcesAndWhatStartsAnAlignment)
{
    TriMeshObject scan1, scan2;
    TriMeshFragment* base = fill(scan1.createFragment("tibia 2019"), lopsidedIcosahedron());
    TriMeshFragment* free = fill(scan2.createFragment("tibia 2021"), lopsidedIcosahedron());
    TriMeshFragment* sibling = fill(scan2.createFragment("femur 2021"), lopsidedIcosahedron());

    std::unique_ptr<TriMeshAligner> aligner;
    consoleOf([&] { aligner.reset(new TriMeshAligner(base, free, nullptr)); });
    // The free fragment is named first in the label, whereas sources() lists the owner of the base
    // first.
    EXPECT_EQ(aligner->label(), QString("tibia 2021 aligned to tibia 2019"));
    EXPECT_EQ(aligner->sources(), (QList<ImageObject*>{&scan1, &scan2}));

    QSignalSpy updates(aligner.get(), SIGNAL(updated()));
    consoleOf([&] {
        base->announceRebuilt();                  // the base: no new alignment
        emit free->GraphicsObject::updated();      // the free fragment's plain signal: none either
    });
    EXPECT_EQ(updates.count(), 0);
    consoleOf([&] { emit free->updated(free); });
    // Of the signals tried here, only the free fragment's overload with a sender starts an
    // alignment, and it brings the full fifty updates.
    EXPECT_EQ(updates.count(), 50);

    // Same owner: listed once. A free label holding "%2" stays as it is.
    sibling->setLabel("femur %2");
    std::unique_ptr<TriMeshAligner> within;
    consoleOf([&] { within.reset(new TriMeshAligner(free, sibling, nullptr)); });
    EXPECT_EQ(within->sources(), QList<ImageObject*>{&scan2});
    // Filling the label with two successive arg() calls would go wrong here: the first gives
    // "femur %2 aligned to %2", and the second would then replace both markers with the base
    // label. Both labels have to be inserted in one step.
    EXPECT_EQ(within->label(), QString("femur %2 aligned to tibia 2021"));

    // Fragments without owner give no sources.
    const auto loose = fragmentOf(lopsidedIcosahedron(), "loose");
    std::unique_ptr<TriMeshAligner> ownerless;
    // The same fragment may serve as base and free at once.
    consoleOf([&] { ownerless.reset(new TriMeshAligner(loose.get(), loose.get(), nullptr)); });
    EXPECT_TRUE(ownerless->sources().isEmpty());
}

TEST(MeshAlignment, DeletedFragmentClearsTheOutputAndStopsComputing)
{
    for (bool deleteBase : {true, false}) {
        SCOPED_TRACE(deleteBase ? "base deleted" : "free deleted");
        TriMeshObject scan;
        TriMeshFragment* base = fill(scan.createFragment("base"), lopsidedIcosahedron());
        TriMeshFragment* free =
            fill(scan.createFragment("free"),
                 mapped(lopsidedIcosahedron(), [](const Vector3d& p) { return knownMotion(p); }));
        std::unique_ptr<TriMeshAligner> aligner;
        consoleOf([&] { aligner.reset(new TriMeshAligner(base, free, nullptr)); });
        // The output belongs to the aligner and not to either source, so this pointer stays usable
        // after a source is deleted.
        TriMeshFragment* out = aligner->fragment(0);
        ASSERT_EQ(out->faceCount(), 20);

        Announcements announced(out);
        delete (deleteBase ? base : free);
        EXPECT_EQ(out->faceCount(), 0);
        // The clearing is announced once, so that dependents drop the old faces too.
        EXPECT_EQ(announced.withSender.count(), 1);
        // The accessor for the deleted fragment must return null and not a dangling pointer. The
        // owner is still listed as a source through the fragment that is left.
        EXPECT_EQ(deleteBase ? aligner->base() : aligner->freeFragment(), nullptr);
        EXPECT_EQ(aligner->sources(), QList<ImageObject*>{&scan});

        QSignalSpy updates(aligner.get(), SIGNAL(updated()));
        // With the base gone, the surviving free fragment still sends the signal that normally
        // starts an alignment, so the aligner itself has to refuse. Calling realign directly must
        // be just as quiet.
        TriMeshFragment* left = deleteBase ? free : base;
        const QStringList lines = consoleOf([&] {
            aligner->realign();
            left->announceRebuilt();
        });
        EXPECT_TRUE(lines.isEmpty());
        EXPECT_EQ(updates.count(), 0);
        EXPECT_EQ(out->faceCount(), 0);
    }

    // The aligner going first leaves the fragments free to change and go.
    TriMeshObject scan;
    TriMeshFragment* base = fill(scan.createFragment("base"), lopsidedIcosahedron());
    TriMeshFragment* free = fill(scan.createFragment("free"), lopsidedIcosahedron());
    // The aligner lives only inside the lambda, so its destructor has run before the free fragment
    // announces a change below.
    consoleOf([&] { TriMeshAligner aligner(base, free, nullptr); });
    free->announceRebuilt();
    delete free;
}

// ---------------------------------------------------------------- the aligned copy announces itself

TEST(MeshAlignment, MeasurerOnTheAlignedCopyLearnsThatItMoved)
{
    // A measurer built on the output, as the main window builds one: the
    // free fragment starts empty, then gets faces; the measurer must see the
    // aligned copy that results.
    const Faces shape = lopsidedIcosahedron();
    const auto base = fragmentOf(shape, "base");
    TriMeshFragment free;
    free.setLabel("free");
    std::unique_ptr<TriMeshAligner> aligner;
    consoleOf([&] { aligner.reset(new TriMeshAligner(base.get(), &free, nullptr)); });
    TriMeshDistanceMeasurer measurer(aligner->fragment(0), base.get(), Thickness::Minimal, QString(), nullptr);
    // The measurer works in the background, so its samples may be read only after it has settled.
    ASSERT_TRUE(testutil::waitSettled(measurer));
    EXPECT_FALSE(measurer.sampleIterator().hasNext());

    fill(&free, mapped(shape, [](const Vector3d& p) { return knownMotion(p); }));
    testing::internal::CaptureStdout();
    free.announceRebuilt();
    ASSERT_TRUE(testutil::waitSettled(measurer));
    testing::internal::GetCapturedStdout();
    int samples = 0;
    // The statistics share the map with the samples under keys with x = y = 0. No vertex can be
    // mistaken for one, since the mesh has x of 30 or more.
    for (QMapIterator<Vector3d, double> it = measurer.sampleIterator(); it.hasNext();) {
        it.next();
        if (it.key()[0] == 0.0 && it.key()[1] == 0.0)
            continue;  // the statistics
        ++samples;
        EXPECT_LT(it.value(), 1e-6);
    }
    // The 20 faces have 60 corners but only 12 distinct vertices, and each vertex is sampled once.
    EXPECT_EQ(samples, 12);
}

} // namespace
