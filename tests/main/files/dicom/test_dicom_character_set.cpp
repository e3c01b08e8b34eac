// DICOM texts decoded from the character set their file declares: the
// decoding of single values (single-byte sets, UTF-8, the Chinese sets, ISO
// 2022 escapes, unknown and missing sets), and the same names read from
// Latin-1 and UTF-8 files alike in the Select Series rows, the label of the
// loaded image, its properties (and their dialog) and the element list of the folder dialog.
#include "files/dicom/DicomCharacterSet.h"
#include "files/dicom/DicomReader.h"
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
#include <string>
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
Traceback (most recent call last):
  File "/tmp/cs/ref.py", line 63, in <module>
    got = subprocess.run(['./h2'], input=inp.encode(), capture_output=True).stdout.decode('utf-8').split('\x01\n')
          ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^
  File "/usr/lib/python3.11/subprocess.py", line 548, in run
    with Popen(*popenargs, **kwargs) as process:
         ^^^^^^^^^^^^^^^^^^^^^^^^^^^
  File "/usr/lib/python3.11/subprocess.py", line 1024, in __init__
    self._execute_child(args, executable, preexec_fn, close_fds,
  File "/usr/lib/python3.11/subprocess.py", line 1901, in _execute_child
    raise child_exception_type(errno_num, err_msg, err_filename)
FileNotFoundError: [Errno 2] No such file or directory: './h2'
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
