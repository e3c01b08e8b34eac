// The reader's reasons for refusing a file: a code and arguments on the
// reader child's protocol, worded in English for the console and in the
// user's language for the window.
#include "files/dicom/DicomReader.h"
#include "files/dicom/DicomReaderPool.h"
#include "files/dicom/DicomReasons.h"
#include "files/ImageManager.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "dialoghelper.h"
#include "interfacelanguage.h"
#include "dicom_test_support.h"
#include "testutil.h"

using namespace dicomtest;

namespace {

using Language = testutil::InterfaceLanguage;

// A file whose Pixel Data claims 4 GB in a file of 720 bytes: the reader
// child's reply carries the reason as code and arguments; the reason of the
// failed load, as lastDicomError() gives it with the file's name, reads in
// German and in French in the window, and stays English on the console.
TEST(DicomReasons, RefusedFileReasonInGermanAndFrench) {
  testutil::TempDir dir;
  ASSERT_EQ(0, testutil::run("/usr/bin/python3 '" + testutil::dataDir() + "/make_hostile_dicom.py' '" +
                             dir.path() + "' > /dev/null"));
  const std::string path = dir.file("wrapped.dcm");

  dicomread::ReaderRefusal refusal;
  const bool refused = readerRefusesLoad(path, 1 << 20, &refusal);
  ASSERT_TRUE(refused);
  EXPECT_EQ(dicomreason::kClaimsMore, refusal.code);
  EXPECT_EQ((std::vector<std::string>{"(7FE0,0010)", "4294967280", "128"}), refusal.args);
  const std::string english =
      "element (7FE0,0010) claims 4294967280 bytes where 128 remain (truncated or damaged file)";
  EXPECT_EQ(english, refusal.message);

  std::string console;
  {
    CoutCapture out;
    ImagePtr img(loadDicomFile(path.c_str()));
    EXPECT_FALSE(img);
    console = out.text();
  }
  const std::string error = lastDicomError();
  EXPECT_EQ(path + ": " + english, error);
  EXPECT_NE(std::string::npos, console.find("[" + path + "]: " + english)) << console;

  struct Case {
    const char* language;
    const char* separator;  // between the file and its reason
    const char* reason;
  } cases[] = {
      {"de", ": ", "Element (7FE0,0010) beansprucht 4294967280 Bytes, wo noch 128 übrig sind "
             "(abgeschnittene oder beschädigte Datei)"},
      {"fr", "\u00a0: ", "l'élément (7FE0,0010) annonce 4294967280 octets là où il en reste 128 "
             "(fichier tronqué ou endommagé)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    Language language(c.language);
    ASSERT_TRUE(language.loaded());
    EXPECT_EQ(QString::fromUtf8(c.reason), dicomReasonText(refusal.code, refusal.args));
    // The scan of its folder keeps the code for the list of unreadable files.
    DicomFolder scan;
    scan.scan(dir.path().c_str(), false);
    bool listed = false;
    for (const DicomReason& r : scan.unreadable())
      if (r.file == path) {
        listed = true;
        EXPECT_EQ(QString::fromLocal8Bit(path.c_str()) + QString::fromUtf8(c.separator) + QString::fromUtf8(c.reason),
                  dicomReasonText(r));
      }
    EXPECT_TRUE(listed);
  }
  EXPECT_EQ(QString::fromStdString(english), dicomReasonText(refusal.code, refusal.args));
}

// The program's own reasons (a reader that does not start, a scan that
// gives up or is cancelled, a folder that is none or cannot be listed, the
// checks of a volume) are worded in German and French, their numbers with
// the decimal separator of the language; texts that are no number (a tag,
// a UID, a byte count) stay as they are.
TEST(DicomReasons, TheProgramsOwnReasonsInGermanAndFrenchWithDecimalCommas) {
  const uint16_t own[] = {dicomreason::kReaderKilled,      dicomreason::kReaderStalled,
                          dicomreason::kReplyDiffersFromHeader, dicomreason::kDiffersFromFirst,
                          dicomreason::kNoMemoryForVolume, dicomreason::kPixelDataNotTaken,
                          dicomreason::kVolumeTooLarge,    dicomreason::kPropertiesNotSet,
                          dicomreason::kGaveUp,            dicomreason::kCancelled,
                          dicomreason::kNotRead,           dicomreason::kReaderCouldNotStart,
                          dicomreason::kNotOfTheScan,      dicomreason::kNoSuchSeries,
                          dicomreason::kNotAFolder,        dicomreason::kCannotList,
                          dicomreason::kCutOffSave};
  const std::vector<std::string> args = {"1", "2", "3", "4", "5", "6"};
  struct Case {
    const char* language;
    const char* notAFolder;
    const char* decimal;
  } cases[] = {
      {"de", "kein Ordner: /nirgends", "26,5209"},
      {"fr", "pas un dossier\u00a0: /nirgends", "26,5209"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    Language language(c.language);
    ASSERT_TRUE(language.loaded());
    for (uint16_t code : own) {
      SCOPED_TRACE(code);
      EXPECT_NE(QString::fromStdString(dicomReasonEnglish(code, args)), dicomReasonText(code, args));
    }
    EXPECT_EQ(QString::fromUtf8(c.decimal), dicomNumberText("26.5209"));
    EXPECT_EQ(QStringLiteral("-0,5"), dicomNumberText("-0.5"));
    for (const char* same : {"4294967280", "(7FE0,0010)", "1.2.840.10008", "/tmp/1.5", "12."})
      EXPECT_EQ(QString::fromLatin1(same), dicomNumberText(same));
    // A folder that is none: the scan's reason, as the window words it.
    DicomFolder scan;
    EXPECT_FALSE(scan.scan("/nirgends", false));
    EXPECT_EQ(dicomreason::kNotAFolder, scan.reason().code);
    EXPECT_EQ(QString::fromUtf8(c.notAFolder), dicomReasonText(scan.reason()));
  }
  EXPECT_EQ(QStringLiteral("26.5209"), dicomNumberText("26.5209"));
}

// Writes five slices, f000.dcm to f004.dcm; the last carries an overlay of
// 65535 x 65535 bits in 8 bytes of Overlay Data, which the DICOM library
// throws on as it reads the image.
void writeSeriesWithUndecodableOverlay(const std::string& folder) {
  makeSeries(folder, "{\"files\":[{},{},{},{},{}]}");
  const std::string script =
      "import sys, pydicom\n"
      "ds = pydicom.dcmread(sys.argv[1])\n"
      "ds.add_new(0x60000010, 'US', 65535)\n"
      "ds.add_new(0x60000011, 'US', 65535)\n"
      "ds.add_new(0x60000040, 'CS', 'G')\n"
      "ds.add_new(0x60000050, 'SS', [1, 1])\n"
      "ds.add_new(0x60000100, 'US', 1)\n"
      "ds.add_new(0x60000102, 'US', 0)\n"
      "ds.add_new(0x60003000, 'OW', bytes(8))\n"
      "ds.save_as(sys.argv[1], write_like_original=False)\n";
  ASSERT_TRUE(testutil::writeFile(folder + "/overlay.py", script));
  ASSERT_EQ(0, testutil::run("/usr/bin/python3 '" + folder + "/overlay.py' '" + folder + "/f004.dcm'"));
  std::remove((folder + "/overlay.py").c_str());
}

// A file whose overlay the library cannot decode is refused with a reason in
// the user's words, in every language and in both DICOM commands; the
// library's own words reach the console alone.
TEST(DicomReasons, WhatTheLibraryThrowsIsToldInTheUsersWords) {
  const QString cwd = QDir::currentPath();
  testutil::TempDir dir;
  writeSeriesWithUndecodableOverlay(dir.path());
  const std::string path = dir.file("f004.dcm");
  dicomread::ReaderRefusal refusal;
  {
    const StoredReadsOff readers;
    ASSERT_TRUE(readerRefusesLoad(path, 1 << 20, &refusal));
  }
  EXPECT_EQ(dicomreason::kLibraryCannotDecodeImage, refusal.code);
  ASSERT_EQ(1u, refusal.args.size());
  const std::string library = refusal.args.front();
  ASSERT_FALSE(library.empty());
  // The console keeps them.
  EXPECT_EQ("the DICOM library could not decode its image [" + library + "]",
            dicomReasonEnglish(refusal.code, refusal.args));

  struct Case {
    const char* language;
    const char* file;  // the file as the reason names it
    const char* reason;
  } cases[] = {
      {"en", "f004.dcm: ", "the DICOM library could not decode its image"},
      {"de", "f004.dcm: ", "die DICOM-Bibliothek konnte ihr Bild nicht dekodieren"},
      {"fr", "f004.dcm\u00a0: ", "la bibliothèque DICOM n'a pas pu décoder son image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    Language language(c.language);
    ASSERT_TRUE(language.loaded());
    const QString reason = QString::fromUtf8(c.reason);
    EXPECT_EQ(reason, dicomReasonText(refusal.code, refusal.args));

    // "Open Dicom Series": the series is refused, naming the file.
    ImageManager manager;
    QStringList failures;
    std::string console;
    {
      CoutCapture out;
      EXPECT_TRUE(manager.loadDicomSeries(QString::fromStdString(dir.path()), &failures).isEmpty());
      console = out.text();
    }
    ASSERT_EQ(1, failures.size());
    EXPECT_TRUE(failures.front().contains(QString::fromUtf8(c.file) + reason))
        << failures.front().toStdString();
    EXPECT_FALSE(failures.front().contains(QString::fromStdString(library))) << failures.front().toStdString();
    EXPECT_NE(std::string::npos, console.find(library)) << console;

    // The import with its Input Filter: refused in a box, in the same
    // words, before any further question.
    dialoghelper::DialogAnswerer answers;
    answers
        .then([](QWidget* w) {
          w->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        })
        .pressStandardButton(QMessageBox::Ok);
    {
      CoutCapture out;
      testing::internal::CaptureStderr();
      EXPECT_EQ(nullptr, manager.loadDicomSeriesInteractively(QString::fromStdString(dir.path())));
      testing::internal::GetCapturedStderr();
    }
    dialoghelper::expectAllAnswered(answers);
    ASSERT_EQ(2, answers.seen().size());
    const QString box = answers.seen().back().informativeText;
    EXPECT_TRUE(box.contains(QString::fromUtf8(c.file) + reason)) << box.toStdString();
    EXPECT_FALSE(box.contains(QString::fromStdString(library))) << box.toStdString();
  }
  QDir::setCurrent(cwd);
}

// Every reason an exception gives keeps the exception's words for the
// console alone, in every language.
TEST(DicomReasons, AnExceptionsWordsReachTheConsoleAlone) {
  const std::string words = "vector::_M_default_append";
  for (const char* language : {"en", "de", "fr"}) {
    SCOPED_TRACE(language);
    Language catalogue(language);
    ASSERT_TRUE(catalogue.loaded());
    for (uint16_t code : {dicomreason::kLibraryCannotRead, dicomreason::kLibraryCannotDecodeImage,
                          dicomreason::kPropertiesNotSet}) {
      SCOPED_TRACE(code);
      const QString shown = dicomReasonText({"/d/f.dcm", code, {words}});
      EXPECT_TRUE(shown.startsWith(QStringLiteral("/d/f.dcm"))) << shown.toStdString();
      EXPECT_FALSE(shown.contains(QString::fromStdString(words))) << shown.toStdString();
      EXPECT_NE(std::string::npos, dicomReasonEnglish(code, {words}).find(words));
    }
  }
}

}  // namespace
