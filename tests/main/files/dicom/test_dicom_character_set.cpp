// DICOM texts decoded from the character set their file declares: the
// decoding of single values (single-byte sets, UTF-8, the Chinese sets, ISO
// 2022 escapes, unknown and missing sets), and the same names read from
// Latin-1 and UTF-8 files alike in the Select Series rows, the label of the
// loaded image, its properties (and their dialog) and the element list of the folder dialog.
#include "files/dicom/DicomCharacterSet.h"
#include "files/dicom/DicomReader.h"
#include "files/dicom/DicomTestHooks.h"
#include "files/dicom/InteractiveDicomUnserializer.h"
#include "files/ImageManager.h"
#include "shell/ImagePropertiesDialog.h"

#include "views/VaroImageObject.h"
#include "dialoghelper.h"
#include "test_dicom_interactive_support.h"
#include "testutil.h"

#include <Common/Image.h>

#include <QSettings>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

using dialoghelper::DialogAnswerer;
using testutil::TempDir;
using namespace interactivedicom;

TEST(DicomCharacterSet, ValuesDecodeAsTheirFileDeclares)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::string characterSet;
        const char* expected;  // UTF-8
    } cases[] = {
        {"ASCII as it is", "Doe^Jane", "ISO_IR 100", "Doe^Jane"},
        {"Latin-1", "M\xfcller^J\xfcrgen", "ISO_IR 100", "Müller^Jürgen"},
        {"Latin-1, padded term", "\xe4\xf6\xfc", "ISO_IR 100 ", "äöü"},
        {"UTF-8", "M\xc3\xbcller", "ISO_IR 192", "Müller"},
        {"Latin-2", "\xa3\xf3" "d\xbc", "ISO_IR 101", "Łódź"},
        {"Latin-3", "\xa6", "ISO_IR 109", "Ĥ"},
        {"Latin-4", "\xa2", "ISO_IR 110", "ĸ"},
        {"Cyrillic", "\xbb\xd5\xdd\xd8\xdd", "ISO_IR 144", "Ленин"},
        {"Arabic", "\xe2\xc8\xc7\xe6\xea", "ISO_IR 127", "قباني"},
        {"Greek", "\xc4\xe9\xef\xed\xf5\xf3\xe9\xef\xf2", "ISO_IR 126", "Διονυσιος"},
        {"Hebrew", "\xf9\xf8\xe5\xef", "ISO_IR 138", "שרון"},
        {"Latin-5", "\xdd\xfe", "ISO_IR 148", "İş"},
        {"Thai", "\xb9\xe9\xd3", "ISO_IR 166", "น้ำ"},
        {"GB18030", "Wang^XiaoDong=\xcd\xf5^\xd0\xa1\xb6\xab=", "GB18030", "Wang^XiaoDong=王^小东="},
        {"Korean through ISO 2022 escapes",
         "Hong^Gildong=\x1b$)C\xfb\xf3^\x1b$)C\xd1\xce\xd4\xd7=\x1b$)C\xc8\xab^\x1b$)C\xb1\xe6\xb5\xbf",
         "\\ISO 2022 IR 149", "Hong^Gildong=洪^吉洞=홍^길동"},
        {"Japanese through ISO 2022 escapes",
         "Yamada^Tarou=\x1b$B;3ED\x1b(B^\x1b$BB@O:\x1b(B=\x1b$B$d$^$@\x1b(B^\x1b$B$?$m$&\x1b(B",
         "\\ISO 2022 IR 87", "Yamada^Tarou=山田^太郎=やまだ^たろう"},
        {"Latin-1 designated by escape", "\x1b-A\xe4", "ISO 2022 IR 6\\ISO 2022 IR 100", "ä"},
        {"Latin-1, the first of several terms", "\xe9t\xe9", "ISO_IR 100\\ISO 2022 IR 87", "été"},
        {"no character set: Latin-1", "M\xfcller", "", "Müller"},
        {"unknown character set: Latin-1", "M\xfcller", "ISO_IR 999", "Müller"},
        {"declared UTF-8 that is not: Latin-1", "M\xfcller", "ISO_IR 192", "Müller"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dicomDecodedText(c.bytes, c.characterSet).toStdString(), c.expected);
    }
}

