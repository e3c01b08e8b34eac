// The texts a loaded DICOM file shows (image properties, slice properties,
// the element list of the import) for files with a scanner's header:
// sequences, private groups, long texts, binary values, multi-valued
// numbers. The expected texts are tests/data/scanner_header_texts.txt,
// written from the loads' own output when TIVORE_WRITE_EXPECTED_TEXTS names
// a file; every way of loading must give them.
#include "files/dicom/DicomReader.h"

#include <Common/Image.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dicom_test_support.h"
#include "testutil.h"

using namespace dicomtest;

namespace {

const char* const kExpectedTexts = TIVORE_SOURCE_DIR "/tests/data/scanner_header_texts.txt";

// A value as one line: control characters and the backslash escaped;
// values longer than 160 characters as their length, a hash and their
// first 60 characters.
std::string shown(const std::string& value) {
  std::string v = value;
  std::string out;
  if (v.size() > 160) {
    uint32_t h = 2166136261u;
    for (unsigned char c : v) h = (h ^ c) * 16777619u;
    char head[64];
    std::snprintf(head, sizeof head, "<%zu chars, hash %08x> ", v.size(), h);
    out = head;
    v = v.substr(0, 60);
  }
  for (unsigned char c : v) {
    if (c < 0x20 || c >= 0x7f) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string imageProperties(VARO::Image* img, const std::string& folder) {
  std::ostringstream out;
  std::vector<std::string> keys;
  img->getPropertyKeys(keys);
  for (const std::string& k : keys) {
    std::string v = img->getProperty(k);
    if (k == "filename" && v.compare(0, folder.size(), folder) == 0) v = "FOLDER" + v.substr(folder.size());
    out << k << " = " << shown(v) << "\n";
  }
  return out.str();
}

std::string sliceProperties(VARO::Image* img) {
  std::ostringstream out;
  for (int s = 0; s < img->getDepth(); ++s) {
    out << "-- slice " << s << "\n";
    std::vector<std::string> keys;
    img->getSlicePropertyKeys(s, keys);
    for (const std::string& k : keys) out << k << " = " << shown(img->getSliceProperty(s, k)) << "\n";
  }
  return out.str();
}

std::string elementList(const DicomFileElements& f) {
  std::ostringstream out;
  if (!f.ok) return "not read: " + f.error + "\n";
  for (const DicomElementText& e : f.elements) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "(%04X,%04X)", e.group, e.element);
    out << tag << " " << e.name << " = " << shown(e.value) << "\n";
  }
  return out.str();
}

// The sections of the expected texts: "## title" lines, each followed by
// its lines.
std::vector<std::pair<std::string, std::string>> sectionsOf(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 3, "## ") == 0)
      out.emplace_back(line.substr(3), std::string());
    else if (!out.empty())
      out.back().second += line + "\n";
  }
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first line where a and b differ, for the failure message.
std::string firstDifference(const std::string& a, const std::string& b) {
  std::istringstream ia(a), ib(b);
  std::string la, lb;
  for (int n = 1;; ++n) {
    const bool ga = static_cast<bool>(std::getline(ia, la)), gb = static_cast<bool>(std::getline(ib, lb));
    if (!ga && !gb) return "none";
    if (!ga || !gb || la != lb)
      return "line " + std::to_string(n) + ":\n  expected: " + (ga ? la : "<end>") +
             "\n  actual:   " + (gb ? lb : "<end>");
  }
}

}  // namespace

