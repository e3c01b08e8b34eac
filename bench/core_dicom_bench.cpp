// The window's whole load of DICOM files, as "File > Open Dicom Series ..."
// makes it (one scan of the folder by the reader children, then every
// unit: its volume read by this process from the files where the scan found
// the voxels stored as they load, else decoded by the reader children, with
// its properties, and the image object with its slice cache), against the
// DICOM library's own image reader decoding the same files in this process,
// warm, into fresh memory allocated per run as a volume is (its pages
// touched by the decoding), measured in the same iterations, once on one
// thread and once on as many threads as the load has reader children:
// - a multi-echo knee examination of 8 echo times x 24 slices of 256 x 256
//   (one Series UID, written by tests/data/make_echo_exam.py), 8 volumes,
//   in explicit VR little endian and in explicit VR big endian (as a
//   scanner's own examination may come: its bytes swapped as it is read),
//   each file with a scanner's header of about 350 elements: nested
//   sequences, three private groups, long texts and binary values (the mix
//   is listed in tests/data/scanner_header.py);
// - a series of 160 files of 512 x 512 unsigned 16-bit voxels, stored as
//   they load; the same series JPEG lossless (the readers decode it); and
//   the same with 12 of its 16 bits stored, some voxels carrying bits above
//   them (cleared as they are read, as the library clears them).
// The examinations run first: on some virtual machines, once a process has
// freed the series' large blocks, every first write to fresh memory costs
// it several times more for the rest of its life (the library's loop too),
// and the examinations would measure that.
// Every case runs with the allocator settings of the reader children
// (freed blocks below 32 MiB kept for the next file, the heap not trimmed
// below 256 MiB), set when the first case begins and kept for the rest of
// the process: the library's loop runs as the readers do, the program's
// side as the program runs (its main() gives its process the same settings
// at start-up), and a case measures the same alone as after the others.
// The export case ("Save as Dicom series" over an earlier export against
// the library's writer writing the same files, an fsync per file) runs in
// the same state.
// Counters: wall_ratio and cpu_ratio (ours / the library's one-thread loop:
// wall time; processor time of this process and of the reader children,
// counted from /proc for those still running and from the reaped
// children's usage, against the loop's processor time), wall_ratio_mt and
// cpu_ratio_mt (the same against the many-thread loop, `threads` of them);
// readers_cpu_ms, the reader children's part of ours.
#include "files/dicom/DicomReader.h"
#include "files/dicom/DicomReaderPool.h"
#include "files/dicom/DicomWriter.h"
#include "ReaderMemory.h"
#include "views/VaroImageObject.h"

#include <Common/ImageBase.h>

#include <benchmark/benchmark.h>

#include <gdcmAttribute.h>
#include <gdcmImage.h>
#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageReader.h>
#include <gdcmReader.h>
#include <gdcmWriter.h>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
#include <thread>
#include <vector>

