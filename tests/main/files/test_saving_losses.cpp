// Saving a volume in a format that cannot hold all of it says first what
// will be lost, with Save Anyway and Cancel; Cancel leaves the disk as it
// was. Through the image manager's real save dialog and message boxes.
#include "currentfolder.h"
#include "files/ImageManager.h"
#include "files/ImageObjectSerializers.h"
#include "views/VaroImageObject.h"

#include "dialoghelper.h"
#include "testutil.h"

#include <Common/ImageBase.h>

#include <QDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using dialoghelper::DialogAnswerer;
using dialoghelper::expectAllAnswered;

namespace {

using dialoghelper::q;

// Builds a w x h x d test volume of element type T, with the same voxel pattern in each channel.
// The intensity window is given by the caller and not measured, so it can be wider or narrower
// than the values. The caller owns the object returned.
template <typename T>
VaroImageObject* volume(int w, int h, int d, int channels, float low, float high,
                        float sx = 1, float sy = 1, float sz = 1)
{
    auto* image = new VARO::ImageBase<T>();
    image->init(w, h, d, 1, channels);
    // Voxel (1, 2, 3) holds (1 + 14 + 93) % 200 = 108. The modulo keeps values below 200, so an
    // unsigned char volume holds the same numbers as a wider type.
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < channels; ++c)
                    image->setValue(float((x + 7 * y + 31 * z) % 200), x, y, z, 0, c);
    for (int c = 0; c < channels; ++c)
        image->setIntensityRange(low, high, c);
    image->setSpacing(sx, sy, sz, 1);
    return new VaroImageObject(image, QStringLiteral("knee"), nullptr);
}



} // namespace

