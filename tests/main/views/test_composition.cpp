// Layers of a slice view (GraphicsPod) and their model (ImageComposition):
// channel layers and colours, the palette, the advice chain, drawing through
// a layer, the setters' signals, the queries over all layers, the edited
// fragment, and layers whose object was closed.
#include "segmentation/EdgePoint.h"
#include "views/GraphicsPod.h"
#include "views/ImageComposition.h"
#include "segmentation/SlicedContours.h"
#include "views/VaroImageObject.h"

#include "drawingsupport.h"
#include "recordingobject.h"
#include "glcanvas.h"

#include <Common/ImageBase.h>
#include <Common/Vector.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <memory>
#include <vector>

namespace {

using testutil::RecordingAdvisor;

using FakeObject = testutil::RecordingImageObject;

// Builds a volume of w by h by d voxels with one layer of the view to come for each channel. The
// spacing s is the same along every axis, and the caller owns the object returned.
VaroImageObject* makeVolume(int channels, int w = 4, int h = 4, int d = 2, float s = 1.0f)
{
    auto* image = new VARO::ImageBase<unsigned char>();
    image->init(w, h, d, 1, channels);
    image->setSpacing(s, s, s, 1.0f);
    image->computeMinMax();
    return new VaroImageObject(image, "v.mhd", nullptr);
}

QColor rgba(int r, int g, int b) { return QColor(r, g, b, 255); }

// ---------------------------------------------------------------- layers

TEST(GraphicsPod, ChannelLayersAreColouredAndRelayOneUpdate)
{
    struct Case
    {
        int channels;
        std::vector<QColor> colours;
    };
    // A single channel is white. Several take red, green and blue in order, and a fourth is black.
    const Case cases[] = {
        {1, {rgba(255, 255, 255)}},
        {3, {rgba(255, 0, 0), rgba(0, 255, 0), rgba(0, 0, 255)}},
        {4, {rgba(255, 0, 0), rgba(0, 255, 0), rgba(0, 0, 255), rgba(0, 0, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        std::unique_ptr<VaroImageObject> volume(makeVolume(c.channels));
        ImageComposition composition(nullptr);
        // The spies are in place before the object is added, since both signals are sent during
        // that call.
        QSignalSpy added(&composition, SIGNAL(imageAdded()));
        QSignalSpy layout(&composition, SIGNAL(layoutChanged()));
        ASSERT_TRUE(composition.addImageObject(volume.get()));
        // imageAdded comes once for each channel, layoutChanged once for the object: with four
        // channels the counts are 4 and 1.
        EXPECT_EQ(added.count(), c.channels);
        EXPECT_EQ(layout.count(), 1);
        ASSERT_EQ(composition.podCount(), c.channels);
        // A spy cannot be copied or moved, so the vector holds pointers to them.
        std::vector<std::unique_ptr<QSignalSpy>> podSpies;
        for (int i = 0; i < c.channels; ++i) {
            GraphicsPod* pod = composition.pod(i);
            EXPECT_EQ(pod->component(), i);
            EXPECT_EQ(pod->object(), volume.get());
            ASSERT_EQ(pod->colors().size(), 1);
            EXPECT_EQ(pod->color(), c.colours[i]);
            podSpies.push_back(std::make_unique<QSignalSpy>(pod, SIGNAL(updated())));
        }
        QSignalSpy updated(&composition, SIGNAL(updated()));
        // One change of the volume reaches each of its layers, yet the composition passes on a
        // single update. With four channels that is four layer signals and one from the
        // composition, which spares the view repeated redraws.
        volume->setIntensityRange(0, 10);
        EXPECT_EQ(updated.count(), 1);
        for (auto& spy : podSpies)
            EXPECT_EQ(spy->count(), 1);
    }

    ImageComposition composition(nullptr);
    QSignalSpy added(&composition, SIGNAL(imageAdded()));
    QSignalSpy layout(&composition, SIGNAL(layoutChanged()));
    // A null object is refused before anything is announced or added.
    EXPECT_FALSE(composition.addImageObject(nullptr));
    EXPECT_EQ(composition.podCount(), 0);
    EXPECT_EQ(added.count() + layout.count(), 0);
    // An index outside the layers gives null, so callers may probe without checking the count
    // first.
    EXPECT_EQ(composition.pod(0), nullptr);
    EXPECT_EQ(composition.pod(-1), nullptr);
}

TEST(GraphicsPod, WholeObjectLayersForOtherObjectsAndVolumesWithoutImage)
{
    ImageComposition composition(nullptr);
    FakeObject fake;
    SlicedContoursObject contours;
    VaroImageObject noImage;  // a volume object without an image
    QSignalSpy added(&composition, SIGNAL(imageAdded()));
    QSignalSpy updated(&composition, SIGNAL(updated()));
    // The three pointers have different types, so the list has to name their common base.
    for (ImageObject* o : std::vector<ImageObject*>{&fake, &contours, &noImage})
        ASSERT_TRUE(composition.addImageObject(o));
    EXPECT_EQ(added.count(), 3);
    ASSERT_EQ(composition.podCount(), 3);
    // A component of -1 marks a layer that shows its whole object and not one channel.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(composition.pod(i)->component(), -1);
    EXPECT_TRUE(composition.pod(0)->colors().isEmpty());
    EXPECT_TRUE(composition.pod(1)->colors().isEmpty());
    EXPECT_EQ(composition.pod(2)->color(), rgba(255, 255, 255)) << "a volume image is white";
    emit noImage.updated();
    emit fake.updated();
    // Two signals from two objects: with one layer per object, each is passed on once.
    EXPECT_EQ(updated.count(), 2);
}

TEST(GraphicsPod, PaletteIsMadeOnDemandAndNeverReplaces)
{
    SlicedContoursObject contours;
    GraphicsPod pod(&contours, nullptr);
    ASSERT_TRUE(pod.colors().isEmpty());
    // Asking for colour 4 fills the list up to that index, so five entries exist afterwards.
    EXPECT_EQ(pod.color(4), rgba(233, 245, 71));
    ASSERT_EQ(pod.colors().size(), 5);
    // The values follow a rule: entry i is 149, 49, 219 times i + 1, each modulo 256. For i = 1
    // that is 298, 98, 438, which gives 42, 98, 182.
    const QColor expected[] = {rgba(149, 49, 219), rgba(42, 98, 182), rgba(191, 147, 145),
                               rgba(84, 196, 108), rgba(233, 245, 71)};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(pod.colors()[i], expected[i]) << i;
    // An index the list already holds is read without adding to it.
    EXPECT_EQ(pod.color(1), rgba(42, 98, 182));
    EXPECT_EQ(pod.colors().size(), 5);
    EXPECT_EQ(pod.color(5), rgba(126, 38, 34));

    // A negative index gives an invalid colour and leaves the list at the six entries that colour
    // 5 brought it to.
    EXPECT_FALSE(pod.color(-1).isValid());
    EXPECT_EQ(pod.colors().size(), 6);

    // Existing entries stay: white of a volume, an edited colour.
    std::unique_ptr<VaroImageObject> volume(makeVolume(1));
    GraphicsPod white(volume.get(), nullptr);
    // colors() hands out the list itself, so this changes the layer's colour 0 directly.
    white.colors()[0] = QColor(1, 2, 3);
    // Entries 1 and 2 are added here from the palette, each by its index, and the edited entry 0
    // is not touched.
    EXPECT_EQ(white.color(2), rgba(191, 147, 145));
    EXPECT_EQ(white.color(0), QColor(1, 2, 3));

    // setColor on an empty list makes colour 0.
    FakeObject fake;
    GraphicsPod empty(&fake, nullptr);
    empty.setColor(QColor(9, 8, 7));
    ASSERT_EQ(empty.colors().size(), 1);
    EXPECT_EQ(empty.color(), QColor(9, 8, 7));
}

// ---------------------------------------------------------------- advice

TEST(GraphicsPod, AdviceFirstMatchWins)
{
    std::unique_ptr<VaroImageObject> volume(makeVolume(3));
    FakeObject fake, other;
    // Fixed to channel 2, and it answers the channel question with that number for whatever object
    // asks.
    GraphicsPod channel(volume.get(), 2, nullptr);
    GraphicsPod whole(&fake, nullptr);
    whole.setColor(QColor(10, 20, 30, 40));
    // Answers Dashed with 5 and gives 0x77 for what it has no answer to, so a value passed through
    // from it can be told from a plain 0.
    RecordingAdvisor outer(0x77u);
    outer.answer(RenderAdviceProperty::Dashed, 5);

    // In these tables property 0 is the channel, 1 the display mode, 2 the colour and 5 dashed.
    struct Case
    {
        const char* what;
        GraphicsPod* pod;
        GraphicsObject* asking;
        int property, part;
        bool duringDraw;
        bool has;
        unsigned int value;
    };
    // The packed value includes the alpha of 40, so an answer that lost it would not match.
    const unsigned int fakeColour = QColor(10, 20, 30, 40).rgba();
    // The pod's own answer comes first, then that of the advisor given to the running draw.
    // Outside a draw there is no such advisor, and an unanswered question gives false and 0.
    const Case cases[] = {
        {"channel for any object", &channel, &other, 0, 0, false, true, 2},
        {"channel for its own", &channel, volume.get(), 0, 0, false, true, 2},
        {"own colour", &whole, &fake, 2, 0, false, true, fakeColour},
        {"own end-point colour", &whole, &fake, 2, 8, false, true, fakeColour},
        {"channel of a whole-object pod outside a draw", &whole, &fake, 0, 0, false, false, 0},
        {"other object's colour outside a draw", &whole, &other, 2, 0, false, false, 0},
        {"dashed outside a draw", &whole, &fake, 5, 0, false, false, 0},
        {"dashed during a draw", &whole, &fake, 5, 0, true, true, 5},
        {"unanswered during a draw", &whole, &other, 2, 0, true, false, 0x77u},
    };
    // Drawing sets the current OpenGL colour, which needs a current context even though no pixels
    // are checked.
    testutil::GlCanvas canvas(4, 4);
    ASSERT_TRUE(canvas.isValid());
    ASSERT_TRUE(canvas.makeCurrent());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool has = false;
        unsigned int value = 0;
        // The same question serves both situations: called directly, or from within the object's
        // draw, when the pod knows the outer advisor.
        auto ask = [&](GraphicsObjectRenderAdvisor*) {
            has = c.pod->hasAdvice(c.asking, c.property, c.part);
            value = c.pod->advice(c.asking, c.property, c.part);
        };
        if (c.duringDraw) {
            // The fake object calls this hook while it is being drawn, which is the time when the
            // pod passes questions on.
            fake.during = ask;
            c.pod->draw(&outer, 0, 0, 0, 0, 0, 0);
            // The hook refers to variables of this round of the loop, so it must not outlive it.
            fake.during = nullptr;
        } else {
            ask(nullptr);
        }
        EXPECT_EQ(has, c.has);
        EXPECT_EQ(value, c.value);
    }
}

TEST(ImageComposition, AdviceForContoursAndVolumes)
{
    SlicedContoursObject contours;
    // Contours come before fragments in the palette. With two contours, contour 1 has colour 1,
    // fragment 0 has colour 2 + 0 and fragment 2 has colour 2 + 2 = 4.
    contours.newContour("c0");
    SlicedContour* c1 = contours.newContour("c1");
    SlicedContoursFragment* f0 = contours.newFragment("f0");
    contours.newFragment("f1");
    SlicedContoursFragment* f2 = contours.newFragment("f2");
    auto* stray = new SlicedContoursFragment(&contours);  // a child, not one of its fragments
    std::unique_ptr<VaroImageObject> volume(makeVolume(3));
    std::unique_ptr<VaroImageObject> unshown(makeVolume(1));
    SlicedContoursObject unshownContours;
    SlicedContoursFragment* unshownFragment = unshownContours.newFragment("u");

    ImageComposition composition(nullptr);
    composition.addImageObject(&contours);
    composition.addImageObject(volume.get());
    // Layer 0 holds the contours, so layer 1 is the volume's first channel. Questions about the
    // volume are answered from that layer: channel 0 and this colour.
    composition.pod(1)->setColor(QColor(1, 2, 3, 4));

    struct Case
    {
        const char* what;
        GraphicsObject* object;
        int property;
        bool has;
        unsigned int value;
    };
    const Case cases[] = {
        {"contour 1", c1, 2, true, rgba(42, 98, 182).rgba()},
        {"fragment 0", f0, 2, true, rgba(191, 147, 145).rgba()},
        {"fragment 2", f2, 2, true, rgba(233, 245, 71).rgba()},
        {"fragment outside the list", stray, 2, false, 0},
        {"fragment of an unshown object", unshownFragment, 2, false, 0},
        {"volume display mode", volume.get(), 1, true, 1},
        {"volume colour", volume.get(), 2, true, QColor(1, 2, 3, 4).rgba()},
        {"volume channel", volume.get(), 0, true, 0},
        {"volume dashed", volume.get(), 5, false, 0},
        {"unshown volume colour", unshown.get(), 2, false, 0},
        {"unshown volume channel", unshown.get(), 0, false, 0},
        {"contours object colour", &contours, 2, false, 0},
        {"null", nullptr, 2, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The two calls must agree: where there is no advice, the value is 0.
        EXPECT_EQ(composition.hasAdvice(c.object, c.property, 0), c.has);
        EXPECT_EQ(composition.advice(c.object, c.property, 0), c.value);
    }
}

// ---------------------------------------------------------------- drawing

TEST(GraphicsPod, DrawsThroughItselfWithItsColourAndHandsArgumentsOn)
{
    testutil::GlCanvas canvas(4, 4);
    ASSERT_TRUE(canvas.isValid());
    ASSERT_TRUE(canvas.makeCurrent());
    FakeObject fake;
    GraphicsPod pod(&fake, nullptr);
    // The blue of 51 is chosen for 51 / 255 = 0.2, a value that neither full nor empty channels
    // could produce by accident.
    pod.setColor(QColor(255, 0, 51, 255));
    RecordingAdvisor outer;

    // Unlike the pod's colour in all four parts, so the recorded colour can only come from the pod
    // having set it.
    glColor4f(0.5f, 0.5f, 0.5f, 0.5f);
    // Every argument is different, so two of them swapped on the way would show.
    pod.draw(&outer, 1, 2, 3, 4, 5, 6);
    pod.drawAtPoint(&outer, 7, 8, 9);
    pod.drawInPlane(&outer, Vector4f(0.25f, 0.5f, 0.75f, -2.0f));
    pod.draw3D(&outer);
    ASSERT_EQ(fake.drawn.size(), 4u);
    const std::vector<std::vector<float>> args = {
        {1, 2, 3, 4, 5, 6}, {7, 8, 9}, {0.25f, 0.5f, 0.75f, -2.0f}, {}};
    const char* ops[] = {"draw", "drawAtPoint", "drawInPlane", "draw3D"};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(ops[i]);
        EXPECT_STREQ(fake.drawn[i].op, ops[i]);
        // The object is given the pod as its advisor, not the outer one; its questions reach the
        // outer one through the pod.
        EXPECT_EQ(fake.drawn[i].advisor, &pod);
        EXPECT_EQ(fake.drawn[i].args, args[i]);
        EXPECT_FLOAT_EQ(fake.drawn[i].colour[0], 1.0f);
        EXPECT_FLOAT_EQ(fake.drawn[i].colour[1], 0.0f);
        EXPECT_FLOAT_EQ(fake.drawn[i].colour[2], 0.2f);
        EXPECT_FLOAT_EQ(fake.drawn[i].colour[3], 1.0f);
    }
    // The outer advisor is held for the length of a draw and forgotten afterwards.
    EXPECT_EQ(pod.currentAdvisor(), nullptr);

    // Nested draws through one pod restore the outer advisor.
    RecordingAdvisor inner;
    std::vector<GraphicsObjectRenderAdvisor*> seen;
    fake.during = [&](GraphicsObjectRenderAdvisor*) {
        seen.push_back(pod.currentAdvisor());
        // The inner draw calls this hook again, and by then two entries are recorded, so the
        // recursion stops after one level. The third entry is taken once the inner draw has
        // returned.
        if (seen.size() == 1) {
            pod.draw3D(&inner);
            seen.push_back(pod.currentAdvisor());
        }
    };
    pod.draw3D(&outer);
    fake.during = nullptr;
    EXPECT_EQ(seen, (std::vector<GraphicsObjectRenderAdvisor*>{&outer, &inner, &outer}));
    EXPECT_EQ(pod.currentAdvisor(), nullptr);

    // A null advisor: only the pod's own answers.
    bool dashed = true, own = false;
    fake.during = [&](GraphicsObjectRenderAdvisor* a) {
        dashed = a->hasAdvice(&fake, RenderAdviceProperty::Dashed, 0);
        own = a->hasAdvice(&fake, RenderAdviceProperty::Color, 0);
    };
    pod.draw(nullptr, 0, 0, 0, 0, 0, 0);
    fake.during = nullptr;
    EXPECT_FALSE(dashed);
    EXPECT_TRUE(own);

    // Hidden: nothing drawn, the colour untouched.
    fake.drawn.clear();
    pod.setDisplayed(false);
    // A known colour that differs from the pod's, to be found unchanged after the four calls.
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    pod.draw(&outer, 0, 0, 0, 0, 0, 0);
    pod.drawAtPoint(&outer, 0, 0, 0);
    pod.drawInPlane(&outer, Vector4f(0, 0, 1, 0));
    pod.draw3D(&outer);
    EXPECT_TRUE(fake.drawn.empty());
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 0.25f);
    EXPECT_FLOAT_EQ(colour[2], 0.75f);
}

TEST(GraphicsPod, EverySetterEmitsOnceAndTheCompositionFollows)
{
    FakeObject fake;
    ImageComposition composition(nullptr);
    composition.addImageObject(&fake);
    GraphicsPod* pod = composition.pod(0);
    QSignalSpy changed(pod, SIGNAL(configurationChanged()));
    QSignalSpy updated(&composition, SIGNAL(updated()));
    // Each setter is called twice, the colour with the same value both times: a setter signals on
    // every call, whether or not the value changes.
    const std::vector<std::function<void()>> setters = {
        [&] { pod->setDisplayed(true); },      [&] { pod->setDisplayed(false); },
        [&] { pod->setDisplayScope(3); },      [&] { pod->setDisplayScope(42); },
        [&] { pod->setInputFilter(0); },       [&] { pod->setInputFilter(1); },
        [&] { pod->setColor(QColor(1, 1, 1)); }, [&] { pod->setColor(QColor(1, 1, 1)); },
    };
    int n = 0;
    for (const auto& set : setters) {
        set();
        ++n;
        // Compared after every call and not just at the end, so one setter signalling twice cannot
        // make up for another that stays silent.
        EXPECT_EQ(changed.count(), n);
        EXPECT_EQ(updated.count(), n);
    }
    EXPECT_EQ(pod->displayScope(), 42);
    EXPECT_EQ(pod->inputFilter(), 1);
    EXPECT_FALSE(pod->isDisplayed());
    // Writing through the list bypasses the setters and announces nothing, so a view is not told
    // to redraw.
    pod->colors()[0] = QColor(2, 2, 2);
    pod->colors().append(QColor(3, 3, 3));
    EXPECT_EQ(changed.count(), n);
    EXPECT_EQ(updated.count(), n);
}

// ---------------------------------------------------------------- queries

TEST(ImageComposition, SliceWalkGranularityAndExtents)
{
    ImageComposition empty(nullptr);
    // With no layers, the queries give neutral values: a tolerance of 1, extents of 0, and the
    // position that was passed in.
    EXPECT_EQ(empty.granularity(), 1.0f);
    EXPECT_EQ(empty.analyzedGranularity(), 1.0f);
    EXPECT_EQ(empty.analyzedObject(), nullptr);
    EXPECT_EQ(empty.extentX(), 0.0f);
    EXPECT_EQ(empty.extentY(), 0.0f);
    EXPECT_EQ(empty.extentZ(), 0.0f);
    EXPECT_EQ(empty.nextSlicePosition(2.5f), 2.5f);
    // The list is allocated for the caller, who has to delete it even when it is empty. The points
    // in it belong to their objects.
    std::unique_ptr<QList<EdgePoint*>> none(empty.edgePointsNear(0, 0, 0, 1));
    EXPECT_TRUE(none->isEmpty());

    FakeObject a, b, c;
    // An object with no further slice returns the position it was given. Here a has one slice at
    // 3, while b names 5 going up and 1 going down.
    a.next = [](float z) { return z < 3.0f ? 3.0f : z; };
    b.next = [](float z) { return z < 5.0f ? 5.0f : 5.0f; };
    a.previous = [](float z) { return z > 3.0f ? 3.0f : z; };
    b.previous = [](float z) { return z > 1.0f ? 1.0f : 1.0f; };
    // Without content, c is left out of the slice walk. Its 2.1 and 2.9 would otherwise be nearer
    // than any true slice and win.
    c.content = false;
    c.next = [](float) { return 2.1f; };
    c.previous = [](float) { return 2.9f; };
    a.gran = 0.8f;
    b.gran = 0.5f;
    c.gran = 0.0f;  // a zero spacing is not a tolerance
    a.ex = 100;
    b.ex = 120;
    a.ey = 7;
    // Extents are the largest over all layers, and this one counts although c has no content.
    c.ez = 9;
    ImageComposition composition(nullptr);
    for (FakeObject* o : {&a, &b, &c})
        composition.addImageObject(o);
    // From 2, a offers 3 and b offers 5, and the nearer one is taken.
    EXPECT_EQ(composition.nextSlicePosition(2.0f), 3.0f);
    // Neither object has a slice beyond 5, so the position stays where it is.
    EXPECT_EQ(composition.nextSlicePosition(5.0f), 5.0f);
    // Going down from 4 the larger offer is the nearer: 3 from a against 1 from b.
    EXPECT_EQ(composition.previousSlicePosition(4.0f), 3.0f);
    EXPECT_EQ(composition.previousSlicePosition(1.0f), 1.0f);
    // The finest spacing wins, 0.5 against 0.8, with the zero of c skipped.
    EXPECT_EQ(composition.granularity(), 0.5f);
    EXPECT_EQ(composition.extentX(), 120.0f);
    EXPECT_EQ(composition.extentY(), 7.0f);
    EXPECT_EQ(composition.extentZ(), 9.0f);

    a.content = b.content = false;
    EXPECT_EQ(composition.nextSlicePosition(2.0f), 2.0f);
    EXPECT_EQ(composition.previousSlicePosition(2.0f), 2.0f);

    // Granularities that are no usable tolerance are left out.
    FakeObject zero, nan;
    zero.gran = 0.0f;
    // Comparisons with NaN are false, so a plain search for the smallest value does not reliably
    // leave it out.
    nan.gran = std::nanf("");
    ImageComposition bad(nullptr);
    bad.addImageObject(&zero);
    bad.addImageObject(&nan);
    EXPECT_EQ(bad.granularity(), 1.0f);
    EXPECT_EQ(bad.analyzedGranularity(), 1.0f);
    // Row 0 was the zero spacing; row 1 asks the same of the NaN one.
    bad.setAnalyzedRow(1);
    EXPECT_EQ(bad.analyzedGranularity(), 1.0f);
}

TEST(ImageComposition, PickingThroughTheAnalyzedLayerAndTheEditedFragment)
{
    FakeObject analyzed, second;
    analyzed.gran = 0.25f;
    analyzed.points.emplace_back(1.0f, 2.0f, 3.0f, 0.5f);
    second.points.emplace_back(9.0f, 9.0f, 9.0f, 0.5f);
    SlicedContoursObject contours, other;
    SlicedContoursFragment* fa = contours.newFragment("a");
    // Starts at (1, 1) in plane 2. The other object's segment starts at (1.5, 1) in the same
    // plane, so a query near both shows which objects were asked.
    SlicedContoursSegment* s = fa->newSegment(QPointF(1, 1), 2.0f);
    s->appendPoint(QPointF(5, 1));
    SlicedContoursFragment* fo = other.newFragment("o");
    SlicedContoursSegment* so = fo->newSegment(QPointF(1.5, 1), 2.0f);
    so->appendPoint(QPointF(1.5, 3));

    ImageComposition composition(nullptr);
    composition.addImageObject(&analyzed);
    composition.addImageObject(&contours);
    composition.addImageObject(&second);
    composition.addImageObject(&other);

    // Row 0 is the analyzed one until another is set.
    EXPECT_EQ(composition.analyzedObject(), &analyzed);
    EXPECT_EQ(composition.analyzedGranularity(), 0.25f);
    std::unique_ptr<QList<EdgePoint*>> near(composition.edgePointsNear(0, 0, 0, 1));
    ASSERT_EQ(near->size(), 1);
    // The list points at the object's own points, not at copies. The fake hands them out whatever
    // the distance: this one lies well beyond the radius of 1.
    EXPECT_EQ(near->at(0), &analyzed.points[0]);
    composition.setAnalyzedRow(2);
    near.reset(composition.edgePointsNear(0, 0, 0, 1));
    ASSERT_EQ(near->size(), 1);
    EXPECT_EQ(near->at(0)->x(), 9.0f);
    // There are four layers, so row 7 is accepted but stands for no object, and the neutral
    // answers return.
    composition.setAnalyzedRow(7);
    EXPECT_EQ(composition.analyzedObject(), nullptr);
    EXPECT_EQ(composition.analyzedGranularity(), 1.0f);
    std::unique_ptr<QList<EdgePoint*>> outside(composition.edgePointsNear(0, 0, 0, 1));
    // Held together with the first list, so that different addresses prove two separate lists. A
    // shared empty list would be deleted twice by its callers.
    std::unique_ptr<QList<EdgePoint*>> again(composition.edgePointsNear(0, 0, 0, 1));
    EXPECT_TRUE(outside->isEmpty());
    EXPECT_NE(outside.get(), again.get());

    // pointsNear: every contours layer, in layer order.
    const QList<Vector3f> points = composition.pointsNear(Vector3f(1.2f, 1.0f, 2.0f), 0.5f);
    ASSERT_EQ(points.size(), 2);
    EXPECT_EQ(points[0][0], 1.0f);
    EXPECT_EQ(points[1][0], 1.5f);

    // endPointsNear: only through the edited fragment's contours object.
    EXPECT_TRUE(composition.endPointsNear(Vector3f(1, 1, 2), 0.6f).isEmpty());
    composition.setEditedObject(fo);
    // The edited fragment belongs to the other object. Its start is 0.5 away and within reach, its
    // far end is more than 2 away, and the point of the first object at distance 0 is left out.
    QList<Vector3f> ends = composition.endPointsNear(Vector3f(1, 1, 2), 0.6f);
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends[0][0], 1.5f);
    // The edited object may be something other than a fragment; end points are then not looked
    // for.
    composition.setEditedObject(contours.newContour("not a fragment"));
    EXPECT_TRUE(composition.endPointsNear(Vector3f(1, 1, 2), 0.6f).isEmpty());

    // objectsNear: concatenated in layer order.
    std::unique_ptr<QList<GraphicsObject*>> objects(composition.objectsNear(1, 1, 2, 0.5f));
    // At least four, since the fourth layer may add its own; the checks cover the first four. A
    // contours object lists a fragment ahead of its segment.
    ASSERT_GE(objects->size(), 4);
    EXPECT_EQ(objects->first(), &analyzed);
    EXPECT_EQ(objects->at(1), fa);
    EXPECT_EQ(objects->at(2), s);
    EXPECT_EQ(objects->at(3), &second);
}

TEST(ImageComposition, SelectNextEditableFragmentWraps)
{
    SlicedContoursObject contours;
    SlicedContoursFragment* a = contours.newFragment("A");
    SlicedContoursFragment* b = contours.newFragment("B");
    FakeObject fake;
    ImageComposition composition(nullptr);
    composition.addImageObject(&fake);
    EXPECT_FALSE(composition.selectNextEditableFragment()) << "no fragment shown";
    composition.addImageObject(&contours);
    QSignalSpy changed(&composition, SIGNAL(dataChanged(QModelIndex, QModelIndex)));
    // Nothing is edited yet, so the first fragment is taken. The calls go on to B and then wrap
    // round to A.
    ASSERT_TRUE(composition.selectNextEditableFragment());
    EXPECT_EQ(composition.editedObject(), a);
    ASSERT_TRUE(composition.selectNextEditableFragment());
    EXPECT_EQ(composition.editedObject(), b);
    ASSERT_TRUE(composition.selectNextEditableFragment());
    EXPECT_EQ(composition.editedObject(), a);
    // Each change refreshes the "Edit" cells of the fragments' rows.
    EXPECT_EQ(changed.count(), 3);
    const QModelIndex first = changed.first().at(0).value<QModelIndex>();
    const QModelIndex last = changed.first().at(1).value<QModelIndex>();
    // The contours are layer 1, behind the fake object, and their two fragments are rows 0 and 1
    // below it. Column 5 is the "Edit" cell.
    EXPECT_EQ(first, composition.index(0, 5, composition.index(1, 0)));
    EXPECT_EQ(last, composition.index(1, 5, composition.index(1, 0)));

    // With B gone, the fragment after A is A itself: the call returns false and changes nothing.
    delete b;
    EXPECT_FALSE(composition.selectNextEditableFragment()) << "the only fragment is edited";
    EXPECT_EQ(composition.editedObject(), a);

    SlicedContoursObject unshown;
    // When the edited fragment is in no layer there is no place to go on from, so the call
    // declines and does not start at the first fragment shown.
    composition.setEditedObject(unshown.newFragment("U"));
    EXPECT_FALSE(composition.selectNextEditableFragment());
    composition.setEditedObject(contours.newContour("C"));
    EXPECT_FALSE(composition.selectNextEditableFragment());
    // Still three: neither the refused calls nor setting an edited object without a shown row
    // refreshed any cells.
    EXPECT_EQ(changed.count(), 3);
}

TEST(ImageComposition, ItemModelHasOneRowPerLayer)
{
    ImageComposition composition(nullptr);
    // Follows the model's signals and checks its indices and parents as rows are added. Fatal
    // stops the run at the first inconsistency.
    QAbstractItemModelTester tester(&composition,
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    FakeObject fake;
    std::unique_ptr<VaroImageObject> volume(makeVolume(3));
    composition.addImageObject(&fake);
    composition.addImageObject(volume.get());
    // One layer for the fake object and three for the channels of the volume.
    EXPECT_EQ(composition.rowCount(), 4);
    EXPECT_EQ(composition.columnCount(), 7);
    // The last row and the last column, so this is the far corner of the valid range.
    const QModelIndex i = composition.index(3, 6);
    EXPECT_TRUE(i.isValid());
    EXPECT_FALSE(composition.parent(i).isValid());
    EXPECT_FALSE(composition.index(4, 0).isValid());
}

// ---------------------------------------------------------------- closing

TEST(ImageComposition, ClosingObjectsUnderTheirLayers)
{
    testutil::GlCanvas canvas(8, 8);
    ASSERT_TRUE(canvas.isValid());
    ASSERT_TRUE(canvas.makeCurrent());
    testutil::prepareTexturing();

    // Plain pointers, because the test deletes both objects itself while their layers still exist.
    VaroImageObject* volume = makeVolume(3, 4, 4, 2, 0.5f);
    auto* contours = new SlicedContoursObject();
    SlicedContoursFragment* fragment = contours->newFragment("f");
    SlicedContoursSegment* segment = fragment->newSegment(QPointF(1, 1), 0.25f);
    segment->appendPoint(QPointF(2, 1));
    ImageComposition composition(nullptr);
    composition.addImageObject(volume);
    composition.addImageObject(contours);
    composition.setEditedObject(fragment);
    QSignalSpy updated(&composition, SIGNAL(updated()));
    // Layers 0 to 2 are the volume's channels, so layer 3 shows the contours.
    QSignalSpy lastPodUpdated(composition.pod(3), SIGNAL(updated()));

    EXPECT_EQ(composition.analyzedObject(), volume);
    EXPECT_EQ(composition.granularity(), 0.5f);
    delete volume;  // the analyzed volume
    // Three layers lose their object at once, and the composition still sends one update.
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(composition.podCount(), 4) << "rows stay";
    // A layer notices the deletion and holds null from then on. It stays in its row, so the rows
    // of the other layers do not shift.
    EXPECT_EQ(composition.pod(0)->object(), nullptr);
    EXPECT_EQ(composition.pod(0)->name(), QString());
    EXPECT_FALSE(composition.pod(0)->hasContent());
    // The analyzed row is still 0, but its layer has no object any more.
    EXPECT_EQ(composition.analyzedObject(), nullptr);
    EXPECT_EQ(composition.analyzedGranularity(), 1.0f);
    EXPECT_EQ(composition.granularity(), 1.0f);
    // What remains is the contours' own extent, up to the segment's end at x = 2.
    EXPECT_EQ(composition.extentX(), 2.0f);
    std::unique_ptr<QList<EdgePoint*>> points(composition.edgePointsNear(1, 1, 0, 1));
    EXPECT_TRUE(points->isEmpty());
    std::unique_ptr<QList<GraphicsObject*>> objects(composition.objectsNear(1, 1, 0.25f, 1));
    // Emptied layers are skipped, not entered as null, so callers can use each entry.
    EXPECT_FALSE(objects->contains(nullptr));
    EXPECT_EQ(composition.nextSlicePosition(0.0f), 0.25f);
    // Unbounded in the plane and limited to the segment's slice. The emptied layers are drawn too,
    // and the test is that this returns.
    composition.draw(nullptr, -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, 0.25f, 0.25f);
    composition.pod(0)->draw3D(nullptr);

    delete contours;  // and with it the edited fragment
    EXPECT_EQ(lastPodUpdated.count(), 1);
    // The fragment is deleted along with its contours, and the composition must not go on pointing
    // at it.
    EXPECT_EQ(composition.editedObject(), nullptr);
    EXPECT_FALSE(composition.selectNextEditableFragment());
    EXPECT_TRUE(composition.endPointsNear(Vector3f(1, 1, 0.25f), 1).isEmpty());
    EXPECT_TRUE(composition.pointsNear(Vector3f(1, 1, 0.25f), 1).isEmpty());
    // With every layer empty the answers match those of a composition without layers: no extent,
    // and no slice to move to.
    EXPECT_EQ(composition.extentX(), 0.0f);
    EXPECT_EQ(composition.nextSlicePosition(0.0f), 0.0f);
    composition.draw(nullptr, -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, 0.25f, 0.25f);
}

} // namespace
