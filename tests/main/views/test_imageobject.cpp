// The root classes of the image object tree: kind codes, names and labels,
// the signature text of functional objects, and the base behaviour of the
// drawing, picking and slice-walk operations.
#include "views/GraphicsObject.h"
#include "views/GraphicsObjectRenderAdvisor.h"
#include "views/ImageObject.h"

#include <Common/Vector.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <vector>

namespace {

// One recorded call of draw(). The fields stand in the order of its parameters because the
// recorder fills them by position; swapping two floats here would silently mix up the bounds.
struct DrawCall
{
    GraphicsObjectRenderAdvisor* advisor;
    float xmin, xmax, ymin, ymax, zmin, zmax;
};

// A function with configurable axes that records what the base operations
// ask it to draw.
class FakeFunction : public FunctionalImageObject
{
public:
    QStringList axes;
    QString value;
    std::vector<DrawCall> draws;
    std::vector<Vector3f> points;

    int axisCount() const override { return axes.size(); }
    // The reference points into the axes list, so it holds only until a test changes that list,
    // and the index must be below axisCount().
    const QString& axisName(int axis) const override { return axes.at(axis); }
    const QString& valueName() const override { return value; }

    void draw(GraphicsObjectRenderAdvisor* advisor, float xmin, float xmax, float ymin,
              float ymax, float zmin, float zmax) override
    {
        draws.push_back({advisor, xmin, xmax, ymin, ymax, zmin, zmax});
    }
    using ImageObject::drawAtPoint;
    // The using declaration before this override keeps the base overloads visible. Without it this
    // name would hide the one taking a Vector4d, which the homogeneous point test calls on a
    // FakeFunction.
    void drawAtPoint(GraphicsObjectRenderAdvisor*, float x, float y, float z) override
    {
        points.push_back(Vector3f(x, y, z));
    }
};

const QString nbsp(QChar(0x00A0));
// Both separators carry a no-break space on each side. They are built from nbsp, which must stay
// defined before them, since globals of one source file are initialised in order of definition.
const QString times = nbsp + QChar(0x00D7) + nbsp;
const QString arrow = nbsp + QChar(0x2192) + nbsp;

TEST(ImageObjectTree, KindCodesOfTheRootClassesAreZero)
{
    GraphicsObject graphics;
    LabeledGraphicsObject labeled;
    ImageObject image;
    FakeFunction function;
    EXPECT_EQ(graphics.kind(), 0);
    EXPECT_EQ(labeled.kind(), 0);
    EXPECT_EQ(image.kind(), 0);
    EXPECT_EQ(image.imageKind(), 0);
    EXPECT_EQ(function.kind(), 0);
    EXPECT_EQ(function.imageKind(), 0);

    // The named codes are the numbers the layer model and the procedures test.
    EXPECT_EQ(GraphicsObjectKind::Generic, 0);
    EXPECT_EQ(GraphicsObjectKind::ImageVolume, 1);
    EXPECT_EQ(GraphicsObjectKind::Container, 2);
    EXPECT_EQ(GraphicsObjectKind::Contour, 3);
    EXPECT_EQ(GraphicsObjectKind::Fragment, 4);
    EXPECT_EQ(GraphicsObjectKind::Segment, 5);
    EXPECT_EQ(GraphicsObjectKind::Mesh, 8);
    // A second, separate numbering: 3 is Contour among the graphics kinds but TriMesh here, so a
    // value of kind() must not be tested against these codes, nor imageKind() against those above.
    EXPECT_EQ(ImageObjectKind::None, 0);
    EXPECT_EQ(ImageObjectKind::VolumeImage, 1);
    EXPECT_EQ(ImageObjectKind::SlicedContours, 2);
    EXPECT_EQ(ImageObjectKind::TriMesh, 3);
}

TEST(ImageObjectTree, NameIsTheDefaultNameOrTheLabel)
{
    GraphicsObject unlabeled;
    EXPECT_EQ(unlabeled.name(), QStringLiteral("some graphics object"));

    LabeledGraphicsObject empty;
    EXPECT_TRUE(empty.name().isEmpty()) << "a labelled object's name is its label, even empty";

    ImageObject image(QStringLiteral("knee"), nullptr);
    EXPECT_EQ(image.name(), QStringLiteral("knee"));
    image.setLabel(QStringLiteral("femur"));
    EXPECT_EQ(image.name(), QStringLiteral("femur"));
    image.label() += QStringLiteral(" left");  // the non-const label is the member itself
    // The cast selects the const overload of label(), which must see the text appended through the
    // non-const one.
    EXPECT_EQ(static_cast<const ImageObject&>(image).label(), QStringLiteral("femur left"));
    EXPECT_TRUE(image.filePath().isEmpty());
}

TEST(ImageObjectTree, SetLabelEmitsNothing)
{
    LabeledGraphicsObject object;
    int updates = 0;
    QObject::connect(&object, &GraphicsObject::updated, [&] { ++updates; });
    object.setLabel(QStringLiteral("new"));
    // A label change is silent, so code that needs listeners to react has to tell them itself.
    EXPECT_EQ(updates, 0);
}

TEST(ImageObjectTree, ParentGraphicsObjectIsTheGraphicsParentExceptForImageObjects)
{
    GraphicsObject graphicsParent;
    QObject plainParent;
    // The three children are created with new and never deleted here, because their QObject
    // parents on the stack delete them at the end of the test.
    auto* child = new GraphicsObject(&graphicsParent);
    auto* orphan = new GraphicsObject(&plainParent);
    auto* image = new ImageObject(QStringLiteral("image"), &graphicsParent);
    EXPECT_EQ(child->parentGraphicsObject(), &graphicsParent);
    // The parent exists but is a plain QObject, so there is no graphics parent to return.
    EXPECT_EQ(orphan->parentGraphicsObject(), nullptr);
    EXPECT_EQ(image->parentGraphicsObject(), nullptr) << "image objects are top level";
    // The QObject parent is still set, so ownership works as usual; only the graphics lookup
    // reports none.
    EXPECT_EQ(image->parent(), &graphicsParent);
}

TEST(ImageObjectTree, CopyIsAParentlessObjectWithTheSameLabel)
{
    GraphicsObject parent;
    // Declared after its parent, so it is destroyed first and leaves the parent's child list. In
    // the opposite order the parent would try to delete an object on the stack.
    LabeledGraphicsObject original(QStringLiteral("segment"), &parent);
    LabeledGraphicsObject copy(original);
    // The copy does not join the original's parent, so whoever makes a copy has to manage its
    // lifetime.
    EXPECT_EQ(copy.parent(), nullptr);
    EXPECT_EQ(copy.label(), QStringLiteral("segment"));
}

TEST(FunctionalImageObject, SignatureJoinsAxisLabelsAndValueLabel)
{
    struct Case
    {
        QStringList axes;
        QString value;
        QString expected;
    };
    // The times sign goes only between axes and the arrow is always present: three axes give two
    // times signs, one axis gives none, and no axes with an empty value leave the arrow alone.
    const Case cases[] = {
        {{"x", "y", "z"}, "range", "x" + times + "y" + times + "z" + arrow + "range"},
        {{"x", "y"}, "range", "x" + times + "y" + arrow + "range"},
        {{"x"}, "v", "x" + arrow + "v"},
        {{}, "range", arrow + "range"},
        {{}, "", arrow},
    };
    for (const Case& c : cases) {
        FakeFunction function;
        function.axes = c.axes;
        function.value = c.value;
        EXPECT_EQ(function.signature(), c.expected) << c.axes.join(",").toStdString();
        EXPECT_FALSE(function.signature().isNull());
    }
}

TEST(FunctionalImageObject, SignatureIsCachedUntilInvalidated)
{
    FakeFunction function;
    function.axes = QStringList{"x", "y"};
    function.value = "range";
    // A copy, not a reference: signature() returns a reference to the cached text, and a reference
    // kept here would change along with it.
    const QString first = function.signature();

    // Writing the members directly tells the base class nothing, so the old text for x and y is
    // still returned although the axis is now u.
    function.axes = QStringList{"u"};
    function.value = "w";
    EXPECT_EQ(function.signature(), first) << "the cached text stays until invalidated";
    EXPECT_EQ(&function.signature(), &function.signature()) << "a reference to the cache";

    // Needed after any change of names; only then does the next call build the text again, here
    // from u and w.
    function.invalidateSignature();
    EXPECT_EQ(function.signature(), "u" + arrow + "w");
}

TEST(FunctionalImageObject, LabelsAndUnitsDefaultToNamesAndArbitraryUnits)
{
    FakeFunction function;
    function.axes = QStringList{"x", "y"};
    function.value = "range";
    // FakeFunction overrides only the names, so the labels and units checked here come from the
    // base class.
    EXPECT_EQ(function.axisLabel(1), QStringLiteral("y"));
    EXPECT_EQ(function.valueLabel(), QStringLiteral("range"));
    EXPECT_EQ(function.axisUnit(0), QStringLiteral("a.u."));
    EXPECT_EQ(function.valueUnit(), QStringLiteral("a.u."));
}

TEST(ImageObjectDrawing, BaseDrawInPlaneDrawsOnlyAxialPlanesAtTheirZ)
{
    struct Case
    {
        float a, b, c, d;
        bool drawn;
        float z;
    };
    // The plane is ax + by + cz + d = 0, so with a and b zero it lies at z = -d / c: for c = 2 and
    // d = -25 that is 12.5. Even a tilt of 0.0001 is refused, and c = 0 must be refused as well,
    // since it gives no z.
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f, -12.5f, true, 12.5f},
        {0.0f, 0.0f, -1.0f, 12.5f, true, 12.5f},
        {0.0f, 0.0f, 2.0f, -25.0f, true, 12.5f},  // a normal that is not of unit length
        {0.0f, 0.0f, 1.0f, 0.0f, true, 0.0f},
        {0.001f, 0.0f, 1.0f, -12.5f, false, 0.0f},
        {0.0f, -0.0001f, 1.0f, -12.5f, false, 0.0f},
        {1.0f, 0.0f, 0.0f, -3.0f, false, 0.0f},
        {0.0f, 0.0f, 0.0f, 5.0f, false, 0.0f},  // no plane at all
    };
    GraphicsObjectRenderAdvisor advisor;
    for (const Case& c : cases) {
        FakeFunction object;
        Vector4f plane(c.a, c.b, c.c, c.d);
        EXPECT_EQ(object.drawInPlane(&advisor, plane), c.drawn) << c.a << " " << c.b << " " << c.c;
        if (!c.drawn) {
            EXPECT_TRUE(object.draws.empty());
            continue;
        }
        ASSERT_EQ(object.draws.size(), 1u);
        const DrawCall& call = object.draws[0];
        EXPECT_EQ(call.advisor, &advisor);
        // In x and y the plane is unbounded, written as the full float range. The lower end is
        // -FLT_MAX, not FLT_MIN, which is the smallest positive normal number.
        EXPECT_EQ(call.xmin, -FLT_MAX);
        EXPECT_EQ(call.xmax, FLT_MAX);
        EXPECT_EQ(call.ymin, -FLT_MAX);
        EXPECT_EQ(call.ymax, FLT_MAX);
        // Equal bounds in z ask for a slab of no thickness, exactly at the plane.
        EXPECT_EQ(call.zmin, c.z);
        EXPECT_EQ(call.zmax, c.z);

        // The double-precision plane reaches the same drawing.
        FakeFunction viaDouble;
        EXPECT_TRUE(viaDouble.drawInPlane(&advisor, Vector4d(c.a, c.b, c.c, c.d)));
        ASSERT_EQ(viaDouble.draws.size(), 1u);
        EXPECT_EQ(viaDouble.draws[0].zmin, c.z);
    }
}