// Each case with losses is saved twice onto a file that already exists, answering the warning
// first with Cancel and then with Save Anyway.
TEST(SavingLosses, AFormatThatCannotHoldTheVolumeSaysWhatIsLostFirst)
{
    // QDir::setCurrent in the loop moves the current folder of the whole process, not just of this
    // test.
    testutil::KeepCurrentFolder keep;
    VisSerializer vis;
    AnalyzeSerializer analyze;
    MhdSerializer mhd;
    WindowsBitmapSerializer bitmap;
    ImageManager manager;
    for (AbstractImageObjectSerializer* s :
         std::initializer_list<AbstractImageObjectSerializer*>{&vis, &analyze, &mhd, &bitmap})
        manager.addSerializer(s);
    const QString visFilter = "Zavivaroru VIS format (*.vis)";
    const QString bitmapFilter = "Windows bitmap (*.bmp)";

    struct Case {
        const char* name;
        // A factory and not a volume, so that a volume is built only when its case runs, and is
        // then owned by that pass of the loop.
        std::function<VaroImageObject*()> make;
        QString filter;
        QStringList losses;  // a phrase of each loss told, in order; none: no question
    };
    // What counts as a loss depends on the format: the 16-bit volume that loses grey levels and
    // voxel size as VIS loses nothing as MetaImage. For a bitmap only the x and y sizes count, so
    // the slice of 1 x 1 x 4 mm voxels raises no question.
    const Case cases[] = {
        {"a 16-bit MR volume as VIS",
         [] { return volume<unsigned short>(8, 8, 3, 1, 0, 1200, 0.5f, 0.5f, 2); }, visFilter,
         {"8-bit grey levels of the intensity window (0 to 1200)",
          QString::fromUtf8("voxel size (0.5 \u00d7 0.5 \u00d7 2 mm)")}},
        {"bytes outside the window 0 to 255 as VIS",
         [] { return volume<unsigned char>(8, 8, 3, 1, 10, 100); }, visFilter,
         {"8-bit grey levels of the intensity window (10 to 100)"}},
        {"bytes with two channels as VIS",
         [] { return volume<unsigned char>(8, 8, 3, 2, 0, 255); }, visFilter,
         {"first of the 2 channels"}},
        {"24 slices as a bitmap", [] { return volume<unsigned char>(8, 8, 24, 1, 0, 255); },
         bitmapFilter, {"first of the 24 slices"}},
        {"floats of fine voxels as a bitmap",
         [] { return volume<float>(8, 8, 1, 1, 0, 255, 0.3f, 0.3f, 3); }, bitmapFilter,
         {"8-bit grey levels", QString::fromUtf8("voxel size (0.3 \u00d7 0.3 mm)")}},
        {"bytes of 1 mm voxels as VIS", [] { return volume<unsigned char>(8, 8, 3, 1, 0, 255); },
         visFilter, {}},
        {"one slice of bytes as a bitmap",
         [] { return volume<unsigned char>(8, 8, 1, 1, 0, 255, 1, 1, 4); }, bitmapFilter, {}},
        {"a 16-bit MR volume as MetaImage",
         [] { return volume<unsigned short>(8, 8, 3, 1, 0, 1200, 0.5f, 0.5f, 2); },
         "MetaImage file (*.mhd)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir dir;
        QDir::setCurrent(q(dir.path()));
        std::unique_ptr<VaroImageObject> object(c.make());
        // The suffix belongs to none of the four formats, so only the filter given with the name
        // can tell which one is wanted.
        const QString target = q(dir.file("knee.out"));
        // A file of the user's already there under that name.
        ASSERT_TRUE(testutil::writeFile(dir.file("knee.out"), "the user's file"));
        // Taken once the user's file is in place, so the comparison after Cancel covers that file
        // too.
        const auto before = testutil::filesIn(dir.path());

        // Cancel has to come first: its pass compares the folder with the earlier state, which a
        // successful save would already have changed.
        for (bool anyway : {false, true}) {
            DialogAnswerer answers;
            // The file dialog's own question about the file already there.
            answers.typeFileName(target, c.filter).pressStandardButton(QMessageBox::Yes);
            // Answers are queued in the order the dialogs appear: file name, overwrite question,
            // loss warning. The third is queued only for a case that should raise it.
            if (!c.losses.isEmpty()) {
                if (anyway)
                    answers.pressButton("Save Anyway");
                else
                    answers.pressStandardButton(QMessageBox::Cancel);
            }
            const bool saved = manager.saveImage(object.get());
            expectAllAnswered(answers);
            // Without a warning there is nothing to answer in two ways, so one pass is enough.
            if (c.losses.isEmpty()) {
                EXPECT_TRUE(saved);
                EXPECT_NE(testutil::filesIn(dir.path()), before);
                break;
            }
            // The file dialog is record 0, its overwrite question 1 and the loss warning 2. An
            // ASSERT, because the next line reads record 2.
            ASSERT_EQ(answers.seen().size(), 3);
            const dialoghelper::DialogRecord& box = answers.seen()[2];
            EXPECT_EQ(box.title, "Tivore");
            EXPECT_EQ(box.icon, int(QMessageBox::Warning));
            EXPECT_TRUE(box.text.contains(c.filter.section(" (", 0, 0))) << box.text.toStdString();
            EXPECT_EQ(box.buttons, QStringList({"Save Anyway", "Cancel"}));
            // Cancel is both the default and the escape button, so a stray Enter or Escape keeps
            // the user's file.
            EXPECT_EQ(box.defaultButton, "Cancel");
            EXPECT_EQ(box.escapeButton, "Cancel");
            // Each search starts where the last phrase was found, which makes the order of the
            // losses part of the test. For a missing phrase indexOf gives -1; std::max then keeps
            // the old position for the phrases that follow.
            int at = 0;
            for (const QString& loss : c.losses) {
                const int found = box.informativeText.indexOf(loss, at);
                EXPECT_GE(found, 0) << loss.toStdString() << " in "
                                    << box.informativeText.toStdString();
                at = std::max(at, found);
            }
            // Losses are paragraphs with a blank line between them, so two losses have one
            // separator: 1 + 1 = 2. This also catches a loss told beyond those listed.
            EXPECT_EQ(box.informativeText.count("\n\n") + 1, c.losses.size())
                << box.informativeText.toStdString();
            if (!anyway) {
                EXPECT_FALSE(saved);
                EXPECT_EQ(testutil::filesIn(dir.path()), before);
            } else {
                EXPECT_TRUE(saved);
                EXPECT_NE(testutil::readFile(dir.file("knee.out")), "the user's file");
            }
        }
    }
}