namespace {

const int kWidth = 512, kHeight = 512, kDepth = 160;

// A fresh temporary folder, removed when the run ends.
std::string temporaryFolder(const char* name) {
  std::string pattern = std::string("/tmp/tivore-") + name + "-XXXXXX";
  std::vector<char> tmpl(pattern.begin(), pattern.end());
  tmpl.push_back('\0');
  if (!mkdtemp(tmpl.data())) std::abort();
  static std::vector<std::string> made;
  if (made.empty())
    std::atexit([] {
      for (const std::string& f : made) std::filesystem::remove_all(f);
    });
  made.push_back(tmpl.data());
  return tmpl.data();
}

std::vector<std::string> filesOf(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// The volume of the series.
void makeSeriesVolume(VARO::ImageBase<unsigned short>& img) {
  img.init(kWidth, kHeight, kDepth, 1, 1);
  unsigned short* p = img.getBuffer();
  for (size_t i = 0; i < img.getElementCount(); ++i)
    p[i] = static_cast<unsigned short>((i * 2654435761u) >> 20);
  img.setSpacing(0.5f, 0.5f, 1.5f, 1.0f);
  img.computeMinMax();
}

// The series, written once per run into a temporary folder.
const std::string& seriesFolder() {
  static std::string folder;
  if (!folder.empty()) return folder;
  folder = temporaryFolder("dicom-bench");
  VARO::ImageBase<unsigned short> img;
  makeSeriesVolume(img);
  std::streambuf* old = std::cout.rdbuf(nullptr);
  bool ok = writeDicomSeries(&img, folder.c_str());
  std::cout.rdbuf(old);
  if (!ok) std::abort();
  return folder;
}

// The series' files JPEG lossless (process 14, selection value 1), as the
// library writes them.
const std::string& jpegLosslessFolder() {
  static std::string folder;
  if (!folder.empty()) return folder;
  folder = temporaryFolder("dicom-jpegll-bench");
  for (const std::string& file : filesOf(seriesFolder())) {
    gdcm::ImageReader reader;
    reader.SetFileName(file.c_str());
    if (!reader.Read()) std::abort();
    gdcm::ImageChangeTransferSyntax change;
    change.SetTransferSyntax(gdcm::TransferSyntax::JPEGLosslessProcess14_1);
    change.SetInput(reader.GetImage());
    if (!change.Change()) std::abort();
    // The encapsulated pixel data in place of the native ones, the data set
    // written as it is (no image writer rewriting its classes).
    gdcm::File& out = reader.GetFile();
    gdcm::DataElement pixels = change.GetOutput().GetDataElement();
    pixels.SetTag(gdcm::Tag(0x7fe0, 0x0010));
    out.GetDataSet().Replace(pixels);
    out.GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::JPEGLosslessProcess14_1);
    gdcm::Writer writer;
    writer.SetFileName((folder + "/" + std::filesystem::path(file).filename().string()).c_str());
    writer.SetFile(out);
    if (!writer.Write()) std::abort();
  }
  return folder;
}

// The series' files with 12 of their 16 bits stored (High Bit 11), one
// voxel in 64 carrying bits above them, as some scanners write their
// overlays: the library clears those bits.
const std::string& twelveBitFolder() {
  static std::string folder;
  if (!folder.empty()) return folder;
  folder = temporaryFolder("dicom-12bit-bench");
  for (const std::string& file : filesOf(seriesFolder())) {
    gdcm::Reader reader;
    reader.SetFileName(file.c_str());
    if (!reader.Read()) std::abort();
    gdcm::DataSet& ds = reader.GetFile().GetDataSet();
    gdcm::Attribute<0x0028, 0x0101> stored = {12};
    gdcm::Attribute<0x0028, 0x0102> high = {11};
    ds.Replace(stored.GetAsDataElement());
    ds.Replace(high.GetAsDataElement());
    gdcm::DataElement pixels = ds.GetDataElement(gdcm::Tag(0x7fe0, 0x0010));
    const gdcm::ByteValue* bv = pixels.GetByteValue();
    if (!bv) std::abort();
    std::vector<char> bytes(bv->GetPointer(), bv->GetPointer() + bv->GetLength());
    for (size_t k = 0; k + 1 < bytes.size(); k += 2) {
      uint16_t v;
      std::memcpy(&v, &bytes[k], 2);
      v = static_cast<uint16_t>(v & 0x0fff);
      if ((k / 2) % 64 == 0) v |= 0x8000;
      std::memcpy(&bytes[k], &v, 2);
    }
    pixels.SetByteValue(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ds.Replace(pixels);
    gdcm::Writer writer;
    writer.SetFileName((folder + "/" + std::filesystem::path(file).filename().string()).c_str());
    writer.SetFile(reader.GetFile());
    if (!writer.Write()) std::abort();
  }
  return folder;
}

// The examination, written once per run in the given transfer syntax
// (as tests/data/make_dicom_series.py names it).
const int kEchoes = 8, kSlices = 24, kExamSize = 256;
std::string writeExam(const std::string& syntax) {
  const std::string folder = temporaryFolder(("dicom-exam-" + syntax).c_str());
  std::string echoes;
  for (int e = 0; e < kEchoes; ++e) echoes += (e ? ",\"" : "\"") + std::to_string(10 * (e + 1)) + "\"";
  const std::string options = "{\"echoes\":[" + echoes + "],\"positions\":" + std::to_string(kSlices) +
                              ",\"rows\":" + std::to_string(kExamSize) + ",\"cols\":" +
                              std::to_string(kExamSize) + ",\"syntax\":\"" + syntax +
                              "\",\"scanner\":true}";
  const std::string command = "/usr/bin/python3 '" TIVORE_SOURCE_DIR "/tests/data/make_echo_exam.py' '" +
                              folder + "' '" + options + "' > /dev/null";
  if (std::system(command.c_str()) != 0) std::abort();
  return folder;
}
const std::string& examFolder() {
  static const std::string folder = writeExam("explicit_le");
  return folder;
}
const std::string& bigEndianExamFolder() {
  static const std::string folder = writeExam("explicit_be");
  return folder;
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

// The processor time of this process and its children. The walk over
// /proc costs this process time of its own, so that it is not counted, the
// first reading of a span takes this process's time after the walk and the
// last one before it.
double cpuAtStart() {
  const double children = descendantsCpu();
  return children + ownAndReapedCpu();
}
double cpuAtEnd() {
  const double own = ownAndReapedCpu();
  return own + descendantsCpu();
}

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
  const double cpu0 = cpuAtStart();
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
  t.cpu = cpuAtEnd() - cpu0;
  t.readersCpu = descendantsCpu() + reapedCpu() - readers0;
  objects.clear();
  std::cout.rdbuf(old);
  if (!ok) std::abort();
  return t;
}


// The library's reader over the same files, warm, in this process: each
// unit's files decoded into a fresh volume (a new allocation per run, as
// the program's volumes are, whose pages the decoding touches first), file
// k of a unit into its k-th place; on `threads` threads, each taking the
// next file of the unit (its first file decoded first, alone: it tells the
// volume's size).
Timing gdcmRead(const std::vector<std::string>& files, size_t units, size_t threads) {
  const double cpu0 = ownAndReapedCpu();
  auto t0 = std::chrono::steady_clock::now();
  const size_t perUnit = files.size() / units;
  std::vector<void*> volumes;
  auto decode = [&](size_t k, char* volume, size_t fileBytes) {
    gdcm::ImageReader reader;
    reader.SetFileName(files[k].c_str());
    if (!reader.Read()) std::abort();
    const gdcm::Image& image = reader.GetImage();
    if (image.GetBufferLength() != fileBytes) std::abort();
    image.GetBuffer(volume + (k % perUnit) * fileBytes);
  };
  for (size_t u = 0; u < units; ++u) {
    const size_t first = u * perUnit;
    gdcm::ImageReader reader;
    reader.SetFileName(files[first].c_str());
    if (!reader.Read()) std::abort();
    const size_t fileBytes = reader.GetImage().GetBufferLength();
    char* volume = static_cast<char*>(VARO::alignedAlloc(fileBytes * perUnit));
    if (!volume) std::abort();
    volumes.push_back(volume);
    reader.GetImage().GetBuffer(volume);
    std::atomic<size_t> next{first + 1};
    auto work = [&]() {
      for (size_t k; (k = next.fetch_add(1)) < first + perUnit;) decode(k, volume, fileBytes);
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers) t.join();
  }
  benchmark::DoNotOptimize(volumes.data());
  Timing t;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  t.cpu = ownAndReapedCpu() - cpu0;
  for (void* v : volumes) VARO::alignedFree(v);
  return t;
}

// The window's load path against the warm library reader loop, on one
// thread and on as many as the load's reader children.
void guiVsLibrary(benchmark::State& state, const std::string& folder, size_t units, int depth,
                  int64_t bytes) {
  // The program's allocator settings (its own process sets them at start-up,
  // as its reader children do), for this process from now on.
  dicomreader::keepFreedMemory();
  const std::vector<std::string> files = filesOf(folder);
  const size_t threads = dicomread::parallelism(files.size() / units);
  gdcmRead(files, units, 1);  // warm the page cache, the library and the readers
  guiRead(folder, units, depth);
  Timing ours, one, many;
  for (auto _ : state) {
    const Timing l = gdcmRead(files, units, 1);
    const Timing m = gdcmRead(files, units, threads);
    const Timing g = guiRead(folder, units, depth);
    one.wall += l.wall;
    one.cpu += l.cpu;
    many.wall += m.wall;
    many.cpu += m.cpu;
    ours.wall += g.wall;
    ours.cpu += g.cpu;
    ours.readersCpu += g.readersCpu;
    ours.scan += g.scan;
    ours.volumes += g.volumes;
    ours.objects += g.objects;
    state.SetIterationTime(g.wall);
  }
  const double n = static_cast<double>(state.iterations());
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
  state.counters["wall_ratio"] = ratio(ours.wall, one.wall);
  state.counters["cpu_ratio"] = ratio(ours.cpu, one.cpu);
  state.counters["wall_ratio_mt"] = ratio(ours.wall, many.wall);
  state.counters["cpu_ratio_mt"] = ratio(ours.cpu, many.cpu);
  state.counters["threads"] = static_cast<double>(threads);
  state.counters["library_ms"] = 1000 * one.wall / n;
  state.counters["library_cpu_ms"] = 1000 * one.cpu / n;
  state.counters["library_mt_ms"] = 1000 * many.wall / n;
  state.counters["ours_cpu_ms"] = 1000 * ours.cpu / n;
  state.counters["readers_cpu_ms"] = 1000 * ours.readersCpu / n;
  state.counters["scan_ms"] = 1000 * ours.scan / n;
  state.counters["volumes_ms"] = 1000 * ours.volumes / n;
  state.counters["objects_ms"] = 1000 * ours.objects / n;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

long minorFaults() {
  struct rusage self;
  getrusage(RUSAGE_SELF, &self);
  return self.ru_minflt;
}

// The library's writer writing the files of a series export into folder,
// each slice's data set built as the program builds it (its pixels in it),
// each file written to the disk (fsync) once written: wall time.
double libraryWriterLoop(VARO::Image* img, const std::string& folder) {
  const auto start = std::chrono::steady_clock::now();
  const std::string study = "1.2.826.0.1.3680043.2.1125.1.1", series = "1.2.826.0.1.3680043.2.1125.1.2";
  for (int s = 0; s < img->getDepth(); ++s) {
    gdcm::SmartPointer<gdcm::File> file = new gdcm::File;
    file->GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
    fillDicomSliceTags(*file, img, s, study, series, 2);
    char name[32];
    std::snprintf(name, sizeof name, "/slice%04i.dcm", s);
    const std::string path = folder + name;
    gdcm::Writer writer;
    writer.SetFileName(path.c_str());
    writer.SetFile(*file);
    if (!writer.Write()) std::abort();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) std::abort();
    ::close(fd);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// "Save as Dicom series" of the 512 x 512 x 160 volume over its own earlier
// export (every file replaced whole through the replacing writer) against
// the library's writer loop writing the same files with an fsync per file,
// in the same iterations, both in the program's allocator state. Counters:
// wall_ratio, cpu_ratio (ours / the loop's), faults and library_faults
// (minor page faults per save).
void BM_SeriesExportVsLibraryWriterLoop(benchmark::State& state) {
  dicomreader::keepFreedMemory();
  VARO::ImageBase<unsigned short> img;
  makeSeriesVolume(img);
  const std::string ours = temporaryFolder("dicom-export-bench");
  const std::string theirs = temporaryFolder("dicom-export-library");
  auto save = [&] {
    std::streambuf* old = std::cout.rdbuf(nullptr);
    const bool ok = writeDicomSeries(&img, ours.c_str());
    std::cout.rdbuf(old);
    if (!ok) std::abort();
  };
  save();  // the earlier export
  libraryWriterLoop(&img, theirs);
  double oursWall = 0, oursCpu = 0, libWall = 0, libCpu = 0;
  long oursFaults = 0, libFaults = 0;
  for (auto _ : state) {
    double cpu = ownAndReapedCpu();
    long faults = minorFaults();
    libWall += libraryWriterLoop(&img, theirs);
    libCpu += ownAndReapedCpu() - cpu;
    libFaults += minorFaults() - faults;

    cpu = ownAndReapedCpu();
    faults = minorFaults();
    const auto start = std::chrono::steady_clock::now();
    save();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    oursCpu += ownAndReapedCpu() - cpu;
    oursFaults += minorFaults() - faults;
    oursWall += wall;
    state.SetIterationTime(wall);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["wall_ratio"] = libWall > 0 ? oursWall / libWall : 0;
  state.counters["cpu_ratio"] = libCpu > 0 ? oursCpu / libCpu : 0;
  state.counters["library_ms"] = 1000 * libWall / n;
  state.counters["ours_cpu_ms"] = 1000 * oursCpu / n;
  state.counters["library_cpu_ms"] = 1000 * libCpu / n;
  state.counters["faults"] = static_cast<double>(oursFaults) / n;
  state.counters["library_faults"] = static_cast<double>(libFaults) / n;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * int64_t(kWidth) * kHeight * kDepth * 2);
}
BENCHMARK(BM_SeriesExportVsLibraryWriterLoop)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

const int64_t kExamBytes = int64_t(kExamSize) * kExamSize * kSlices * kEchoes * 2;
const int64_t kSeriesBytes = int64_t(kWidth) * kHeight * kDepth * 2;

void BM_GuiLoadOfMultiEchoExamVsLibraryReader(benchmark::State& state) {
  guiVsLibrary(state, examFolder(), kEchoes, kSlices, kExamBytes);
}
BENCHMARK(BM_GuiLoadOfMultiEchoExamVsLibraryReader)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_GuiLoadOfBigEndianExamVsLibraryReader(benchmark::State& state) {
  guiVsLibrary(state, bigEndianExamFolder(), kEchoes, kSlices, kExamBytes);
}
BENCHMARK(BM_GuiLoadOfBigEndianExamVsLibraryReader)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_GuiLoadOfSeriesVsLibraryReader(benchmark::State& state) {
  guiVsLibrary(state, seriesFolder(), 1, kDepth, kSeriesBytes);
}
BENCHMARK(BM_GuiLoadOfSeriesVsLibraryReader)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_GuiLoadOfJpegLosslessSeriesVsLibraryReader(benchmark::State& state) {
  guiVsLibrary(state, jpegLosslessFolder(), 1, kDepth, kSeriesBytes);
}
BENCHMARK(BM_GuiLoadOfJpegLosslessSeriesVsLibraryReader)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_GuiLoadOf12BitSeriesVsLibraryReader(benchmark::State& state) {
  guiVsLibrary(state, twelveBitFolder(), 1, kDepth, kSeriesBytes);
}
BENCHMARK(BM_GuiLoadOf12BitSeriesVsLibraryReader)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
