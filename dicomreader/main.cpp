// tivore_dicomreader: the reader child of the program's DICOM input.
//
// The DICOM library ends the process (assert) on some damaged and even some
// valid files, so the program never parses a file itself: it starts this
// program and sends it requests on standard input (a unix socket); the
// replies go to standard output and the decoded voxels to the shared memory
// file at descriptor 3, or, where a load asks for it, straight into the
// volume the program shares with its readers (a mapping whose descriptor
// comes with the request), with their range. A scan tells where a file's
// voxels lie when they are stored as a load would give them, with the
// file's elements: the program then reads them from the file itself.
// Before it opens a file the worker counts the request as begun, and
// before it writes a result it counts the request as answered, so the
// supervisor knows that a request was being served when the worker died and
// answers it with 'D'; the parent counts replies in the order of its
// requests. Messages and formats:
// DicomReaderProtocol.h. Standard error is discarded by the parent.
#include "DicomInflate.h"
#include "DicomPreCheck.h"
#include "DicomReaderProtocol.h"
#include "DicomText.h"
#include "DicomVoxelRows.h"

#include "DicomReasonCodes.h"

#include <gdcmDataSet.h>
#include <gdcmDict.h>
#include <gdcmDicts.h>
#include <gdcmFile.h>
#include <gdcmGlobal.h>
#include <gdcmPhotometricInterpretation.h>
#include <gdcmPixelFormat.h>
#include <gdcmPixmap.h>
#include <gdcmPixmapReader.h>
#include <gdcmReader.h>
#include <gdcmStringFilter.h>
#include <gdcmTrace.h>
#include <gdcmTransferSyntax.h>

#include <signal.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <istream>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

using dicomproto::Reader;
using dicomproto::Writer;
using dicomtext::parseCount;

