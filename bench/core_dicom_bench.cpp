// The window's whole load of DICOM files, as "File > Open Dicom Series ..."
// makes it (one scan of the folder by the reader children, then every
// unit: its volume read by this process from the files where the scan found
// the voxels stored as they load, else decoded by the reader children, with
// its properties, and the image object with its slice cache), against the
// DICOM library's own image reader decoding the same files in this process,
// warm, into fresh memory allocated per run as a volume is (its pages
// touched by the decoding), measured in the same iterations:
// - a multi-echo knee examination of 8 echo times x 24 slices of 256 x 256
//   (one Series UID, written by tests/data/make_echo_exam.py), 8 volumes;
// - a series of 160 files of 512 x 512 unsigned 16-bit voxels.
// The examination runs first: on some virtual machines, once a process has
// freed the series' large blocks, every first write to fresh memory costs
// it several times more for the rest of its life (the library's loop too),
// and the examination would measure that.
// Counters: wall_ratio (ours / library reader, wall time) and cpu_ratio
// (processor time of this process and of the reader children, counted from
// /proc for those still running and from the reaped children's usage,
// against the library loop's processor time); readers_cpu_ms, the reader
// children's part of ours.
#include "files/DicomReader.h"
#include "files/DicomWriter.h"
#include "views/VaroImageObject.h"

#include <Common/ImageBase.h>

#include <benchmark/benchmark.h>

#include <gdcmImage.h>
#include <gdcmImageReader.h>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

double seconds(const struct timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

// Processor time of this process (all its threads) and of its children
// already reaped.
double ownAndReapedCpu() {
  struct rusage self, children;
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) +
         seconds(children.ru_stime);
}

// The children of process pid (all its threads').
std::vector<std::string> childrenOf(const std::string& pid) {
  std::vector<std::string> out;
  const std::string tasks = "/proc/" + pid + "/task";
  DIR* d = opendir(tasks.c_str());
  if (!d) return out;
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + e->d_name + "/children");
    std::string c;
    while (in >> c) out.push_back(c);
  }
  closedir(d);
  return out;
}

// Processor time of the running descendants of this process (the reader
// children and their workers), with what their own reaped children used.
double descendantsCpu() {
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  double total = 0;
  std::vector<std::string> todo = childrenOf("self");
  while (!todo.empty()) {
    const std::string pid = todo.back();
    todo.pop_back();
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream in(line.substr(close + 2));
    std::string field;
    unsigned long long v[15] = {};
    // Fields 3.. of stat: state, ppid, ..., utime (14), stime, cutime, cstime (17).
    for (int k = 3; k <= 17 && in >> field; ++k)
      if (k >= 14) v[k - 3] = std::strtoull(field.c_str(), nullptr, 10);
    total += static_cast<double>(v[11] + v[12] + v[13] + v[14]) / tick;
    for (const std::string& c : childrenOf(pid)) todo.push_back(c);
  }
  return total;
}

double reapedCpu() {
  struct rusage children;
  getrusage(RUSAGE_CHILDREN, &children);
  return seconds(children.ru_utime) + seconds(children.ru_stime);
}

double allCpu() { return ownAndReapedCpu() + descendantsCpu(); }

struct Timing {
  double wall = 0, cpu = 0;
  double readersCpu = 0;  // of the reader children alone
  double scan = 0, volumes = 0, objects = 0;  // wall time of the parts
};

// The window's load: one scan, then every unit into an image object with
// its slice cache (kept, as the window keeps them, until the load is done);
// the volumes' depths.
Timing guiRead(const std::string& folder, size_t units, int depth) {
  std::streambuf* old = std::cout.rdbuf(nullptr);
  const double readers0 = descendantsCpu() + reapedCpu();
  const double cpu0 = allCpu();
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<VaroImageObject>> objects;
  Timing t;
  auto since = [](std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  };
  DicomFolder scan;
  bool ok = scan.scan(folder.c_str(), false) && scan.overview().series.size() == units;
  t.scan = since(t0);
  for (size_t i = 0; ok && i < units; ++i) {
    DicomUnitProblem problem;
    bool cancelled = false;
    auto t1 = std::chrono::steady_clock::now();
    VARO::Image* img = scan.loadUnit(i, false, &problem, &cancelled);
    t.volumes += since(t1);
    ok = img && img->getDepth() == depth;
    t1 = std::chrono::steady_clock::now();
    if (img) objects.emplace_back(new VaroImageObject(img, QString::fromStdString(folder), nullptr));
    t.objects += since(t1);
  }
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  t.cpu = allCpu() - cpu0;
  t.readersCpu = descendantsCpu() + reapedCpu() - readers0;
  objects.clear();
  std::cout.rdbuf(old);
  if (!ok) std::abort();
  return t;
}

