// Reading DICOM files the way the window's "Open Dicom Series" loads them
// (DicomFolder: one scan of the folder, then every unit from it, each
// decoded in reader children, which write the files into its mirrored
// volume, with its properties) against the DICOM library's own image reader
// decoding the same files in this process, warm, measured in the same
// iterations:
// - a series of 160 files of 512 x 512 unsigned 16-bit voxels;
// - a multi-echo knee examination of 8 echo times x 24 slices of 256 x 256
//   (one Series UID, written by tests/data/make_echo_exam.py), 8 volumes.
// The legacy loadDicomSeries of the series is measured too. The counter
// "ratio" is ours / library reader.
#include "files/DicomReader.h"
#include "files/DicomWriter.h"

#include <Common/ImageBase.h>

#include <benchmark/benchmark.h>

#include <gdcmImage.h>
#include <gdcmImageReader.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const int kWidth = 512, kHeight = 512, kDepth = 160;

// The series, written once per run into a temporary folder.
const std::string& seriesFolder() {
  static std::string folder;
  if (!folder.empty()) return folder;
  char tmpl[] = "/tmp/tivore-dicom-bench-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  folder = tmpl;
  VARO::ImageBase<unsigned short> img;
  img.init(kWidth, kHeight, kDepth, 1, 1);
  unsigned short* p = img.getBuffer();
  for (size_t i = 0; i < img.getElementCount(); ++i)
    p[i] = static_cast<unsigned short>((i * 2654435761u) >> 20);
  img.setSpacing(0.5f, 0.5f, 1.5f, 1.0f);
  std::streambuf* old = std::cout.rdbuf(nullptr);
  bool ok = writeDicomSeries(&img, folder.c_str());
  std::cout.rdbuf(old);
  if (!ok) std::abort();
  std::atexit([] { std::filesystem::remove_all(seriesFolder()); });
  return folder;
}

std::vector<std::string> seriesFiles() {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(seriesFolder()))
    files.push_back(e.path().string());
  return files;
}

// The examination, written once per run.
const int kEchoes = 8, kSlices = 24, kExamSize = 256;
const std::string& examFolder() {
  static std::string folder;
  if (!folder.empty()) return folder;
  char tmpl[] = "/tmp/tivore-dicom-exam-bench-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  folder = tmpl;
  std::string echoes;
  for (int e = 0; e < kEchoes; ++e) echoes += (e ? ",\"" : "\"") + std::to_string(10 * (e + 1)) + "\"";
  const std::string options = "{\"echoes\":[" + echoes + "],\"positions\":" + std::to_string(kSlices) +
                              ",\"rows\":" + std::to_string(kExamSize) + ",\"cols\":" +
                              std::to_string(kExamSize) + "}";
  const std::string command = "/usr/bin/python3 '" TIVORE_SOURCE_DIR "/tests/data/make_echo_exam.py' '" +
                              folder + "' '" + options + "' > /dev/null";
  if (std::system(command.c_str()) != 0) std::abort();
  std::atexit([] { std::filesystem::remove_all(examFolder()); });
  return folder;
}

std::vector<std::string> filesOf(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path().string());
  return files;
}