namespace {

bool readExact(int fd, void* out, size_t n) {
  char* p = static_cast<char*>(out);
  while (n > 0) {
    ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Counts a result the worker is about to write, and one it wrote whole
// (see SharedCounts).
void noteAnswer();
void noteWritten();

// Test hook: the worker is ended while it writes its next result.
bool g_endWhileReplying = false;

void writeFrame(Writer& w) {
  const std::vector<char>& f = w.frame();
  const bool result = f.size() > 4 && static_cast<uint8_t>(f[4]) == dicomproto::kResult;
  if (result) noteAnswer();
  const char* p = f.data();
  size_t n = f.size();
  if (result && g_endWhileReplying) {
    // Half of it, then ended from outside.
    const ssize_t r = ::write(1, p, n / 2);
    (void)r;
    ::raise(SIGKILL);
  }
  while (n > 0) {
    ssize_t r = ::write(1, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) _exit(3);  // the parent is gone
    p += r;
    n -= static_cast<size_t>(r);
  }
  if (result) noteWritten();
}

std::string trimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

bool isBinaryVR(gdcm::VR vr) {
  return vr == gdcm::VR::OB || vr == gdcm::VR::OW || vr == gdcm::VR::OF || vr == gdcm::VR::OD ||
         vr == gdcm::VR::OL || vr == gdcm::VR::OV || vr == gdcm::VR::UN ||
         vr == gdcm::VR::SQ || vr == gdcm::VR::OB_OW || vr == gdcm::VR::INVALID;
}

// Values longer than this are never needed as properties: their text is
// left empty, so that no reply outgrows a frame.
constexpr uint32_t kMaxValueText = 64u << 10;
// The most bytes of value texts one reply carries; the values past it are
// left empty.
constexpr uint64_t kMaxReplyTexts = uint64_t(32) << 20;

// The value as text: empty for sequences and binary values and values
// longer than kMaxValueText; the library's rendering without trailing
// blanks and NULs otherwise.
std::string valueText(const gdcm::StringFilter& sf, const gdcm::DataSet& ds,
                      const gdcm::DataElement& de) {
  if (de.IsEmpty() || de.GetSequenceOfFragments()) return std::string();
  if (!de.GetByteValue() || de.GetByteValue()->GetLength() > kMaxValueText) return std::string();
  const gdcm::Tag& tag = de.GetTag();
  gdcm::VR vr = de.GetVR();
  if (vr == gdcm::VR::INVALID || vr == gdcm::VR::UN) {
    const gdcm::Dicts& dicts = gdcm::Global::GetInstance().GetDicts();
    if (tag.IsPrivate()) {
      if (tag.IsPrivateCreator()) {
        vr = gdcm::VR::LO;
      } else {
        std::string owner = ds.GetPrivateCreator(tag);
        vr = owner.empty() ? gdcm::VR(gdcm::VR::UN) : dicts.GetDictEntry(tag, owner.c_str()).GetVR();
      }
    } else {
      vr = dicts.GetDictEntry(tag).GetVR();
    }
  }
  if (isBinaryVR(vr)) return std::string();
  return trimRight(sf.ToString(de));
}

void appendElement(std::vector<std::pair<const gdcm::DataElement*, const gdcm::DataSet*>>& out,
                   const gdcm::DataSet& ds) {
  for (gdcm::DataSet::ConstIterator it = ds.Begin(); it != ds.End(); ++it)
    out.push_back({&*it, &ds});
}

void writeElements(Writer& w, const gdcm::File& file) {
  gdcm::StringFilter sf;
  sf.SetFile(file);
  const gdcm::Dict& pub = gdcm::Global::GetInstance().GetDicts().GetPublicDict();
  std::vector<std::pair<const gdcm::DataElement*, const gdcm::DataSet*>> all;
  appendElement(all, file.GetHeader());
  appendElement(all, file.GetDataSet());
  w.u32(static_cast<uint32_t>(all.size()));
  uint64_t texts = 0;
  for (const auto& e : all) {
    const gdcm::DataElement& de = *e.first;
    const gdcm::Tag& tag = de.GetTag();
    std::string name;
    if (!tag.IsPrivate() && pub.GetKeywordFromTag(tag) != nullptr) {
      const char* n = pub.GetDictEntry(tag).GetName();
      if (n) name = n;
    }
    w.u16(tag.GetGroup());
    w.u16(tag.GetElement());
    w.u8(name.empty() ? 0 : 1);
    w.text(name);
    std::string value = valueText(sf, *e.second, de);
    texts += value.size();
    if (texts > kMaxReplyTexts) value.clear();
    w.text(value);
  }
}

const gdcm::DataElement* findElement(const gdcm::File& file, const gdcm::Tag& tag) {
  const gdcm::DataSet& ds = tag.GetGroup() == 0x0002 ? file.GetHeader() : file.GetDataSet();
  if (!ds.FindDataElement(tag)) return nullptr;
  return &ds.GetDataElement(tag);
}

std::string elementText(const gdcm::File& file, const gdcm::Tag& tag, bool* present) {
  const gdcm::DataElement* de = findElement(file, tag);
  if (present) *present = de != nullptr;
  if (!de) return std::string();
  gdcm::StringFilter sf;
  sf.SetFile(file);
  const gdcm::DataSet& ds = tag.GetGroup() == 0x0002 ? file.GetHeader() : file.GetDataSet();
  return valueText(sf, ds, *de);
}

// Counts the workers keep in memory they share with the supervisor.
// begun, answered: the requests begun and those whose result the worker
// began to write: when the worker dies with more requests begun than
// answered, it died on the current one. The others are told in the reader's usage report.
struct SharedCounts {
  std::atomic<uint64_t> begun{0};
  std::atomic<uint64_t> answered{0};  // results the worker began to write
  std::atomic<uint64_t> written{0};   // results it wrote whole
  std::atomic<uint64_t> readCalls{0};  // read calls on the requests' files
  std::atomic<uint64_t> bytesRead{0};
  std::atomic<uint64_t> bytesInflated{0};  // of deflated data sets
};
SharedCounts* g_shared = nullptr;

// Test hook (TIVORE_DICOMREADER_TEST_END="how:times:counter:path"): the
// first `times` requests for the file `path` (counted, over every reader,
// by the bytes appended to the file `counter`) end the reader: how is
// "worker" (the worker killed as it begins), "reader" (the whole reader
// process killed), "reply" (the worker killed half-way through its
// result), "abort" (the worker aborts, as the library does on some files)
// or "stall" (the worker stops for good).
struct TestEnd {
  std::string how, counter, path;
  long times = 0;
};
TestEnd* g_testEnd = nullptr;

void readTestEnd() {
  const char* v = std::getenv("TIVORE_DICOMREADER_TEST_END");
  if (!v || !*v) return;
  const std::string text = v;
  const size_t a = text.find(':'), b = text.find(':', a + 1), c = text.find(':', b + 1);
  if (a == std::string::npos || b == std::string::npos || c == std::string::npos) return;
  g_testEnd = new TestEnd;
  g_testEnd->how = text.substr(0, a);
  g_testEnd->times = std::atol(text.substr(a + 1, b - a - 1).c_str());
  g_testEnd->counter = text.substr(b + 1, c - b - 1);
  g_testEnd->path = text.substr(c + 1);
}

void testEnd(const std::string& path) {
  if (!g_testEnd || path != g_testEnd->path) return;
  const int fd = ::open(g_testEnd->counter.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st;
  const bool due = ::fstat(fd, &st) == 0 && st.st_size < g_testEnd->times &&
                   ::write(fd, "x", 1) == 1;
  ::close(fd);
  if (!due) return;
  const std::string& how = g_testEnd->how;
  if (how == "worker") ::raise(SIGKILL);
  if (how == "reader") {
    ::kill(::getppid(), SIGKILL);
    ::raise(SIGKILL);
  }
  if (how == "abort") std::abort();
  if (how == "stall")
    for (;;) ::pause();
  if (how == "reply") g_endWhileReplying = true;
}

// Called before the request's file is opened.
void beginRequest(const std::string& path) {
  if (g_shared) g_shared->begun.fetch_add(1);
  testEnd(path);
}

void noteAnswer() {
  if (g_shared) g_shared->answered.fetch_add(1);
}

void noteWritten() {
  if (g_shared) g_shared->written.fetch_add(1);
}

// One file as a request reads it: opened once, its head read in one go,
// walked by the pre-check and read by the library through the same bytes.
class RequestFile {
 public:
  explicit RequestFile(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), file_(fd_) {}
  ~RequestFile() {
    if (g_shared) {
      g_shared->readCalls.fetch_add(file_.readCalls());
      g_shared->bytesRead.fetch_add(file_.bytesRead());
      g_shared->bytesInflated.fetch_add(inflated_.inflated());
    }
    if (fd_ >= 0) ::close(fd_);
  }
  RequestFile(const RequestFile&) = delete;
  RequestFile& operator=(const RequestFile&) = delete;

  bool opened() const { return fd_ >= 0 && file_.valid(); }
  int fd() const { return fd_; }
  // The file, or its inflated copy once it was inflated; without its large
  // elements once they were left out.
  const dicomcheck::Source& source() const {
    if (elided_) return *elided_;
    return memory_ ? static_cast<const dicomcheck::Source&>(*memory_) : file_;
  }
  uint64_t size() const { return source().size(); }

  // The head of a deflated file (meta: the walk of its meta group)
  // inflated in memory, up to the header of its Pixel Data, to be read
  // from there on. False with a reason.
  bool inflateHead(const dicomcheck::Facts& meta, dicomcheck::Refusal* why) {
    leaveOut({});
    memory_.reset();
    if (!inflated_.inflateHead(file_, meta, why)) return false;
    memory_.reset(new dicomcheck::MemorySource(inflated_.data(), inflated_.size()));
    return true;
  }
  // After inflateHead: the whole data set.
  bool inflateRest(dicomcheck::Refusal* why) {
    memory_.reset();
    if (!inflated_.inflateRest(why)) return false;
    memory_.reset(new dicomcheck::MemorySource(inflated_.data(), inflated_.size()));
    return true;
  }
  const dicomcheck::Facts& inflatedHead() const { return inflated_.head(); }
  // Whether source() gives the file's bytes as they are stored (neither
  // inflated nor with elements left out).
  bool asStored() const { return !memory_ && !elided_; }
  // n bytes of the file as stored, from offset, into out (large reads
  // straight from the file).
  bool readStored(uint64_t offset, char* out, size_t n) const { return file_.read(offset, out, n); }
  // Large elements (byte ranges of what source() gave) the library does
  // not get to read.
  void leaveOut(const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
    elided_.reset();
    if (ranges.empty()) return;
    const dicomcheck::Source& base =
        memory_ ? static_cast<const dicomcheck::Source&>(*memory_) : file_;
    elided_.reset(new dicomcheck::ElidedSource(base, ranges));
  }
  // The inflated copy is no longer read (the library holds what it needs).
  void dropInflated() {
    if (!memory_) return;
    elided_.reset();
    memory_.reset();
    inflated_.release();
  }

 private:
  int fd_;
  dicomcheck::FileSource file_;
  dicomcheck::InflatedFile inflated_;
  std::unique_ptr<dicomcheck::MemorySource> memory_;
  std::unique_ptr<dicomcheck::ElidedSource> elided_;
};

// The library's reader of a request's file, reading through its bytes.
class LibraryStream {
 public:
  explicit LibraryStream(const RequestFile& file) : LibraryStream(file.source()) {}
  explicit LibraryStream(const dicomcheck::Source& source) : buf_(source), stream_(&buf_) {}
  std::istream& stream() { return stream_; }

 private:
  dicomcheck::SourceStreamBuf buf_;
  std::istream stream_;
};

// A refusal: the reason in English, then seriesUid (the file's Series
// Instance UID when it could be read, so that a damaged file is still known
// as part of its series), then the reason as code and arguments.
void fail(const dicomcheck::Refusal& why, const std::string& seriesUid = std::string()) {
  Writer r(dicomproto::kResult);
  r.u8(0);
  r.text(why.english());
  r.text(seriesUid);
  r.u16(why.code);
  r.u32(static_cast<uint32_t>(why.args.size()));
  for (const std::string& a : why.args) r.text(a);
  writeFrame(r);
}

void fail(uint16_t code, std::vector<std::string> args = {}) {
  dicomcheck::Refusal why;
  why.code = code;
  why.args = std::move(args);
  fail(why);
}

// Caps the worker's address space while the library works on one file:
// what the worker has mapped now plus `extra`. The library reads some
// damaged files in ways of its own (a data set taken for another encoding)
// and allocates what an element then seems to claim; with the cap that
// allocation fails at once instead of taking gigabytes. Lifted at the end of
// the request.
class AddressSpaceCap {
 public:
  AddressSpaceCap() = default;
  explicit AddressSpaceCap(uint64_t extra) { set(extra); }
  // Sets the cap (once).
  void set(uint64_t extra) {
    if (active_) return;
    active_ = ::getrlimit(RLIMIT_AS, &old_) == 0;
    if (!active_) return;
    // The worker's own statm, kept open: one read a request.
    static const int statm = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    unsigned long long pages = 0;
    char text[64];
    const ssize_t n = statm >= 0 ? ::pread(statm, text, sizeof text - 1, 0) : -1;
    if (n > 0) {
      text[n] = '\0';
      if (std::sscanf(text, "%llu", &pages) != 1) pages = 0;
    }
    const uint64_t mapped = static_cast<uint64_t>(pages) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    if (mapped == 0) {
      active_ = false;
      return;
    }
    struct rlimit cap = old_;
    uint64_t want = mapped + extra;
    if (want < mapped) want = UINT64_MAX;  // no wrap
    if (old_.rlim_max == RLIM_INFINITY || want < old_.rlim_max) cap.rlim_cur = want;
    active_ = ::setrlimit(RLIMIT_AS, &cap) == 0;
  }
  ~AddressSpaceCap() {
    if (active_) ::setrlimit(RLIMIT_AS, &old_);
  }
  AddressSpaceCap(const AddressSpaceCap&) = delete;
  AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

 private:
  struct rlimit old_;
  bool active_ = false;
};

// Room for the library beyond the file's own bytes and its decoded pixels.
constexpr uint64_t kLibraryRoom = uint64_t(256) << 20;

// Called with the walk of a deflated file's head before the rest is
// inflated (a load caps the worker's memory there).
typedef std::function<void(const dicomcheck::Facts& head)> BeforeInflating;

// Our own walk over the file's element headers before the library reads it:
// no element may claim more than the file holds. False after the refusal was
// sent. facts (optional) receives what the walk learned. A deflated file is
// inflated as far as the request needs: its head alone unless wholeFile
// (then the rest once beforeRest was called). Elements holding large values
// are left out of what the library reads.
bool preCheck(RequestFile& file, bool upToPixelData, bool wholeFile,
              dicomcheck::Facts* facts = nullptr, const BeforeInflating& beforeRest = nullptr) {
  if (!file.opened()) {
    fail(dicomreason::kCannotOpen);
    return false;
  }
  dicomcheck::Facts f = dicomcheck::walk(file.source(), upToPixelData);
  if (f.ok && dicomcheck::isDeflated(f)) {
    // Checked and read like any other file once inflated, within the bound
    // its image size gives.
    dicomcheck::Refusal why;
    if (!file.inflateHead(f, &why)) {
      fail(why, file.inflatedHead().seriesUid);
      return false;
    }
    if (wholeFile) {
      if (beforeRest) beforeRest(file.inflatedHead());
      if (!file.inflateRest(&why)) {
        fail(why, file.inflatedHead().seriesUid);
        return false;
      }
    }
    f = dicomcheck::walk(file.source(), upToPixelData);
  }
  if (!f.ok) {
    fail(f.refusal, f.seriesUid);
    return false;
  }
  file.leaveOut(f.largeElements);
  if (facts) *facts = f;
  return true;
}

// The whole file checked (a deflated one: its head, unless wholeFile), and
// its pixel data's decoded size within what its bytes can give, before the
// library allocates anything. False after the refusal was sent.
bool preCheckWithPixels(RequestFile& file, bool wholeFile, dicomcheck::Facts* facts,
                        const BeforeInflating& beforeRest = nullptr) {
  if (!preCheck(file, false, wholeFile, facts, beforeRest)) return false;
  std::string implausible;
  dicomcheck::Refusal why;
  if (!dicomcheck::pixelDataPlausible(*facts, &implausible, &why)) {
    fail(why, facts->seriesUid);
    return false;
  }
  return true;
}

// The pixel type as the library names it, from Bits Allocated and Pixel
// Representation alone (the library's own pixel format asserts on some
// files whose Bits Stored exceeds Bits Allocated).
std::string pixelTypeText(const gdcm::File& file) {
  bool hasBits = false, hasRep = false;
  std::string bits = elementText(file, gdcm::Tag(0x0028, 0x0100), &hasBits);
  std::string rep = elementText(file, gdcm::Tag(0x0028, 0x0103), &hasRep);
  long long b = 0, r = 0;
  if (!hasBits || !parseCount(bits, &b)) return "UNKNOWN";
  if (hasRep && !parseCount(rep, &r)) r = 0;
  if (b == 1) return "SINGLEBIT";
  if (b == 8 || b == 12 || b == 16 || b == 32 || b == 64)
    return std::string(r == 1 ? "INT" : "UINT") + std::to_string(b);
  return "UNKNOWN";
}

void elements(Reader& in) {
  std::string path = in.text();
  bool upToPixelData = in.u8() != 0;
  if (in.failed()) _exit(4);
  beginRequest(path);
  RequestFile input(path);
  if (!preCheck(input, upToPixelData, !upToPixelData)) return;
  AddressSpaceCap cap(kLibraryRoom + 4 * input.size());
  LibraryStream stream(input);
  gdcm::Reader reader;
  reader.SetStream(stream.stream());
  if (!(upToPixelData ? reader.ReadUpToTag(gdcm::Tag(0x7fe0, 0x0010)) : reader.Read())) {
    fail(dicomreason::kNotReadableFile);
    return;
  }
  Writer r(dicomproto::kResult);
  r.u8(1);
  r.text(std::string());
  writeElements(r, reader.GetFile());
  writeFrame(r);
}

bool isSupportedScalar(gdcm::PixelFormat::ScalarType t) {
  switch (t) {
    case gdcm::PixelFormat::INT8:
    case gdcm::PixelFormat::UINT8:
    case gdcm::PixelFormat::INT16:
    case gdcm::PixelFormat::UINT16:
    case gdcm::PixelFormat::INT32:
    case gdcm::PixelFormat::UINT32:
    case gdcm::PixelFormat::FLOAT64:
      return true;
    default:
      return false;
  }
}


// The shared memory file mapped whole, at least `bytes` long. The mapping
// stays from one request to the next: faulting its pages in anew for every
// file would cost more than decoding it. The parent shrinks the file while
// the child is idle; then it is mapped again.
char* sharedMemory(unsigned long long bytes) {
  static char* mapped = nullptr;
  static unsigned long long mappedSize = 0;
  struct stat ms;
  if (::fstat(dicomproto::kSharedMemoryFd, &ms) != 0) return nullptr;
  unsigned long long size = static_cast<unsigned long long>(ms.st_size);
  if (size < bytes) {
    if (::ftruncate(dicomproto::kSharedMemoryFd, static_cast<off_t>(bytes)) != 0) return nullptr;
    size = bytes;
  }
  if (mapped && mappedSize == size) return mapped;
  if (mapped) ::munmap(mapped, mappedSize);
  mapped = nullptr;
  mappedSize = 0;
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                   dicomproto::kSharedMemoryFd, 0);
  if (p == MAP_FAILED) return nullptr;
  mapped = static_cast<char*>(p);
  mappedSize = size;
  return mapped;
}

// The voxels of most files are stored as the library would decode them:
// native little-endian pixel data of one sample, whole bytes, no overlay in
// their bits. Those are read from the file straight to where they go (the
// library reading everything else of the file, the value of the Pixel Data
// left out), instead of into the library's buffer first and copied from it.

// Where the value of a file's top-level native Pixel Data begins when the
// file is read as stored in a little-endian syntax; 0 otherwise.
uint64_t storedPixelValueAt(const RequestFile& input, const dicomcheck::Facts& f) {
  if (!f.ok || !f.hasPixelData || f.encapsulated || !input.asStored()) return 0;
  const bool implicit = f.transferSyntax == "1.2.840.10008.1.2";
  if (!implicit && f.transferSyntax != "1.2.840.10008.1.2.1") return 0;
  unsigned char h[12];
  const size_t headerBytes = implicit ? 8 : 12;
  if (!input.source().read(f.pixelDataAt, h, headerBytes)) return 0;
  if (h[0] != 0xE0 || h[1] != 0x7F || h[2] != 0x10 || h[3] != 0x00) return 0;
  if (!implicit && !(h[4] == 'O' && (h[5] == 'W' || h[5] == 'B'))) return 0;
  const unsigned char* l = h + headerBytes - 4;
  const uint32_t length = static_cast<uint32_t>(l[0]) | static_cast<uint32_t>(l[1]) << 8 |
                          static_cast<uint32_t>(l[2]) << 16 | static_cast<uint32_t>(l[3]) << 24;
  if (length == 0xFFFFFFFFu || length != f.pixelDataLength) return 0;
  return f.pixelDataAt + headerBytes;
}

// A file's bytes without the value of its Pixel Data, whose length reads 0.
class WithoutPixelValue : public dicomcheck::Source {
 public:
  WithoutPixelValue(const dicomcheck::Source& base, uint64_t valueAt, uint64_t length)
      : base_(base), valueAt_(valueAt), length_(length) {
    if (valueAt < 4 || valueAt > base.size() || length > base.size() - valueAt) return;
    try {
      head_.resize(static_cast<size_t>(valueAt));
    } catch (const std::bad_alloc&) {
      return;
    }
    ok_ = base.read(0, head_.data(), head_.size());
    if (ok_) std::memset(head_.data() + valueAt - 4, 0, 4);
  }
  bool ok() const { return ok_; }
  uint64_t size() const override { return base_.size() - length_; }
  bool read(uint64_t offset, void* out, size_t n) const override {
    if (!ok_ || offset > size() || n > size() - offset) return false;
    char* o = static_cast<char*>(out);
    if (offset < valueAt_) {
      const size_t k = static_cast<size_t>(std::min<uint64_t>(n, valueAt_ - offset));
      std::memcpy(o, head_.data() + offset, k);
      o += k;
      offset += k;
      n -= k;
    }
    return n == 0 || base_.read(offset + length_, o, n);
  }
  const char* prefix(size_t* bytes) const override {
    *bytes = head_.size();
    return head_.data();
  }

 private:
  const dicomcheck::Source& base_;
  uint64_t valueAt_, length_;
  std::vector<char> head_;
  bool ok_ = false;
};

// Whether the library decodes the stored bytes of this pixel map as they
// are (before the values are checked against Bits Stored, see
// withinBitsStored): its sizes those the header states (none taken from
// the pixel data), one sample of whole bytes, no swap, no overlay. (The
// library ends the process on bytes with unused bits; those stay its own.)
bool decodedAsStored(const gdcm::Pixmap& pm, const dicomcheck::Facts& header) {
  const gdcm::PixelFormat& pf = pm.GetPixelFormat();
  const unsigned short bits = pf.GetBitsAllocated(), stored = pf.GetBitsStored();
  const gdcm::PhotometricInterpretation::PIType pi = pm.GetPhotometricInterpretation();
  const unsigned int* dims = pm.GetDimensions();
  const long long frames = pm.GetNumberOfDimensions() > 2 ? dims[2] : 1;
  return header.columns == dims[0] && header.rows == dims[1] &&
         (header.frames < 0 ? frames == 1 : header.frames == frames) &&
         header.bitsAllocated == bits && header.samples == 1 &&
         pf.GetSamplesPerPixel() == 1 && (bits == 8 || bits == 16 || bits == 32) &&
         stored >= 1 && stored <= bits && (bits > 8 || stored == bits) &&
         pf.GetHighBit() == stored - 1 &&
         pf.GetPixelRepresentation() <= 1 && !pm.GetNeedByteSwap() &&
         !pm.AreOverlaysInPixelData() &&
         (pi == gdcm::PhotometricInterpretation::MONOCHROME1 ||
          pi == gdcm::PhotometricInterpretation::MONOCHROME2);
}

// Whether every one of count values of type T at data lies within Bits
// Stored (see dicomrows::withinBitsStored).
template <typename T>
bool valuesWithin(const char* data, size_t count, unsigned stored, bool isSigned) {
  if (count == 0) return true;
  const T* v = reinterpret_cast<const T*>(data);
  T lo = v[0], hi = v[0];
  dicomrows::widenBy(v, count, &lo, &hi);
  return dicomrows::withinBitsStored(lo, hi, stored, isSigned);
}

bool withinBitsStored(const gdcm::PixelFormat& pf, const char* data, uint64_t bytes) {
  const unsigned bits = pf.GetBitsAllocated(), stored = pf.GetBitsStored();
  if (stored >= bits) return true;
  const bool s = pf.GetPixelRepresentation() == 1;
  const size_t count = static_cast<size_t>(bytes / (bits / 8));
  switch (bits) {
    case 8:
      return s ? valuesWithin<signed char>(data, count, stored, s)
               : valuesWithin<unsigned char>(data, count, stored, s);
    case 16:
      return s ? valuesWithin<int16_t>(data, count, stored, s)
               : valuesWithin<uint16_t>(data, count, stored, s);
    case 32:
      return s ? valuesWithin<int32_t>(data, count, stored, s)
               : valuesWithin<uint32_t>(data, count, stored, s);
    default: return false;
  }
}

// A load's checks of the image the library read, before the sizes a
// request expects are compared: the reason (dicomreason::kNone: none) and
// its arguments in *args.
uint16_t imageProblem(const gdcm::File& file, const gdcm::Pixmap& pm,
                      std::vector<std::string>* args) {
  const unsigned int* dims = pm.GetDimensions();
  const long long columns = dims[0], rows = dims[1];
  const long long frames = pm.GetNumberOfDimensions() > 2 ? dims[2] : 1;
  const gdcm::PixelFormat& pf = pm.GetPixelFormat();
  const long long samples = pf.GetSamplesPerPixel();
  bool hasFrames = false;
  std::string framesText = elementText(file, gdcm::Tag(0x0028, 0x0008), &hasFrames);
  long long declaredFrames = 1;
  args->clear();
  if (hasFrames && !parseCount(framesText, &declaredFrames)) {
    *args = {framesText};
    return dicomreason::kFramesNotANumber;
  }
  if (columns < 1 || rows < 1 || frames < 1 || declaredFrames < 1) return dicomreason::kNoPixels;
  if (declaredFrames != frames) return dicomreason::kFramesDiffer;
  if (samples != 1) {
    *args = {std::to_string(samples)};
    return dicomreason::kSamplesNotRead;
  }
  if (!isSupportedScalar(pf.GetScalarType())) {
    const char* scalar = pf.GetScalarTypeAsString();
    *args = {scalar ? scalar : ""};
    return dicomreason::kPixelTypeNotRead;
  }
  return dicomreason::kNone;
}

// The same after them: the voxels' count and bytes (in *bytes), and the
// pixel data that hold them. storedLength: the length of the Pixel Data's
// value where the voxels are read as stored (the library then read the file
// without it), else 0.
uint16_t dataProblem(const gdcm::File& file, const gdcm::Pixmap& pm, uint64_t storedLength,
                     unsigned long long* bytes, std::vector<std::string>* args) {
  const unsigned int* dims = pm.GetDimensions();
  const unsigned long long frames = pm.GetNumberOfDimensions() > 2 ? dims[2] : 1;
  const unsigned long long elements =
      static_cast<unsigned long long>(dims[0]) * static_cast<unsigned long long>(dims[1]) * frames;
  args->clear();
  if (elements >= (1ull << 32)) return dicomreason::kTooManyVoxels;
  *bytes = elements * static_cast<unsigned long long>(pm.GetPixelFormat().GetBitsAllocated() / 8);
  if (pm.GetBufferLength() != *bytes) {
    *args = {std::to_string(pm.GetBufferLength()), std::to_string(*bytes)};
    return dicomreason::kDecodesToOtherSize;
  }
  const gdcm::DataElement* pixelData = findElement(file, gdcm::Tag(0x7fe0, 0x0010));
  if (!pixelData) return dicomreason::kNoPixelData;
  const bool asStored = storedLength > 0;
  if (asStored ? storedLength < *bytes
               : !file.GetHeader().GetDataSetTransferSyntax().IsEncapsulated()) {
    const gdcm::ByteValue* bv = pixelData->GetByteValue();
    if (asStored || !bv || bv->GetLength() < *bytes) return dicomreason::kLessPixelData;
  }
  return dicomreason::kNone;
}

// What a scan tells of a file whose voxels the program can read itself,
// straight from the file into its volume, with no load request (see
// dicomproto::StoredVoxels). Set where a load would read them as stored
// (see storedPixelValueAt and decodedAsStored) and would find nothing wrong
// with the file's sizes.
bool storedVoxelsOf(const RequestFile& input, const dicomcheck::Facts& facts, uint64_t at,
                    const gdcm::PixmapReader& reader, dicomproto::StoredVoxels* out) {
  const gdcm::Pixmap& pm = reader.GetPixmap();
  if (!decodedAsStored(pm, facts)) return false;
  const gdcm::PixelFormat& pf = pm.GetPixelFormat();
  const unsigned int* dims = pm.GetDimensions();
  out->columns = static_cast<int32_t>(dims[0]);
  out->rows = static_cast<int32_t>(dims[1]);
  out->frames = static_cast<int32_t>(pm.GetNumberOfDimensions() > 2 ? dims[2] : 1);
  out->bits = static_cast<int32_t>(pf.GetBitsAllocated());
  out->bitsStored = static_cast<uint16_t>(pf.GetBitsStored());
  out->isSigned = pf.GetPixelRepresentation() == 1;
  const char* scalar = pf.GetScalarTypeAsString();
  out->scalar = scalar ? scalar : "";
  // What a load refuses or reads otherwise, it still gets to read.
  std::vector<std::string> why;
  unsigned long long bytes = 0;
  if (imageProblem(reader.GetFile(), pm, &why) != dicomreason::kNone ||
      dataProblem(reader.GetFile(), pm, facts.pixelDataLength, &bytes, &why) !=
          dicomreason::kNone ||
      at > input.size() || bytes > input.size() - at)
    return false;
  struct stat st;
  if (::fstat(input.fd(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) != input.size())
    return false;
  out->device = static_cast<uint64_t>(st.st_dev);
  out->inode = static_cast<uint64_t>(st.st_ino);
  out->size = static_cast<uint64_t>(st.st_size);
  out->mtimeSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  out->mtimeNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  out->ctimeSeconds = static_cast<int64_t>(st.st_ctim.tv_sec);
  out->ctimeNanoseconds = static_cast<int64_t>(st.st_ctim.tv_nsec);
  out->headerAt = facts.pixelDataAt;
  out->length = facts.pixelDataLength;
  out->at = at;
  return true;
}

void scan(Reader& in) {
  std::string path = in.text();
  uint32_t n = in.u32();
  std::vector<uint32_t> tags;
  for (uint32_t i = 0; i < n && !in.failed(); ++i) tags.push_back(in.u32());
  if (in.failed()) _exit(4);
  beginRequest(path);
  // The whole file: a file whose pixel data are cut short or cannot decode
  // to its size is damaged already here, where it still names its series.
  RequestFile input(path);
  dicomcheck::Facts facts;
  if (!preCheckWithPixels(input, false, &facts)) return;
  AddressSpaceCap cap(kLibraryRoom + 4 * input.size());
  const gdcm::Tag pixelData(0x7fe0, 0x0010);
  bool wantsPixelData = false;
  for (uint32_t t : tags) wantsPixelData = wantsPixelData || t >= 0x7fe00010u;
  // Where the voxels are stored as a load would read them, the library
  // reads the file as that load would (without the Pixel Data's value),
  // and the reply tells where they lie, with every element.
  dicomproto::StoredVoxels stored;
  const gdcm::File* file = nullptr;
  std::unique_ptr<WithoutPixelValue> withoutValue;
  std::unique_ptr<LibraryStream> pixmapStream;
  std::unique_ptr<gdcm::PixmapReader> pixmapReader;
  const uint64_t valueAt = wantsPixelData ? 0 : storedPixelValueAt(input, facts);
  if (valueAt) {
    withoutValue.reset(new WithoutPixelValue(input.source(), valueAt, facts.pixelDataLength));
    if (withoutValue->ok()) {
      pixmapStream.reset(new LibraryStream(*withoutValue));
      pixmapReader.reset(new gdcm::PixmapReader());
      pixmapReader->SetStream(pixmapStream->stream());
      if (pixmapReader->Read()) {
        file = &pixmapReader->GetFile();
        if (!storedVoxelsOf(input, facts, valueAt, *pixmapReader, &stored)) stored.at = 0;
      }
    }
  }
  // Else the library stops at the header of the Pixel Data, its value not
  // read (the walk checked its length), unless that element itself is asked
  // for.
  std::unique_ptr<LibraryStream> stream;
  std::unique_ptr<gdcm::Reader> reader;
  if (!file) {
    stream.reset(new LibraryStream(input));
    reader.reset(new gdcm::Reader());
    reader->SetStream(stream->stream());
    std::set<gdcm::Tag> skip;
    if (!wantsPixelData) skip.insert(pixelData);
    if (!reader->ReadUpToTag(pixelData, skip)) {
      dicomcheck::Refusal why;
      why.code = dicomreason::kNotReadableFile;
      fail(why, facts.seriesUid);
      return;
    }
    file = &reader->GetFile();
  }
  Writer r(dicomproto::kResult);
  r.u8(1);
  r.text(std::string());
  r.text(pixelTypeText(*file));
  r.u32(static_cast<uint32_t>(tags.size()));
  for (uint32_t t : tags) {
    bool present = false;
    std::string v = elementText(*file, gdcm::Tag(static_cast<uint16_t>(t >> 16),
                                                  static_cast<uint16_t>(t & 0xffff)),
                                &present);
    r.u8(present ? 1 : 0);
    r.text(v);
  }
  r.u8(stored.at ? 1 : 0);
  if (stored.at) {
    stored.write(r);
    writeElements(r, *file);
  }
  writeFrame(r);
}

void load(Reader& in) {
  std::string path = in.text();
  int32_t expect[5];
  for (int i = 0; i < 5; ++i) expect[i] = in.i32();
  bool wantElements = in.u8() != 0;
  unsigned long long offset = in.u64();
  bool firstFrameOnly = in.u8() != 0;
  if (in.failed() || offset > (1ull << 40)) _exit(4);
  beginRequest(path);

  // Every length within the file, and the pixel data's decoded size within
  // what its bytes can give, before the library allocates anything.
  // The file (a deflated one inflated: the allowance and its image), its
  // decoded pixels (twice: the library may decode through a buffer of its
  // own, and a first frame is cut from a copy) and the shared memory they
  // go to; capped before anything is inflated or read.
  RequestFile input(path);
  dicomcheck::Facts facts;
  AddressSpaceCap cap;
  auto capFor = [&](const dicomcheck::Facts& f, uint64_t bytes) {
    uint64_t decoded = dicomcheck::decodedBytes(f);
    if (decoded > dicomcheck::kMaxInflated) decoded = dicomcheck::kMaxInflated;
    cap.set(kLibraryRoom + 4 * bytes + 3 * decoded + offset);
  };
  if (!preCheckWithPixels(input, true, &facts, [&](const dicomcheck::Facts& head) {
        uint64_t decoded = dicomcheck::decodedBytes(head);
        if (decoded > dicomcheck::kMaxInflated) decoded = dicomcheck::kMaxInflated;
        capFor(head, input.size() + dicomcheck::kDeflateHeaderAllowance + decoded);
      }))
    return;
  capFor(facts, input.size());
  // The library reads the file without the value of its Pixel Data where
  // the voxels can be read as stored; else, or when it cannot, the whole
  // file.
  const uint64_t valueAt = storedPixelValueAt(input, facts);
  std::unique_ptr<WithoutPixelValue> withoutValue;
  if (valueAt) {
    withoutValue.reset(new WithoutPixelValue(input.source(), valueAt, facts.pixelDataLength));
    if (!withoutValue->ok()) withoutValue.reset();
  }
  std::unique_ptr<LibraryStream> stream;
  std::unique_ptr<gdcm::PixmapReader> reader;
  auto readWith = [&](const dicomcheck::Source& source) {
    reader.reset();
    stream.reset(new LibraryStream(source));
    reader.reset(new gdcm::PixmapReader());
    reader->SetStream(stream->stream());
    return reader->Read();
  };
  bool asStored = withoutValue && readWith(*withoutValue) &&
                  decodedAsStored(reader->GetPixmap(), facts);
  if (!asStored && !readWith(input.source())) {
    fail(dicomreason::kNotReadableImage);
    return;
  }
  input.dropInflated();
  const gdcm::File& file = reader->GetFile();
  const gdcm::Pixmap& pm = reader->GetPixmap();
  const unsigned int* dims = pm.GetDimensions();
  long long columns = dims[0], rows = dims[1];
  long long frames = pm.GetNumberOfDimensions() > 2 ? dims[2] : 1;
  const gdcm::PixelFormat& pf = pm.GetPixelFormat();
  long long samples = pf.GetSamplesPerPixel();
  long long bits = pf.GetBitsAllocated();
  const char* stText = pf.GetScalarTypeAsString();
  std::string scalar = stText ? stText : "";

  std::vector<std::string> why;
  uint16_t problem = imageProblem(file, pm, &why);
  if (problem != dicomreason::kNone) {
    fail(problem, why);
    return;
  }
  const long long got[5] = {columns, rows, frames, bits, samples};
  static const uint16_t differs[5] = {dicomreason::kDiffersInColumns, dicomreason::kDiffersInRows,
                                      dicomreason::kDiffersInFrames, dicomreason::kDiffersInBits,
                                      dicomreason::kDiffersInSamples};
  for (int i = 0; i < 5; ++i) {
    if (expect[i] >= 0 && expect[i] != got[i]) {
      fail(differs[i], {std::to_string(got[i]), std::to_string(expect[i])});
      return;
    }
  }
  unsigned long long bytes = 0;
  problem = dataProblem(file, pm, asStored ? facts.pixelDataLength : 0, &bytes, &why);
  if (problem != dicomreason::kNone) {
    fail(problem, why);
    return;
  }
  // The decoded voxels, the first n bytes of them, at out: read as stored
  // when they are as the library would decode them, else decoded by it
  // (from a read of the whole file when the first read left the value out).
  std::unique_ptr<LibraryStream> wholeStream;
  std::unique_ptr<gdcm::PixmapReader> wholeReader;
  bool noMemory = false;
  auto decodeInto = [&](char* out, uint64_t n) -> bool {
    if (asStored && input.readStored(valueAt, out, static_cast<size_t>(n)) &&
        withinBitsStored(pm.GetPixelFormat(), out, n))
      return true;
    const gdcm::Pixmap* whole = &pm;
    if (asStored) {
      wholeStream.reset(new LibraryStream(input.source()));
      wholeReader.reset(new gdcm::PixmapReader());
      wholeReader->SetStream(wholeStream->stream());
      if (!wholeReader->Read()) return false;
      whole = &wholeReader->GetPixmap();
      if (whole->GetBufferLength() != bytes) return false;
    }
    if (n == bytes) return whole->GetBuffer(out);
    std::vector<char> all;
    try {
      all.resize(bytes);
    } catch (const std::bad_alloc&) {
      noMemory = true;
      return false;
    }
    if (!whole->GetBuffer(all.data())) return false;
    std::memcpy(out, all.data(), static_cast<size_t>(n));
    return true;
  };
  const unsigned long long sent = firstFrameOnly ? bytes / static_cast<unsigned long long>(frames)
                                                 : bytes;
  // Into the shared memory file, at the request's offset.
  char* p = sharedMemory(offset + sent);
  if (!p) {
    fail(dicomreason::kNoMemory);
    return;
  }
  const bool decoded = decodeInto(p + offset, sent);
  if (!decoded) {
    fail(noMemory ? dicomreason::kNoMemory : dicomreason::kCannotDecode);
    return;
  }
  Writer r(dicomproto::kResult);
  r.u8(1);
  r.text(std::string());
  r.i32(static_cast<int32_t>(columns));
  r.i32(static_cast<int32_t>(rows));
  r.i32(static_cast<int32_t>(frames));
  r.i32(static_cast<int32_t>(bits));
  r.i32(static_cast<int32_t>(samples));
  r.text(scalar);
  r.u64(sent);
  if (wantElements) {
    writeElements(r, file);
  } else {
    r.u32(0);
  }
  writeFrame(r);
}

// The worker: reads requests on standard input, answers on standard output.
[[noreturn]] void serve() {
  std::vector<char> payload;
  for (;;) {
    uint32_t n = 0;
    if (!readExact(0, &n, 4)) _exit(0);  // the parent closed the channel: done
    if (n == 0 || n > dicomproto::kMaxFrame) _exit(4);
    payload.resize(n + 4);
    if (!readExact(0, payload.data(), n + 4) || !dicomproto::trailerFits(payload.data(), n))
      _exit(4);
    Reader in(payload.data() + 1, n - 1);
    const uint8_t type = static_cast<uint8_t>(payload[0]);
    if (type != dicomproto::kScan && type != dicomproto::kElements && type != dicomproto::kLoad)
      _exit(4);
    const uint64_t begun = g_shared ? g_shared->begun.load() : 0;
    try {
      if (type == dicomproto::kScan)
        scan(in);
      else if (type == dicomproto::kElements)
        elements(in);
      else
        load(in);
    } catch (const std::exception& e) {
      // Only once the request was begun does it get its answer here; a
      // request that could not even be read ends the worker as before.
      if (!g_shared || g_shared->begun.load() == begun) _exit(4);
      fail(dicomreason::kReadError, {e.what()});
    }
  }
}


}  // namespace

// The process the program starts supervises a worker forked from it, with
// the library's dictionaries already built: the worker serves the requests;
// when the library ends it on a file, the supervisor answers that request
// with a 'D' frame and forks a fresh worker, in a millisecond rather than
// the tens of milliseconds a new process needs. The worker writes its
// results to the parent itself (a hop through the supervisor costs more
// than many a small file's reading); the supervisor writes only once the
// worker has ended. The library ends the worker in its own calls, never
// while it writes a result; a worker killed from outside in the middle of
// one leaves a frame cut short, which the parent detects by its trailer.
int main() {
  gdcm::Trace::WarningOff();
  gdcm::Trace::ErrorOff();
  gdcm::Trace::DebugOff();
  readTestEnd();
  const pid_t supervisor = ::getpid();
  void* shared = ::mmap(nullptr, sizeof(SharedCounts), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) _exit(6);
  g_shared = new (shared) SharedCounts();
  uint64_t workerPeakKb = 0;
  for (;;) {
    pid_t worker = ::fork();
    if (worker < 0) _exit(6);
    if (worker == 0) {
      // Ends with the supervisor, whatever it is doing.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != supervisor) _exit(0);
      serve();
    }
    int status = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    while (::wait4(worker, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (usage.ru_maxrss > 0 && static_cast<uint64_t>(usage.ru_maxrss) > workerPeakKb)
      workerPeakKb = static_cast<uint64_t>(usage.ru_maxrss);
    if (!WIFSIGNALED(status)) {
      Writer u(dicomproto::kUsage);
      u.u64(workerPeakKb);
      u.u64(g_shared->readCalls.load());
      u.u64(g_shared->bytesRead.load());
      u.u64(g_shared->bytesInflated.load());
      writeFrame(u);
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 0);
    }
    // Killed while it wrote a result: the frame is cut short, and nothing
    // written after it could be read. The reader ends, with 128 + the
    // signal, as a shell tells it.
    if (g_shared->answered.load() > g_shared->written.load()) _exit(128 + WTERMSIG(status));
    // It wrote its last result whole before it died, or died on a request
    // begun and not answered: 'D' with the signal that ended it.
    if (g_shared->begun.load() > g_shared->answered.load()) {
      g_shared->answered.store(g_shared->begun.load());
      g_shared->written.store(g_shared->begun.load());
      Writer d(dicomproto::kDied);
      d.i32(WTERMSIG(status));
      writeFrame(d);
    }
  }
}
