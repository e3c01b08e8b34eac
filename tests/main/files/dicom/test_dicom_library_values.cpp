// Values a DICOM load takes as the library derives them for a file (the
// geometry of multi-frame objects in their functional groups or a frame
// offset vector), voxels of every byte order, stored values plus an
// intercept that leave the table's voxel type, and the reasons of files
// that are not read.
#include "files/dicom/DicomReaderTesting.h"
#include "files/dicom/DicomReaderPool.h"
#include "files/dicom/DicomReasons.h"

#include <Common/Image.h>
#include <Common/ImageBase.h>

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dicom_test_support.h"
#include "interfacelanguage.h"
#include "testutil.h"

using namespace dicomtest;

namespace {

// Writes one of tests/data/make_geometry_dicom.py's files; its path.
std::string makeGeometryFile(const std::string& folder, const char* kind) {
  std::string out;
  EXPECT_EQ(0, testutil::run("/usr/bin/python3 '" + testutil::dataDir() + "/make_geometry_dicom.py' '" +
                                 folder + "' " + kind,
                             &out));
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The library's own view of a file, as its information tool prints it:
// "Origin: (x,y,z)" and "Spacing: (x,y,z)".
struct LibraryGeometry {
  double origin[3] = {0, 0, 0}, spacing[3] = {0, 0, 0};
};
LibraryGeometry libraryGeometry(const std::string& path) {
  std::string out;
  EXPECT_EQ(0, testutil::run("gdcminfo '" + path + "'", &out));
  LibraryGeometry g;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    double* into = line.rfind("Origin: (", 0) == 0 ? g.origin
                   : line.rfind("Spacing: (", 0) == 0 ? g.spacing
                                                       : nullptr;
    if (into) EXPECT_EQ(3, std::sscanf(line.c_str() + line.find('(') + 1, "%lf,%lf,%lf", &into[0], &into[1], &into[2]));
  }
  return g;
}

// An Enhanced MR file whose spacing, thickness, orientation and positions
// lie only in its functional groups, and a dose grid whose frames lie at
// the offsets of a frame offset vector: opened alone and as a series, each
// takes the spacing and position the library derives.
TEST(DicomLibraryValues, GeometryFromFunctionalGroupsAndFrameOffsets) {
  struct Case {
    const char* kind;
    double spacing[3];  // x (columns), y (rows), z: as the library derives them
    double origin[3];
  } cases[] = {
      {"enhanced", {0.4, 0.3, 2.5}, {10, -20, 30}},
      {"dose", {0.25, 0.5, 5}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    testutil::TempDir dir;
    const std::string path = makeGeometryFile(dir.path(), c.kind);
    ASSERT_FALSE(path.empty());
    const LibraryGeometry lib = libraryGeometry(path);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(c.spacing[k], lib.spacing[k], 1e-9);
      EXPECT_NEAR(c.origin[k], lib.origin[k], 1e-9);
    }
    {
      CoutCapture quiet;
      ImagePtr file(loadDicomFile(path.c_str()));
      ASSERT_TRUE(file);
      EXPECT_EQ(4, file->getDepth());
      for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(static_cast<float>(c.spacing[k]), file->getSpacing(k)) << k;
        EXPECT_FLOAT_EQ(static_cast<float>(c.origin[k]), file->getPosition()[k]) << k;
      }
      EXPECT_FLOAT_EQ(1.0f, file->getSpacing(3));
    }
    for (bool librarySpacing : {true, false}) {
      SCOPED_TRACE(librarySpacing);
      CoutCapture quiet;
      ImagePtr series(loadDicomSeries(dir.path().c_str(), false, 0, true, librarySpacing));
      ASSERT_TRUE(series) << lastDicomError();
      EXPECT_EQ(1, series->getDepth());
      EXPECT_EQ(4, series->getNumberOfFrames());
      for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(static_cast<float>(c.spacing[k]), series->getSpacing(k)) << k;
        EXPECT_FLOAT_EQ(static_cast<float>(c.origin[k]), series->getPosition()[k]) << k;
      }
      EXPECT_FLOAT_EQ(static_cast<float>(c.spacing[2]), series->getSpacing(3));
    }
  }
}

// The voxels of a volume of T, in buffer order.
template <typename T>
std::vector<long long> voxelsOf(VARO::Image* img) {
  std::vector<long long> out;
  auto* typed = dynamic_cast<VARO::ImageBase<T>*>(img);
  if (!typed) return out;
  for (size_t k = 0; k < img->getElementCount(); ++k) out.push_back(typed->getBuffer()[k]);
  return out;
}