// The library's reader over the same files, warm, in this process: each
// unit's files decoded into a fresh volume (a new allocation per run, as
// the program's volumes are, whose pages the decoding touches first).
Timing gdcmRead(const std::vector<std::string>& files, size_t units) {
  const double cpu0 = ownAndReapedCpu();
  auto t0 = std::chrono::steady_clock::now();
  const size_t perUnit = files.size() / units;
  std::vector<void*> volumes;
  size_t offset = 0, unitBytes = 0;
  void* volume = nullptr;
  for (size_t k = 0; k < files.size(); ++k) {
    gdcm::ImageReader reader;
    reader.SetFileName(files[k].c_str());
    if (!reader.Read()) std::abort();
    const gdcm::Image& image = reader.GetImage();
    const size_t len = image.GetBufferLength();
    if (k % perUnit == 0) {
      unitBytes = len * perUnit;
      volume = VARO::alignedAlloc(unitBytes);
      if (!volume) std::abort();
      volumes.push_back(volume);
      offset = 0;
    }
    if (offset + len > unitBytes) std::abort();
    image.GetBuffer(static_cast<char*>(volume) + offset);
    offset += len;
  }
  benchmark::DoNotOptimize(volumes.data());
  Timing t;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  t.cpu = ownAndReapedCpu() - cpu0;
  for (void* v : volumes) VARO::alignedFree(v);
  return t;
}

// The window's load path against the warm library reader loop.
void guiVsLibrary(benchmark::State& state, const std::string& folder, size_t units, int depth,
                  int64_t bytes) {
  const std::vector<std::string> files = filesOf(folder);
  gdcmRead(files, units);  // warm the page cache, the library and the readers
  guiRead(folder, units, depth);
  Timing ours, theirs;
  for (auto _ : state) {
    const Timing l = gdcmRead(files, units);
    const Timing g = guiRead(folder, units, depth);
    theirs.wall += l.wall;
    theirs.cpu += l.cpu;
    ours.wall += g.wall;
    ours.cpu += g.cpu;
    ours.readersCpu += g.readersCpu;
    ours.scan += g.scan;
    ours.volumes += g.volumes;
    ours.objects += g.objects;
    state.SetIterationTime(g.wall);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["wall_ratio"] = theirs.wall > 0 ? ours.wall / theirs.wall : 0;
  state.counters["cpu_ratio"] = theirs.cpu > 0 ? ours.cpu / theirs.cpu : 0;
  state.counters["library_ms"] = 1000 * theirs.wall / n;
  state.counters["library_cpu_ms"] = 1000 * theirs.cpu / n;
  state.counters["ours_cpu_ms"] = 1000 * ours.cpu / n;
  state.counters["readers_cpu_ms"] = 1000 * ours.readersCpu / n;
  state.counters["scan_ms"] = 1000 * ours.scan / n;
  state.counters["volumes_ms"] = 1000 * ours.volumes / n;
  state.counters["objects_ms"] = 1000 * ours.objects / n;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

void BM_GuiLoadOfMultiEchoExamVsLibraryReader(benchmark::State& state) {
  guiVsLibrary(state, examFolder(), kEchoes, kSlices,
               int64_t(kExamSize) * kExamSize * kSlices * kEchoes * 2);
}
BENCHMARK(BM_GuiLoadOfMultiEchoExamVsLibraryReader)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);


void BM_GuiLoadOfSeriesVsLibraryReader(benchmark::State& state) {
  guiVsLibrary(state, seriesFolder(), 1, kDepth, int64_t(kWidth) * kHeight * kDepth * 2);
}
BENCHMARK(BM_GuiLoadOfSeriesVsLibraryReader)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