// Three files of one series in each byte order, loaded every way the
// program loads them: as a single file, as a scanned series read here and
// decoded by the readers, as listed files keeping their first frames, and
// as the import's element list (whole and up to the pixel data). The
// big-endian files show the same texts but for their transfer syntax.
TEST(DicomElementTexts, ScannerHeadersShowTheSameTextsEveryWayTheyLoad) {
  struct Syntax {
    const char* name;
    const char* uid;
  } const syntaxes[] = {{"explicit_le", "1.2.840.10008.1.2.1"}, {"explicit_be", "1.2.840.10008.1.2.2"}};
  std::vector<std::pair<std::string, std::string>> little;
  for (const Syntax& syntax : syntaxes) {
    SCOPED_TRACE(syntax.name);
    testutil::TempDir tmp;
    const std::string folder = tmp.path();
    makeSeries(folder, std::string("{\"scanner\":true,\"syntax\":\"") + syntax.name +
                           "\",\"rows\":4,\"cols\":3,\"files\":[{\"position\":[0,0,0]},"
                           "{\"position\":[0,0,3.5]},{\"position\":[0,0,7]}]}");
    const std::vector<std::string> paths = {folder + "/f000.dcm", folder + "/f001.dcm",
                                            folder + "/f002.dcm"};
    std::vector<std::pair<std::string, std::string>> got;
    {
      CoutCapture out;
      ImagePtr img(loadDicomFile(paths[0].c_str()));
      ASSERT_TRUE(img) << out.text();
      got.emplace_back("single file: image properties", imageProperties(img.get(), folder));
    }
    for (bool stored : {true, false}) {
      std::unique_ptr<StoredReadsOff> byReaders(stored ? nullptr : new StoredReadsOff);
      CoutCapture out;
      ImagePtr img(loadDicomSeries(folder.c_str(), false, 0, true, false));
      ASSERT_TRUE(img) << out.text();
      const std::string way = stored ? "series read here" : "series decoded by the readers";
      got.emplace_back(way + ": image properties", imageProperties(img.get(), folder));
      got.emplace_back(way + ": slice properties", sliceProperties(img.get()));
    }
    {
      CoutCapture out;
      ImagePtr img(assembleDicomVolume(paths, 3.5f, 1, DicomAssembly::FirstFrames, nullptr));
      ASSERT_TRUE(img) << out.text();
      got.emplace_back("first frames: image properties", imageProperties(img.get(), folder));
      got.emplace_back("first frames: slice properties", sliceProperties(img.get()));
    }
    for (bool upToPixelData : {false, true}) {
      const std::vector<DicomFileElements> listed = readDicomElements({paths[1]}, upToPixelData);
      ASSERT_EQ(1u, listed.size());
      got.emplace_back(std::string("element list") + (upToPixelData ? " up to the pixel data" : ""),
                       elementList(listed[0]));
    }

    // Both ways of reading a series give the same texts.
    ASSERT_EQ(got[1].second, got[3].second);
    ASSERT_EQ(got[2].second, got[4].second);
    if (little.empty()) {
      little = got;
      if (const char* to = std::getenv("TIVORE_WRITE_EXPECTED_TEXTS")) {
        std::ofstream w(to, std::ios::binary);
        for (const auto& s : got) w << "## " << s.first << "\n" << s.second;
      }
      const std::vector<std::pair<std::string, std::string>> expected =
          sectionsOf(readFile(kExpectedTexts));
      ASSERT_EQ(expected.size(), got.size()) << kExpectedTexts;
      for (size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE(got[k].first);
        EXPECT_EQ(expected[k].first, got[k].first);
        EXPECT_TRUE(expected[k].second == got[k].second)
            << firstDifference(expected[k].second, got[k].second);
      }
    } else {
      // The big-endian files: the little-endian texts, their transfer
      // syntax apart.
      for (size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE(got[k].first);
        std::string want = little[k].second;
        for (size_t at = 0; (at = want.find(syntaxes[0].uid, at)) != std::string::npos;)
          want.replace(at, std::string(syntaxes[0].uid).size(), syntax.uid);
        EXPECT_TRUE(want == got[k].second) << firstDifference(want, got[k].second);
      }
    }
  }
}

// Files of one series that list different elements: the second and third
// carry a private block the first lacks, so every later element sits at
// another place in their lists. Each property still merges the values of
// its own key alone.
TEST(DicomElementTexts, SeriesPropertiesMergeByKeyWhereFilesListDifferentElements) {
  testutil::TempDir tmp;
  makeSeries(tmp.path(), "{\"files\":[{\"position\":[0,0,0]},"
                         "{\"position\":[0,0,2],\"private\":\"first\"},"
                         "{\"position\":[0,0,4],\"private\":\"second\"},"
                         "{\"position\":[0,0,6]}]}");
  CoutCapture out;
  ImagePtr img(loadDicomSeries(tmp.path().c_str(), false, 0, true, false));
  ASSERT_TRUE(img) << out.text();
  const struct {
    const char* key;
    const char* value;
  } cases[] = {
      {"Modality", "MR"},
      {"Patient's Name", "Test^Knee"},
      {"Rows", "4"},
      {"Columns", "3"},
      {"Instance Number", "<ambiguous data>"},
      {"gdcm::Unknown (0009, 0010)", "TIVORE TEST"},
      {"gdcm::Unknown (0009, 1001)", "<ambiguous data>"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, img->getProperty(c.key)) << c.key;
  // File i is slice depth-1-i; the files without the block have no such key.
  EXPECT_EQ("first", img->getSliceProperty(2, "gdcm::Unknown (0009, 1001)"));
  EXPECT_EQ("second", img->getSliceProperty(1, "gdcm::Unknown (0009, 1001)"));
  EXPECT_EQ("", img->getSliceProperty(0, "gdcm::Unknown (0009, 1001)"));
  EXPECT_EQ("Test^Knee", img->getSliceProperty(2, "Patient's Name"));
}