// pydicom's values (frame, row, column) in the order of a loaded volume's
// buffer (rows and frames mirrored), plus offset.
std::vector<long long> asLoaded(const PyPixels& p, long long offset = 0) {
  std::vector<long long> out;
  for (int f = p.frames - 1; f >= 0; --f)
    for (int y = p.rows - 1; y >= 0; --y)
      for (int x = 0; x < p.cols; ++x)
        out.push_back(p.values[(static_cast<size_t>(f) * p.rows + y) * p.cols + x] + offset);
  return out;
}

// 32-bit voxels in explicit VR big endian open as their little-endian twin
// and as pydicom reads them, signed and unsigned, in a written file and in
// the dose grid pydicom ships in both byte orders.
TEST(DicomLibraryValues, ThirtyTwoBitBigEndianOpensAsItsLittleEndianTwin) {
  struct Case {
    bool isSigned;
    const char* values;
  } cases[] = {
      {false, "[1249000, 0, 4000000000, 65536, 1, 305419896]"},
      {true, "[1249000, -1249000, -2147483648, 2147483647, -1, 305419896]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.isSigned);
    testutil::TempDir dir;
    const std::string common = std::string("\"rows\":2,\"cols\":3,\"bits\":32,\"signed\":") +
                               (c.isSigned ? "true" : "false") + ",\"values\":" + c.values;
    const std::vector<PyPixels> py = makeSeries(
        dir.path(), "{" + common + ",\"files\":[{\"name\":\"le.dcm\",\"syntax\":\"explicit_le\"},"
                    "{\"name\":\"be.dcm\",\"syntax\":\"explicit_be\",\"uid\":\"1.2.3.4\"}]}");
    ASSERT_EQ(2u, py.size());
    CoutCapture quiet;
    ImagePtr le(loadDicomFile(dir.file("le.dcm").c_str()));
    ImagePtr be(loadDicomFile(dir.file("be.dcm").c_str()));
    ASSERT_TRUE(le);
    ASSERT_TRUE(be);
    EXPECT_EQ(le->getGLDataType(), be->getGLDataType());
    const auto values = [&](VARO::Image* img) {
      return c.isSigned ? voxelsOf<int>(img) : voxelsOf<unsigned int>(img);
    };
    EXPECT_EQ(asLoaded(py[0]), values(le.get()));
    EXPECT_EQ(asLoaded(py[1]), values(be.get()));
    EXPECT_EQ(values(le.get()), values(be.get()));
  }
  CoutCapture quiet;
  const std::vector<PyPixels> py = pydicomPixels({realFile("rtdose_expb_1frame.dcm")});
  ASSERT_EQ(1u, py.size());
  ImagePtr le(loadDicomFile(realFile("rtdose_1frame.dcm").c_str()));
  ImagePtr be(loadDicomFile(realFile("rtdose_expb_1frame.dcm").c_str()));
  ASSERT_TRUE(le);
  ASSERT_TRUE(be);
  EXPECT_EQ(asLoaded(py[0]), voxelsOf<unsigned int>(be.get()));
  EXPECT_EQ(voxelsOf<unsigned int>(le.get()), voxelsOf<unsigned int>(be.get()));
}

// Stored values plus the intercept that leave the voxel type the table
// picks open in a signed type wide enough for every one (through the
// program's own read of a series, the readers' decoding, and a single
// file); those that fit keep their type; where no type holds them the file
// is refused with that reason.
TEST(DicomLibraryValues, StoredValuesPlusTheInterceptNeverWrap) {
  struct Case {
    const char* name;
    int bits;
    const char* values;
    double intercept;
    unsigned int glType;  // 0: refused
  } cases[] = {
      {"unsigned 16 beyond the signed range", 16, "[0, 100, 32767, 32768, 33829, 34063]", -1024,
       VARO::VARO_GL_INT},
      {"unsigned 16 up to its largest value", 16, "[65535, 1, 2, 3, 4, 5]", -1024, VARO::VARO_GL_INT},
      {"unsigned 16 raised beyond its range", 16, "[65535, 1, 2, 3, 4, 5]", 1000, VARO::VARO_GL_INT},
      {"unsigned 16 within the signed range", 16, "[0, 100, 4095, 3000, 2, 1]", -1024,
       VARO::VARO_GL_SHORT},
      {"unsigned 16 back within the signed range", 16, "[40000, 40001, 35000, 34000, 33000, 32768]",
       -10000, VARO::VARO_GL_SHORT},
      {"unsigned 8 beyond the signed range", 8, "[200, 255, 0, 1, 127, 128]", -100,
       VARO::VARO_GL_SHORT},
      {"unsigned 32 beyond every signed type", 32, "[4000000000, 1, 2, 3, 4, 5]", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    char spec[512];
    std::snprintf(spec, sizeof spec,
                  "{\"rows\":2,\"cols\":3,\"bits\":%d,\"intercept\":%g,\"values\":%s,"
                  "\"files\":[{},{},{}]}",
                  c.bits, c.intercept, c.values);
    const std::vector<PyPixels> py = makeSeries(dir.path(), spec);
    ASSERT_EQ(3u, py.size());
    std::vector<long long> expected;
    for (size_t i = py.size(); i-- > 0;) {
      const std::vector<long long> slice = asLoaded(py[i], static_cast<long long>(c.intercept));
      expected.insert(expected.end(), slice.begin(), slice.end());
    }
    const auto values = [&](VARO::Image* img) {
      return c.glType == VARO::VARO_GL_INT ? voxelsOf<int>(img) : voxelsOf<short>(img);
    };
    for (bool stored : {true, false}) {
      SCOPED_TRACE(stored ? "read by the program" : "decoded by the readers");
      std::unique_ptr<StoredReadsOff> off(stored ? nullptr : new StoredReadsOff);
      CoutCapture quiet;
      ImagePtr series(loadDicomSeries(dir.path().c_str(), false, 0, true, true));
      if (c.glType == 0) {
        EXPECT_FALSE(series);
        EXPECT_EQ(dicomreason::kValuesBeyondType, lastDicomReason().code);
        EXPECT_EQ((std::vector<std::string>{"-1"}), lastDicomReason().args);
        continue;
      }
      ASSERT_TRUE(series) << lastDicomError();
      EXPECT_EQ(c.glType, series->getGLDataType());
      EXPECT_EQ(expected, values(series.get()));
      EXPECT_EQ("Test^Knee", series->getProperty("Patient's Name"));
      EXPECT_EQ("1", series->getSliceProperty(2, "Instance Number"));
      EXPECT_FLOAT_EQ(static_cast<float>(*std::min_element(expected.begin(), expected.end())),
                      series->getMinValue());
      EXPECT_FLOAT_EQ(static_cast<float>(*std::max_element(expected.begin(), expected.end())),
                      series->getMaxValue());
    }
    CoutCapture quiet;
    ImagePtr file(loadDicomFile(py[0].path.c_str()));
    if (c.glType == 0) {
      EXPECT_FALSE(file);
      EXPECT_EQ(dicomreason::kValuesBeyondType, lastDicomReason().code);
      continue;
    }
    ASSERT_TRUE(file) << lastDicomError();
    EXPECT_EQ(c.glType, file->getGLDataType());
    EXPECT_EQ(asLoaded(py[0], static_cast<long long>(c.intercept)), values(file.get()));
    EXPECT_EQ(py[0].path, file->getProperty("filename"));
  }
}

// A stated slice spacing that reproduces every written position within
// half a unit of its last decimal is the spacing, without a note, where
// the library's spacing is asked for: here slices 4 mm apart along a line
// a fifth of a degree from the normal of their orientation (written to
// three decimals, as precise as that), 3.99998 mm apart along the normal,
// their positions written to four decimals. A stated spacing that does not
// reproduce them (3.9) gives the note, and the positions' step holds.
TEST(DicomLibraryValues, AStatedSpacingThatExplainsThePositionsStands) {
  const double column[3] = {0, 0.999, -0.045};
  double normal[3] = {0, -column[2], column[1]};  // (1, 0, 0) x column
  const double len = std::sqrt(normal[1] * normal[1] + normal[2] * normal[2]);
  for (double& v : normal) v /= len;
  const double cosine = 3.99998 / 4, sine = std::sqrt(1 - cosine * cosine);
  // The step: 4 mm, tilted from the normal towards the rows' direction.
  const double step[3] = {4 * sine, 4 * cosine * normal[1], 4 * cosine * normal[2]};
  for (const char* between : {"4", "3.9"}) {
    SCOPED_TRACE(between);
    std::ostringstream json;
    json.setf(std::ios::fixed);
    json.precision(4);
    json << "{\"between\":" << between << ",\"orientation\":[1,0,0,0,0.999,-0.045],\"files\":[";
    const int n = 30;
    for (int k = 0; k < n; ++k)
      json << (k ? "," : "") << "{\"position\":[" << step[0] * k << "," << step[1] * k << ","
           << step[2] * k << "]}";
    json << "]}";
    testutil::TempDir dir;
    ASSERT_EQ(static_cast<size_t>(n), makeSeries(dir.path(), json.str()).size());
    CoutCapture out;
    ImagePtr img(loadDicomSeries(dir.path().c_str(), false, 0, true, true));
    ASSERT_TRUE(img) << lastDicomError();
    const bool stands = std::string(between) == "4";
    EXPECT_NEAR(stands ? 4.0 : 3.99998, img->getSpacing(2), 3e-6);
    EXPECT_EQ(!stands, out.text().find("the positions hold") != std::string::npos) << out.text();
  }
}

using Language = testutil::InterfaceLanguage;

// Writes a file of 8-bit RGB voxels (3 samples per pixel), or of 1 bit per
// pixel, with pydicom, at z along the normal.
void writeFileOf(const std::string& path, const char* kind, const char* uid, const char* z = "0") {
  const std::string script = std::string(
      "import sys, numpy, pydicom\n"
      "from pydicom.dataset import FileDataset, FileMetaDataset\n"
      "from pydicom.uid import ExplicitVRLittleEndian\n"
      "meta = FileMetaDataset()\n"
      "meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.7'\n"
      "meta.MediaStorageSOPInstanceUID = '1.2.826.0.1.3680043.2.1125.50.' + str(abs(hash(sys.argv[1])) % 1000)\n"
      "meta.TransferSyntaxUID = ExplicitVRLittleEndian\n"
      "ds = FileDataset(sys.argv[1], {}, file_meta=meta, preamble=b'\\0' * 128)\n"
      "ds.SOPClassUID = meta.MediaStorageSOPClassUID\n"
      "ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID\n"
      "ds.SeriesInstanceUID = sys.argv[3]\n"
      "ds.PatientName = 'Test^Reasons'\n"
      "ds.Rows = 8\n"
      "ds.Columns = 8\n"
      "ds.ImagePositionPatient = [0, 0, float(sys.argv[4])]\n"
      "ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]\n"
      "ds.PixelRepresentation = 0\n"
      "if sys.argv[2] == 'colour':\n"
      "    ds.SamplesPerPixel = 3\n"
      "    ds.PhotometricInterpretation = 'RGB'\n"
      "    ds.PlanarConfiguration = 0\n"
      "    ds.BitsAllocated = 8\n"
      "    ds.BitsStored = 8\n"
      "    ds.HighBit = 7\n"
      "    ds.PixelData = bytes(range(192))\n"
      "else:\n"
      "    ds.SamplesPerPixel = 1\n"
      "    ds.PhotometricInterpretation = 'MONOCHROME2'\n"
      "    ds.BitsAllocated = 1\n"
      "    ds.BitsStored = 1\n"
      "    ds.HighBit = 0\n"
      "    ds.PixelData = bytes([0x55] * 8)\n"
      "ds.save_as(sys.argv[1], write_like_original=False)\n");
  ASSERT_EQ(0, testutil::runPython(script, {path, kind, uid, z}));
}

// Writes a 512 x 512 16-bit file as stored (raw/big.dcm in the folder
// above `folder`), its JPEG 2000 twin (at soundPath, when given) through the
// library's converter, and the twin with bytes in the middle of its
// codestream overwritten (folder/name).
void writeDamagedJpeg2000(const std::string& folder, const char* name,
                          const std::string& soundPath = std::string()) {
  const std::string base = folder.substr(0, folder.rfind('/'));
  const std::string raw = base + "/raw/big.dcm";
  if (!std::ifstream(raw)) {
    makeSeries(base + "/raw", "{\"rows\":512,\"cols\":512,\"files\":[{\"name\":\"big.dcm\"}]}");
    // Values that compress as a scanner's do, not a short pattern.
    const std::string noise =
        "import sys, numpy, pydicom\n"
        "ds = pydicom.dcmread(sys.argv[1])\n"
        "ds.PixelData = numpy.random.RandomState(1).randint(0, 4096, 512 * 512).astype('<u2').tobytes()\n"
        "ds.save_as(sys.argv[1], write_like_original=False)\n";
    ASSERT_EQ(0, testutil::runPython(noise, {raw}));
  }
  const std::string j2k = soundPath.empty() ? base + "/j2k.dcm" : soundPath;
  ASSERT_EQ(0, testutil::run("mkdir -p '" + folder + "' '" + j2k.substr(0, j2k.rfind('/')) + "'"));
  ASSERT_EQ(0, testutil::run("gdcmconv --j2k '" + raw + "' '" + j2k + "'"));
  const std::string script =
      "import sys\n"
      "b = bytearray(open(sys.argv[1], 'rb').read())\n"
      "soc = b.find(b'\\xff\\x4f\\xff\\x51')\n"
      "sod = b.find(b'\\xff\\x93', soc)\n"
      "assert soc > 0 and sod > soc and sod + 4000 < len(b)\n"
      "b[sod + 102:sod + 2102] = b'\\xff' * 2000\n"
      "open(sys.argv[2], 'wb').write(b)\n";
  ASSERT_EQ(0, testutil::runPython(script, {j2k, folder + "/" + name}));
}

// The reasons of files that are not read are true and the same every run:
// two identical colour files as a series are refused, as the single file
// is, for their samples (not as differing from the first); a 1-bit image
// for its bits; a JPEG 2000 stream damaged in its middle as damaged. Each
// reason reads in plain words in English, German and French.
TEST(DicomLibraryValues, TrueReasonsInEnglishGermanAndFrench) {
  testutil::TempDir dir;
  const std::string colour = dir.path() + "/colour", bit = dir.path() + "/bit",
                    damaged = dir.path() + "/damaged";
  for (const std::string& folder : {colour, bit, damaged}) ASSERT_EQ(0, testutil::run("mkdir -p '" + folder + "'"));
  writeFileOf(colour + "/a.dcm", "colour", "1.2.826.0.1.3680043.2.1125.51");
  writeFileOf(colour + "/b.dcm", "colour", "1.2.826.0.1.3680043.2.1125.51", "1");
  writeFileOf(bit + "/one.dcm", "bit", "1.2.826.0.1.3680043.2.1125.52");
  writeDamagedJpeg2000(damaged, "middle.dcm");

  struct Case {
    const char* name;
    std::string folder, file;  // the folder loaded as a series, the file its reason names
    uint16_t code;
    std::vector<std::string> args;
    const char* words[3];  // en, de, fr
  } cases[] = {
      {"colour series", colour, colour + "/a.dcm", dicomreason::kSamplesNotRead, {"3"},
       {"3 samples per pixel are not read", "3 Abtastwerte je Pixel werden nicht gelesen",
        "3 échantillons par pixel ne sont pas lus"}},
      {"1-bit image", bit, bit + "/one.dcm", dicomreason::kSingleBitNotRead, {},
       {"images of 1 bit per pixel are not read", "Bilder mit 1 Bit pro Pixel werden nicht gelesen",
        "les images à 1 bit par pixel ne sont pas lues"}},
      {"damaged JPEG 2000 stream", damaged, damaged + "/middle.dcm", dicomreason::kDamagedStream, {},
       {"its compressed pixel data are damaged", "seine komprimierten Pixeldaten sind beschädigt",
        "ses données de pixels compressées sont endommagées"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int run = 0; run < 3; ++run) {
      CoutCapture quiet;
      ImagePtr series(loadDicomSeries(c.folder.c_str(), false, 0, true, true));
      EXPECT_FALSE(series);
      EXPECT_EQ(c.file, lastDicomReason().file);
      EXPECT_EQ(c.code, lastDicomReason().code);
      EXPECT_EQ(c.args, lastDicomReason().args);
      ImagePtr file(loadDicomFile(c.file.c_str()));
      EXPECT_FALSE(file);
      EXPECT_EQ(c.code, lastDicomReason().code);
      EXPECT_EQ(c.args, lastDicomReason().args);
    }
    const char* languages[3] = {"en", "de", "fr"};
    for (int l = 0; l < 3; ++l) {
      SCOPED_TRACE(languages[l]);
      Language language(languages[l]);
      ASSERT_TRUE(language.loaded());
      EXPECT_EQ(QString::fromUtf8(c.words[l]), dicomReasonText(c.code, c.args));
    }
  }
  // The reason of values beyond every voxel type, in the three languages.
  const char* beyond[3][2] = {
      {"en", "its values with the rescale intercept -1 do not fit any voxel type that is read"},
      {"de", "seine Werte mit dem Rescale Intercept -1 passen in keinen gelesenen Voxeltyp"},
      {"fr", "ses valeurs avec l’ordonnée à l’origine (Rescale Intercept) -1 ne tiennent dans "
             "aucun type de voxel lu"}};
  for (const auto& b : beyond) {
    Language language(b[0]);
    ASSERT_TRUE(language.loaded());
    EXPECT_EQ(QString::fromUtf8(b[1]), dicomReasonText(dicomreason::kValuesBeyondType, {"-1"}));
  }
}

// A large sound JPEG 2000 file loads every time, while several loads run
// at once; its twin with a damaged stream is refused as damaged every time.
TEST(DicomLibraryValues, ASoundJpeg2000FileIsNeverRefusedAndADamagedOneAlwaysAsDamaged) {
  testutil::TempDir dir;
  const std::string sound = dir.path() + "/sound", damaged = dir.path() + "/damaged";
  writeDamagedJpeg2000(damaged, "middle.dcm", sound + "/big.dcm");
  ImagePtr reference;
  {
    CoutCapture quiet;
    reference.reset(loadDicomFile((dir.path() + "/raw/big.dcm").c_str()));
  }
  ASSERT_TRUE(reference);
  // (The loads' lines go to the console: one capture is not for threads.)
  constexpr int kLoadsAtOnce = 4, kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::thread> loads;
    std::vector<ImagePtr> volumes(kLoadsAtOnce);
    std::vector<DicomReason> reasons(kLoadsAtOnce);
    for (int k = 0; k < kLoadsAtOnce; ++k)
      loads.emplace_back([&, k] {
        const std::string& folder = k % 2 ? damaged : sound;
        volumes[k].reset(loadDicomSeries(folder.c_str(), false, 0, true, true));
        reasons[k] = lastDicomReason();
      });
    for (std::thread& t : loads) t.join();
    for (int k = 0; k < kLoadsAtOnce; ++k) {
      if (k % 2) {
        EXPECT_FALSE(volumes[k]);
        EXPECT_EQ(dicomreason::kDamagedStream, reasons[k].code) << reasons[k].code;
      } else {
        ASSERT_TRUE(volumes[k]) << reasons[k].code;
        EXPECT_TRUE(sameVoxels(reference.get(), volumes[k].get()));
      }
    }
  }
}

// A decode that runs out of memory in a reader (as one under too small a
// cap does) is tried once more in a fresh worker: the sound file loads.
// Out of memory twice, a file is refused: a stored
// one for memory, a compressed one as damaged (its second try had room for
// all it declares).
TEST(DicomLibraryValues, ADecodeOutOfMemoryIsTriedOnceMoreInAFreshWorker) {
  testutil::TempDir dir;
  const std::string sound = dir.path() + "/sound", damaged = dir.path() + "/damaged";
  writeDamagedJpeg2000(damaged, "middle.dcm", sound + "/big.dcm");
  const std::string raw = dir.path() + "/raw/big.dcm", j2k = sound + "/big.dcm";
  ImagePtr reference;
  {
    CoutCapture quiet;
    reference.reset(loadDicomFile(raw.c_str()));
  }
  ASSERT_TRUE(reference);
  struct Case {
    std::string path;
    uint16_t twice;  // the reason when it runs out twice
  } cases[] = {{raw, dicomreason::kNoMemory}, {j2k, dicomreason::kDamagedStream}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    {
      const std::string counter = dir.path() + "/once" + std::to_string(c.twice);
      TestReader reader("nomemory:1:" + counter + ":" + c.path);
      CoutCapture quiet;
      ImagePtr file(loadDicomFile(c.path.c_str()));
      ASSERT_TRUE(file) << lastDicomError();
      EXPECT_TRUE(sameVoxels(reference.get(), file.get()));
      EXPECT_EQ(1u, testutil::readFile(counter).size());
    }
    {
      const std::string counter = dir.path() + "/twice" + std::to_string(c.twice);
      TestReader reader("nomemory:2:" + counter + ":" + c.path);
      CoutCapture quiet;
      ImagePtr file(loadDicomFile(c.path.c_str()));
      EXPECT_FALSE(file);
      EXPECT_EQ(c.twice, lastDicomReason().code);
      EXPECT_EQ(2u, testutil::readFile(counter).size());
    }
  }
}

}  // namespace