// Values as pydicom 2.3 decodes them (charset.decode_bytes with the
// encodings of convert_encodings, validation set to raise, fragment by
// fragment as it splits a value at its escapes), written down here; where
// it refuses a fragment (invalid or cut off), the fragment's bytes after its
// escape read as Latin-1, as this program shows them. (For ISO 2022 IR 58,
// pydicom 2.3 keeps the escape in its text: the GB 2312 decoding of the
// bytes after it.) A run of bytes the wrong set would make wrong
// characters, and one the right set refuses shows its bytes, never
// replacement characters.
TEST(DicomCharacterSet, ValuesDecodeAsAnIndependentReaderDoes)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::string characterSet;
        const char* expected;  // UTF-8
    } cases[] = {
        {"JIS X 0212 (IR 159) after JIS X 0208", "Yamada=\x1b$B;3ED\x1b$(D0!\x1b(B", "\\ISO 2022 IR 87\\ISO 2022 IR 159", "Yamada=山田丂"},
        {"JIS X 0212 alone, its tilde", "\x1b$(D0!0\x22\x1b(B^\x1b$(D\x22" "7\x1b(B", "\\ISO 2022 IR 159", "丂丄^~"},
        {"G1: Latin-1, then Cyrillic", "\x1b-A\xe4\x1b-L\xbb\xd5", "ISO 2022 IR 100\\ISO 2022 IR 144", "äЛе"},
        {"G1: the first set, Cyrillic, the first again", "M\xfcller=\x1b-L\xbb\xd5\xdd\xd8\xdd=\x1b-A\xe4", "ISO 2022 IR 100\\ISO 2022 IR 144", "Müller=Ленин=ä"},
        {"G1: Greek, then Hebrew", "\x1b-F\xc4\xe9\x1b-H\xf9\xf8", "ISO 2022 IR 126\\ISO 2022 IR 138", "Διשר"},
        {"Shift_JIS (IR 13): katakana and a kanji", "\xb6\xc5^\x88\x9f", "ISO_IR 13", "ｶﾅ^亜"},
        {"Shift_JIS cut off", "Tanaka\x88", "ISO_IR 13", "Tanaka\xc2\x88"},
        {"Shift_JIS: a lead byte before a space", "\x88 ", "ISO_IR 13", "\xc2\x88 "},
        {"Shift_JIS: a lead byte it does not define", "\xf0@", "ISO_IR 13", "ð@"},
        {"KS X 1001 (IR 149) cut off", "Hong=\x1b$)C\xc8\xab\xc8", "\\ISO 2022 IR 149", "Hong=È«È"},
        {"KS X 1001: a trail byte below 0xA1", "Hong=\x1b$)C\xc8" "A", "\\ISO 2022 IR 149", "Hong=ÈA"},
        {"KS X 1001: a run after a good one", "Hong=\x1b$)C\xc8\xab^\x1b$)C\xff\xfe", "\\ISO 2022 IR 149", "Hong=홍^ÿþ"},
        {"GB 2312 (IR 58) cut off", "Wang=\x1b$)A\xcd\xf5\xcd", "\\ISO 2022 IR 58", "Wang=ÍõÍ"},
        {"GB 2312: a position it does not define", "\x1b$)A\xa2\xa1", "\\ISO 2022 IR 58", "¢¡"},
        {"JIS X 0208 (IR 87) cut off", "Yamada=\x1b$B;3E\x1b(B", "\\ISO 2022 IR 87", "Yamada=;3E"},
        {"JIS X 0208: a space inside a character", "\x1b$B;3 ED\x1b(B", "\\ISO 2022 IR 87", ";3 ED"},
        {"JIS X 0208: a position it does not define", "\x1b$B\x22/\x1b(B", "\\ISO 2022 IR 87", "\"/"},
        {"JIS X 0212: a position it does not define", "\x1b$(D!!\x1b(B", "\\ISO 2022 IR 159", "!!"},
        {"JIS X 0212 cut off at the value's end", "\x1b$(D0!0", "\\ISO 2022 IR 159", "0!0"},
        {"GB18030 cut off", "Wang^\xcd", "GB18030", "Wang^Í"},
        {"GB18030: four bytes cut off", "\x81" "0\x81", "GB18030", "\xc2\x81" "0\xc2\x81"},
        {"GB18030: a byte it never uses", "\xff" "0", "GB18030", "ÿ0"},
        {"GB18030: four bytes", "\x81" "0\x81" "0\x95" "2\x82" "6", "GB18030", "\xc2\x80\xf0\xa0\x80\x80"},
        {"GBK", "\xcd\xf5^\xd0\xa1\xb6\xab", "GBK", "王^小东"},
        {"GBK cut off", "\xcd\xf5\xd0", "GBK", "ÍõÐ"},
        {"GBK: a byte it never uses", "\xff\xa1", "GBK", "ÿ¡"},
        {"UTF-8 cut off", "M\xc3", "ISO_IR 192", "MÃ"},
        {"UTF-8: a surrogate", "\xed\xa0\x80", "ISO_IR 192", "\xc3\xad\xc2\xa0\xc2\x80"},
        {"UTF-8: an overlong slash", "\xc0\xaf", "ISO_IR 192", "À¯"},
        {"UTF-8: four bytes", "\xf0\x9f\x98\x80", "ISO_IR 192", "😀"},
        {"Latin-3: a byte it does not define", "\xa5x", "ISO_IR 109", "¥x"},
        {"Thai: a byte it does not define", "\xdb", "ISO_IR 166", "Û"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dicomTextAsUtf8(0x00100010u, c.bytes, c.characterSet), c.expected);
        EXPECT_EQ(dicomDecodedText(c.bytes, c.characterSet).toStdString(), c.expected);
    }
}

