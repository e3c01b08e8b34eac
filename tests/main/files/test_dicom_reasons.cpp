// The reader's reasons for refusing a file: a code and arguments on the
// reader child's protocol, worded in English for the console and in the
// user's language for the window.
#include "files/DicomReader.h"
#include "files/DicomReaderPool.h"
#include "files/DicomReasons.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>

#include "dicom_test_support.h"
#include "testutil.h"

using namespace dicomtest;

namespace {

// Every code's English text gives back its code and arguments, whatever
// the arguments hold (texts of the file, a ": ", a "%1").
TEST(DicomReasons, EveryEnglishReasonGivesBackItsCodeAndArguments) {
  const std::vector<std::string> args = {"(7FE0,0010)", "a: b %1", "12", "7", "8", "9"};
  for (uint16_t code = 1; code < dicomreason::kCodeCount; ++code) {
    SCOPED_TRACE(code);
    const char* tmpl = dicomreason::englishTemplate(code);
    if (!tmpl) continue;  // a number kept free within a block of codes
    size_t used = 0;
    for (const char* p = tmpl; *p; ++p)
      if (p[0] == '%' && p[1] >= '1' && p[1] <= '9') used = std::max<size_t>(used, p[1] - '0');
    const std::vector<std::string> given(args.begin(), args.begin() + used);
    const std::string english = dicomReasonEnglish(code, given);
    uint16_t parsed = 0;
    std::vector<std::string> back;
    ASSERT_TRUE(parseDicomReason(english, &parsed, &back)) << english;
    EXPECT_EQ(code, parsed) << english;
    EXPECT_EQ(given, back) << english;
  }
  uint16_t code = 0;
  EXPECT_FALSE(parseDicomReason("some other text", &code, nullptr));
  EXPECT_EQ("some other text", dicomReasonText(std::string("some other text")).toStdString());
}

// Installs the program's catalogue of a language for the life of a scope.
class Language {
 public:
  explicit Language(const char* language) {
    loaded_ = translator_.load(QLatin1String(language), QCoreApplication::applicationDirPath());
    if (loaded_) QCoreApplication::installTranslator(&translator_);
  }
  ~Language() {
    if (loaded_) QCoreApplication::removeTranslator(&translator_);
  }
  bool loaded() const { return loaded_; }

 private:
  QTranslator translator_;
  bool loaded_ = false;
};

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
  bool refused = false;
  {
    dicomread::ReaderPool pool;
    pool.run(
        1, 1, 1, 1 << 20,
        [&](size_t, uint64_t offset) {
          return dicomread::loadRequest(path, dicomread::LoadExpectation(), false, offset, false);
        },
        [&](size_t, const dicomread::Outcome& o) {
          dicomproto::Reader r(o.data, o.size);
          refused = !o.died && r.u8() == 0 && dicomread::readRefusal(r, &refusal);
          return true;
        });
  }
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
    const char* reason;
  } cases[] = {
      {"de", "Element (7FE0,0010) beansprucht 4294967280 Bytes, wo noch 128 übrig sind "
             "(abgeschnittene oder beschädigte Datei)"},
      {"fr", "l'élément (7FE0,0010) annonce 4294967280 octets là où il en reste 128 "
             "(fichier tronqué ou endommagé)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    Language language(c.language);
    ASSERT_TRUE(language.loaded());
    EXPECT_EQ(QString::fromUtf8(c.reason), dicomReasonText(refusal.code, refusal.args));
    EXPECT_EQ(QString::fromLocal8Bit(path.c_str()) + QStringLiteral(": ") + QString::fromUtf8(c.reason),
              dicomReasonText(error));
  }
  EXPECT_EQ(QString::fromStdString(english), dicomReasonText(refusal.code, refusal.args));
}

}  // namespace