// The window's load: one scan, then every unit; the volumes' depths.
double guiRead(const std::string& folder, size_t units, int depth) {
  std::streambuf* old = std::cout.rdbuf(nullptr);
  auto t0 = std::chrono::steady_clock::now();
  DicomFolder scan;
  bool ok = scan.scan(folder.c_str(), false) && scan.overview().series.size() == units;
  for (size_t i = 0; ok && i < units; ++i) {
    DicomUnitProblem problem;
    bool cancelled = false;
    std::unique_ptr<VARO::Image> img(scan.loadUnit(i, false, &problem, &cancelled));
    ok = img && img->getDepth() == depth;
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::cout.rdbuf(old);
  if (!ok) std::abort();
  return s;
}

// The load as the window made it before it kept its scan: a description of
// the folder, then each unit by index, every one of them scanning the
// folder again.
double rescanningRead(const std::string& folder, size_t units, int depth) {
  std::streambuf* old = std::cout.rdbuf(nullptr);
  auto t0 = std::chrono::steady_clock::now();
  bool ok = describeDicomSeries(folder.c_str(), false).series.size() == units;
  for (size_t i = 0; ok && i < units; ++i) {
    std::unique_ptr<VARO::Image> img(
        loadDicomSeries(folder.c_str(), false, static_cast<unsigned>(i), false, true));
    ok = img && img->getDepth() == depth;
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::cout.rdbuf(old);
  if (!ok) std::abort();
  return s;
}

double gdcmRead(const std::vector<std::string>& files, std::vector<char>& buffer) {
  auto t0 = std::chrono::steady_clock::now();
  size_t offset = 0;
  for (const std::string& f : files) {
    gdcm::ImageReader reader;
    reader.SetFileName(f.c_str());
    if (!reader.Read()) std::abort();
    const gdcm::Image& image = reader.GetImage();
    size_t len = image.GetBufferLength();
    if (offset + len > buffer.size()) buffer.resize(offset + len);
    image.GetBuffer(buffer.data() + offset);
    offset += len;
  }
  benchmark::DoNotOptimize(buffer.data());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double ourRead(const std::string& folder) {
  std::streambuf* old = std::cout.rdbuf(nullptr);
  auto t0 = std::chrono::steady_clock::now();
  std::unique_ptr<VARO::Image> img(loadDicomSeries(folder.c_str(), false, 0, false, true));
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::cout.rdbuf(old);
  if (!img || img->getDepth() != kDepth) std::abort();
  return s;
}

void BM_LoadDicomSeriesVsLibraryReader(benchmark::State& state) {
  const std::string& folder = seriesFolder();
  const std::vector<std::string> files = seriesFiles();
  std::vector<char> buffer;
  gdcmRead(files, buffer);  // warm the page cache and the readers
  ourRead(folder);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    theirs += gdcmRead(files, buffer);
    double s = ourRead(folder);
    ours += s;
    state.SetIterationTime(s);
  }
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["library_ms"] = 1000 * theirs / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * kDepth * 2);
}
BENCHMARK(BM_LoadDicomSeriesVsLibraryReader)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The window's load path against the warm library reader loop.
void guiVsLibrary(benchmark::State& state, const std::string& folder, size_t units, int depth,
                  int64_t bytes) {
  const std::vector<std::string> files = filesOf(folder);
  std::vector<char> buffer;
  gdcmRead(files, buffer);  // warm the page cache and the readers
  guiRead(folder, units, depth);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    theirs += gdcmRead(files, buffer);
    double s = guiRead(folder, units, depth);
    ours += s;
    state.SetIterationTime(s);
  }
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["library_ms"] = 1000 * theirs / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

void BM_GuiLoadOfSeriesVsLibraryReader(benchmark::State& state) {
  guiVsLibrary(state, seriesFolder(), 1, kDepth, int64_t(kWidth) * kHeight * kDepth * 2);
}
BENCHMARK(BM_GuiLoadOfSeriesVsLibraryReader)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_GuiLoadOfMultiEchoExamVsLibraryReader(benchmark::State& state) {
  guiVsLibrary(state, examFolder(), kEchoes, kSlices,
               int64_t(kExamSize) * kExamSize * kSlices * kEchoes * 2);
}
BENCHMARK(BM_GuiLoadOfMultiEchoExamVsLibraryReader)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The examination loaded as before, a scan per unit: the same counters.
void BM_RescanningLoadOfMultiEchoExamVsLibraryReader(benchmark::State& state) {
  const std::vector<std::string> files = filesOf(examFolder());
  std::vector<char> buffer;
  gdcmRead(files, buffer);
  rescanningRead(examFolder(), kEchoes, kSlices);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    theirs += gdcmRead(files, buffer);
    double s = rescanningRead(examFolder(), kEchoes, kSlices);
    ours += s;
    state.SetIterationTime(s);
  }
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["library_ms"] = 1000 * theirs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RescanningLoadOfMultiEchoExamVsLibraryReader)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