namespace {

// The processor time of this thread, in seconds.
double threadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A file's elements: its character set and eight texts of 64 KiB made of
// unit again and again.
std::vector<DicomElementText> fileOfTexts(const std::string& characterSet, const std::string& unit)
{
    std::string value;
    while (value.size() + unit.size() <= 65536)
        value += unit;
    value.resize(65536, 'a');
    std::vector<DicomElementText> elements = {{0x0008, 0x0005, "Specific Character Set", characterSet}};
    for (uint16_t k = 0; k < 8; ++k)
        elements.push_back({0x0029, static_cast<uint16_t>(0x1020 + k), "", value});
    return elements;
}

} // namespace

// Values of short runs between escapes, switching G0 and G1 all the time,
// cost no more than twice as much processor time as plain Latin-1 values of
// the same size (the best of several tries each, taken in turns).
TEST(DicomCharacterSet, EscapedRunsCostNoMoreThanTwiceLatin1)
{
    const std::vector<DicomElementText> plain = fileOfTexts("ISO_IR 100", "M\xfcller^J\xfcrgen ");
    const std::vector<DicomElementText> escaped =
        fileOfTexts("ISO 2022 IR 100\\ISO 2022 IR 87\\ISO 2022 IR 144", "\x1b$B;3\x1b(B^\x1b-L\xbb\x1b-A\xe4=");
    double bestPlain = 1e9, bestEscaped = 1e9;
    for (int round = 0; round < 15; ++round) {
        for (int which = 0; which < 2; ++which) {
            std::vector<DicomElementText> file = which ? escaped : plain;
            const double start = threadSeconds();
            decodeDicomElementTexts(file);
            const double spent = threadSeconds() - start;
            (which ? bestEscaped : bestPlain) = std::min(which ? bestEscaped : bestPlain, spent);
            if (round == 0) {
                const std::string begins = which ? "山^Лä=山^Л" : "Müller^Jürgen";
                EXPECT_EQ(file[1].value.substr(0, begins.size()), begins);
            }
        }
    }
    EXPECT_LE(bestEscaped, 2 * bestPlain) << bestEscaped * 1e3 << " ms against " << bestPlain * 1e3 << " ms";
}

namespace {

// Holds the decoding of the readers' texts (the first reply's) until the
// scan has told its progress `reports` times meanwhile, and tells whether
// the texts were decoded on the scan's own (the window's) thread.
class HeldDecoding
{
public:
    explicit HeldDecoding(size_t reports)
        : reports_(reports)
    {
        setDicomTextLatch([this] { hold(); });
    }
    ~HeldDecoding()
    {
        report(true);
        setDicomTextLatch(nullptr);
    }

    // A progress report of the scan's; true when it lets the decoding go.
    bool report(bool release = false)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (released_ || !(release || (held_ && ++reportsWhileHeld_ >= reports_)))
            return false;
        released_ = true;
        changed_.notify_all();
        return true;
    }

    bool held()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }
    size_t reportsWhileHeld()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return reportsWhileHeld_;
    }
    bool onScanThread()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return onScanThread_;
    }

private:
    void hold()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (std::this_thread::get_id() == scanThread_) {
            onScanThread_ = true;
            return;
        }
        if (released_)
            return;
        held_ = true;
        // Not for ever: a scan that stops telling its progress fails below.
        changed_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
    }

    const size_t reports_;
    const std::thread::id scanThread_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false, released_ = false, onScanThread_ = false;
    size_t reportsWhileHeld_ = 0;
};

} // namespace