TEST(ImageObjectDrawing, DrawAtHomogeneousPointDividesByW)
{
    FakeFunction object;
    // With w = 2 the point (2, 4, 6) becomes (1, 2, 3). The advisor may be null here because the
    // fake ignores it.
    object.drawAtPoint(nullptr, Vector4d(2.0, 4.0, 6.0, 2.0));
    object.drawAtPoint(nullptr, Vector4d(1.0, 2.0, 0.1, 3.0));
    ASSERT_EQ(object.points.size(), 2u);
    EXPECT_EQ(object.points[0][0], 1.0f);
    EXPECT_EQ(object.points[0][1], 2.0f);
    EXPECT_EQ(object.points[0][2], 3.0f);
    // Each quotient is taken in double precision and then rounded.
    EXPECT_EQ(object.points[1][0], static_cast<float>(1.0 / 3.0));
    EXPECT_EQ(object.points[1][1], static_cast<float>(2.0 / 3.0));
    EXPECT_EQ(object.points[1][2], static_cast<float>(0.1 / 3.0));
}

TEST(ImageObjectBase, BaseBehaviourHasNothingOfEachKind)
{
    ImageObject object;
    EXPECT_EQ(object.extentX(), 0.0f);
    EXPECT_EQ(object.extentY(), 0.0f);
    EXPECT_EQ(object.extentZ(), 0.0f);
    // Content is reported although all three extents are zero, so a zero extent must not be read
    // as an empty object.
    EXPECT_TRUE(object.hasContent());
    EXPECT_EQ(object.firstSlicePosition(), 0.0f);
    for (float z : {-3.5f, 0.0f, 7.25f}) {
        // With no slices to step to, both directions return the position they were given. A loop
        // that walks slices has to stop when the position no longer changes, or it would not end
        // on such an object.
        EXPECT_EQ(object.nextSlicePosition(z), z);
        EXPECT_EQ(object.previousSlicePosition(z), z);
    }
    EXPECT_EQ(object.granularity(), 1.0f);
    EXPECT_TRUE(object.sources().isEmpty());
    EXPECT_EQ(object.subObjectCount(), 0);
    EXPECT_TRUE(object.endPointsNear(Vector3f(1.0f, 2.0f, 3.0f), 5.0f).isEmpty());
    GraphicsObjectRenderAdvisor advisor;
    // The normal (0.5, 0.5, 0) is not along z, so the base class refuses the plane.
    EXPECT_FALSE(object.drawInPlane(&advisor, Vector4f(0.5f, 0.5f, 0.0f, 1.0f)));
}

TEST(ImageObjectBase, PickingListsAreNewEmptyListsOwnedByTheCaller)
{
    ImageObject object;
    // The unique_ptr deletes the list itself, not the objects its pointers refer to. Both results
    // are kept alive together, so the different addresses below prove two separate lists; one
    // shared list would be deleted twice.
    std::unique_ptr<QList<EdgePoint*>> edges1(object.edgePointsNear(0, 0, 0, 1));
    std::unique_ptr<QList<EdgePoint*>> edges2(object.edgePointsNear(0, 0, 0, 1));
    std::unique_ptr<QList<GraphicsObject*>> objects1(object.objectsNear(0, 0, 0, 1));
    std::unique_ptr<QList<GraphicsObject*>> objects2(object.objectsNear(0, 0, 0, 1));
    // Finding nothing gives an empty list, not a null pointer, so callers can use the result
    // directly but must still delete it.
    ASSERT_TRUE(edges1 && edges2 && objects1 && objects2);
    EXPECT_NE(edges1.get(), edges2.get());
    EXPECT_NE(objects1.get(), objects2.get());
    EXPECT_TRUE(edges1->isEmpty());
    EXPECT_TRUE(objects1->isEmpty());
}

} // namespace