// A scan of files of 64 KiB texts of short escaped runs tells its progress
// as often as one of plain texts, whatever their decoding costs: the texts
// are decoded beside it, never on its (the window's) thread, so that while
// their decoding is held it goes on telling its progress, and Cancel ends
// it.
TEST(DicomCharacterSet, AScanTellsItsProgressWhileItsTextsAreDecoded)
{
    TempDir dir;
    const std::vector<std::string> paths =
        makeExam(dir.path(), "{\"patient\":\"Doe^Jane\",\"files\":["
                             "{\"name\":\"a.dcm\",\"uid\":\"1.2.826.0.1.3680043.2.1125.61\",\"position\":[0,0,0]},"
                             "{\"name\":\"b.dcm\",\"uid\":\"1.2.826.0.1.3680043.2.1125.61\",\"position\":[0,0,2]}]}");
    ASSERT_EQ(paths.size(), 2u);
    // Each value: "\x1b$B;3\x1b(B" (one kanji) again and again.
    ASSERT_EQ(0, testutil::run("/usr/bin/python3 '" + testutil::dataDir() +
                               "/make_text_values.py' 'ISO 2022 IR 100\\ISO 2022 IR 87' 1b24423b331b2842 4 '" +
                               paths[0] + "' '" + paths[1] + "'"));
    {
        HeldDecoding decoding(5);
        DicomFolder folder([&](size_t, size_t) {
            decoding.report();
            return true;
        });
        EXPECT_TRUE(folder.scan(dir.path().c_str(), false)) << folder.error();
        EXPECT_FALSE(decoding.onScanThread());
        EXPECT_TRUE(decoding.held());
        EXPECT_GE(decoding.reportsWhileHeld(), 5u);
        ASSERT_EQ(folder.overview().series.size(), 1u);
    }
    {
        HeldDecoding decoding(3);
        DicomFolder folder([&](size_t, size_t) { return !decoding.report(); });
        EXPECT_FALSE(folder.scan(dir.path().c_str(), false));
        EXPECT_TRUE(folder.cancelled());
        EXPECT_TRUE(decoding.held());
        EXPECT_FALSE(decoding.onScanThread());
    }
    // The texts as they decode.
    const std::vector<DicomFileElements> files = readDicomElements(paths, true);
    ASSERT_EQ(files.size(), 2u);
    for (const DicomFileElements& f : files) {
        ASSERT_TRUE(f.ok) << f.error;
        bool found = false;
        for (const DicomElementText& e : f.elements) {
            if (e.group == 0x0029 && e.element == 0x1010) {
                found = true;
                EXPECT_EQ(e.value.substr(0, 9), "山山山");
                EXPECT_EQ(e.value.size(), 65536u / 8 * 3);
            }
        }
        EXPECT_TRUE(found);
    }
}

TEST(DicomCharacterSet, OnlyTextsThatCarryTheCharacterSetAreDecoded)
{
    const std::string latin1 = "M\xfcller";
    // Person name, long string, short string, text, private element.
    for (uint32_t tag : {0x00100010u, 0x0008103Eu, 0x00080080u, 0x00204000u, 0x00091001u})
        EXPECT_EQ(dicomTextAsUtf8(tag, latin1, "ISO_IR 100"), "Müller") << std::hex << tag;
    // A UID, a number, a code: as read, whatever their bytes.
    for (uint32_t tag : {0x0020000Eu, 0x00180081u, 0x00080060u})
        EXPECT_EQ(dicomTextAsUtf8(tag, latin1, "ISO_IR 100"), latin1) << std::hex << tag;

    // A file's elements: by the character set among them.
    std::vector<DicomElementText> elements(3);
    elements[0] = {0x0008, 0x0005, "Specific Character Set", "ISO_IR 144"};
    elements[1] = {0x0010, 0x0010, "Patient's Name", "\xbb\xd5\xdd\xd8\xdd"};
    elements[2] = {0x0020, 0x000E, "Series Instance UID", "1.2.3"};
    decodeDicomElementTexts(elements);
    EXPECT_EQ(elements[0].value, "ISO_IR 144");
    EXPECT_EQ(elements[1].value, "Ленин");
    EXPECT_EQ(elements[2].value, "1.2.3");
}

// A long text (as a scanner's protocol is) whose one byte above 127 or
// escape sequence lies anywhere in it is decoded; one of bytes below 128
// alone, escapes' neighbours among them, is kept as it is.
TEST(DicomCharacterSet, ALongTextIsDecodedWhereverItsOneNonAsciiByteLies)
{
    std::string ascii;
    for (int k = 0; k < 41; ++k)
        ascii += "\x1a\x1c\x7f;0aZ "[k % 8];
    for (size_t at = 0; at <= ascii.size(); ++at) {
        SCOPED_TRACE(at);
        const std::string before = ascii.substr(0, at), after = ascii.substr(at);
        struct Case {
            std::string inserted, characterSet, expected;
        } cases[] = {
            {"", "ISO_IR 100", ""},
            {"\xfc", "ISO_IR 100", "ü"},
            {"\x1b-A\xe4", "ISO 2022 IR 6\\ISO 2022 IR 100", "ä"},
            {"\x1b(B", "ISO 2022 IR 6\\ISO 2022 IR 100", ""},
        };
        for (const Case& c : cases) {
            std::vector<DicomElementText> elements(2);
            elements[0] = {0x0008, 0x0005, "Specific Character Set", c.characterSet};
            elements[1] = {0x0029, 0x1020, "", before + c.inserted + after};
            decodeDicomElementTexts(elements);
            EXPECT_EQ(elements[1].value, before + c.expected + after) << c.characterSet;
        }
    }
}

namespace {

// Four files in Latin-1 (series ...1125.51) and four in UTF-8 (...1125.52),
// the same patient and description.
void makeBothCharacterSets(const std::string& folder)
{
    std::string files;
    for (int k = 0; k < 8; ++k) {
        const bool latin1 = k < 4;
        files += std::string(k ? "," : "") + "{\"name\":\"" + (latin1 ? "l" : "u") + std::to_string(k % 4) +
                 ".dcm\",\"uid\":\"1.2.826.0.1.3680043.2.1125." + (latin1 ? "51" : "52") +
                 "\",\"charset\":\"" + (latin1 ? "ISO_IR 100" : "ISO_IR 192") +
                 "\",\"position\":[0,0," + std::to_string(2 * (k % 4)) + "]}";
    }
    makeExam(folder, "{\"patient\":\"Müller^Jürgen\",\"description\":\"Knie rechts äöü\",\"files\":[" +
                         files + "]}");
}

} // namespace

TEST(DicomCharacterSet, Latin1AndUtf8FilesShowTheSameNames)
{
    QSettings().remove(QStringLiteral("ImageManager"));
    TempDir dir;
    makeBothCharacterSets(dir.path());
    const QString name = QStringLiteral("Müller^Jürgen");
    const QString row = QStringLiteral("Müller^Jürgen; Knie rechts äöü (4 file(s))");

    for (int chosen : {0, 1}) {
        SCOPED_TRACE(chosen);
        ImageManager manager;
        Shown series;
        DialogAnswerer answers;
        answers.then(answer(&series, chooseRow(chosen))).then(answer(nullptr, nullptr));
        testing::internal::CaptureStderr();
        VaroImageObject* object = manager.loadDicomSeriesInteractively(q(dir.path()));
        const std::string err = testing::internal::GetCapturedStderr();
        expectAllAnswered(answers);
        EXPECT_EQ(series.rows, (QStringList{QStringLiteral("Series 1: ") + row,
                                            QStringLiteral("Series 2: ") + row}));
        ASSERT_NE(object, nullptr) << err;
        EXPECT_EQ(object->name(), name);
        EXPECT_EQ(object->image()->getProperty("Patient's Name"), name.toStdString());
        EXPECT_EQ(object->image()->getProperty("Series Description"), "Knie rechts äöü");
        // The properties dialog shows them as they are.
        ImagePropertiesDialog properties(nullptr, object);
        auto* table = properties.findChild<QTableWidget*>(QStringLiteral("propertiesTable"));
        ASSERT_NE(table, nullptr);
        QStringList values;
        for (int r = 0; r < table->rowCount(); ++r)
            values << table->item(r, 1)->text();
        EXPECT_TRUE(values.contains(name)) << values.join('|').toStdString();
        EXPECT_TRUE(values.contains(QStringLiteral("Knie rechts äöü"))) << values.join('|').toStdString();
    }

    // The folder dialog's element list: one value over all eight files.
    InteractiveDicomUnserializerDialog dialog;
    dialog.addDirectory(q(dir.path()));
    ASSERT_EQ(dialog.files().size(), 8);
    dialog.prepareTab(1);
    const auto patient = dialog.tags().find((0x0010u << 16) | 0x0010u);
    ASSERT_NE(patient, dialog.tags().end());
    EXPECT_EQ(patient->values, (QSet<QString>{name}));
    const auto description = dialog.tags().find((0x0008u << 16) | 0x103Eu);
    ASSERT_NE(description, dialog.tags().end());
    EXPECT_EQ(description->values, (QSet<QString>{QStringLiteral("Knie rechts äöü")}));
}
