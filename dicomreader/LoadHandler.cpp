// A load: the file checked whole, read by the library (without the value
// of its Pixel Data where the voxels are stored as they load, which are
// then read straight from the file), checked against what the request
// expects, and its voxels decoded into the shared memory.
#include "Handlers.h"

#include "DicomReasonCodes.h"
#include "ElementTexts.h"
#include "Faults.h"
#include "LibraryChecks.h"
#include "PixelDataHeader.h"
#include "RequestFile.h"
#include "StoredLayout.h"

#include <gdcmPixmapReader.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

namespace dicomreader {

namespace {

class Loader {
 public:
  Loader(const dicomproto::LoadRequest& request, Job& job, SharedMemory& shared)
      : request_(request), job_(job), shared_(shared), input_(request.head.path, job.state()) {
    input_.setInflationProgress([this](uint64_t done, uint64_t bound) { job_.progress(done, bound); });
  }
  std::vector<char> answer();

 private:
  bool check();
  bool asExpected(const long long got[5]);
  bool fitsRoom(const dicomcheck::Facts& f);
  void capFor(const dicomcheck::Facts& f, uint64_t fileBytes);
  bool readImage();
  bool readWith(const dicomcheck::Source& source);
  bool checkImage();
  bool decode();
  bool decodeInto(char* out, uint64_t n);
  // Out of memory under the cap: the first try is made again in a fresh
  // worker; the second, with twice the room, finds the file's compressed
  // stream damaged (a sound one decodes within what its sizes declare).
  uint16_t noMemoryCode() const {
    return request_.again && facts_.encapsulated ? dicomreason::kDamagedStream
                                                 : dicomreason::kNoMemory;
  }
  bool refuse(uint16_t code, std::vector<std::string> args = {}) {
    why_.code = code;
    why_.args = std::move(args);
    return false;
  }

  const dicomproto::LoadRequest& request_;
  Job& job_;
  SharedMemory& shared_;
  RequestFile input_;
  dicomcheck::Facts facts_;
  dicomcheck::Refusal why_;
  AddressSpaceCap cap_;
  // The library's read: of the file without the Pixel Data's value when
  // asStored_ (the voxels then read from valueAt_ on), else of all of it.
  uint64_t valueAt_ = 0;
  bool asStored_ = false;
  std::unique_ptr<WithoutPixelValue> withoutValue_;
  std::unique_ptr<LibraryStream> stream_;
  std::unique_ptr<gdcm::PixmapReader> reader_;
  // The whole file read again when the voxels read as stored are not as
  // the library decodes them.
  std::unique_ptr<LibraryStream> wholeStream_;
  std::unique_ptr<gdcm::PixmapReader> wholeReader_;
  dicomproto::LoadReply reply_;
  unsigned long long bytes_ = 0;  // of all frames
  bool noMemory_ = false;
};

// The library decodes 32-bit voxels of explicit VR big endian with each
// 16-bit half byte-swapped on its own, the halves left in the file's order:
// exchanging the halves of each value gives the value the file holds.
void exchangeHalves(char* data, uint64_t bytes) {
  for (uint64_t k = 0; k + 4 <= bytes; k += 4) {
    char* v = data + k;
    std::swap(v[0], v[2]);
    std::swap(v[1], v[3]);
  }
}

bool bigEndianSyntax(const dicomcheck::Facts& f) {
  bool big = false;
  dicomstored::pixelDataHeaderBytes(f.transferSyntax, &big);
  return big;
}

// The voxels a load of an image of these sizes sends (the first frame's
// alone, or all).
uint64_t sentBytes(uint64_t decoded, long long frames, bool firstFrameOnly) {
  return firstFrameOnly && frames > 1 ? decoded / static_cast<uint64_t>(frames) : decoded;
}

// The sizes a request expects, and the reason when the image of the
// header (or the library's read: got) is not of them.
const uint16_t kDiffers[5] = {dicomreason::kDiffersInColumns, dicomreason::kDiffersInRows,
                              dicomreason::kDiffersInFrames, dicomreason::kDiffersInBits,
                              dicomreason::kDiffersInSamples};

bool Loader::asExpected(const long long got[5]) {
  const int32_t expect[5] = {request_.columns, request_.rows, request_.frames, request_.bits,
                             request_.samples};
  // A file of several samples is not read, whatever the others hold.
  if (expect[4] >= 0 && got[4] != expect[4] && got[4] != 1)
    return refuse(dicomreason::kSamplesNotRead, {std::to_string(got[4])});
  for (int i = 0; i < 5; ++i)
    if (expect[i] >= 0 && expect[i] != got[i])
      return refuse(kDiffers[i], {std::to_string(got[i]), std::to_string(expect[i])});
  return true;
}

// Whether the voxels the header declares fit the room the request gives
// them; a file not of the sizes expected is refused for that.
bool Loader::fitsRoom(const dicomcheck::Facts& f) {
  const uint64_t decoded = dicomcheck::decodedBytes(f);
  if (decoded == UINT64_MAX) return true;  // refused by the checks of its pixel data
  const uint64_t sent = sentBytes(decoded, f.frames, request_.firstFrameOnly);
  if (sent <= request_.capacity) return true;
  const long long header[5] = {f.columns, f.rows, f.frames < 0 ? 1 : f.frames, f.bitsAllocated,
                               f.samples < 0 ? 1 : f.samples};
  if (!asExpected(header)) return false;
  return refuse(dicomreason::kVoxelsExceedRoom,
                {std::to_string(sent), std::to_string(request_.capacity)});
}

// The address space the library's decoders of compressed pixel data may
// take beside the image: the JPEG 2000 decoder runs a thread for each
// processor, and each thread has a stack and may get a heap of its own from
// the allocator (reserved at twice its largest size, then trimmed).
uint64_t decoderRoom() {
  const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  const uint64_t threads = static_cast<uint64_t>(std::max(1L, std::min(processors, 1024L)));
  struct rlimit stack;
  uint64_t stackBytes = uint64_t(8) << 20;
  if (::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY)
    stackBytes = std::max<uint64_t>(stackBytes, std::min<uint64_t>(stack.rlim_cur, uint64_t(1) << 30));
  const uint64_t threadHeap = uint64_t(128) << 20;
  return threads * (stackBytes + threadHeap);
}

// The bytes of the image a header declares, as the cap counts them (a
// size that does not fit is refused by the checks of the pixel data).
uint64_t imageBytes(const dicomcheck::Facts& f) {
  return std::min<uint64_t>(dicomcheck::decodedBytes(f), uint64_t(1) << 40);
}

// The file (a deflated one inflated: fileBytes counts it), its decoded
// pixels (three times: the library may decode through a buffer of its own,
// and a first frame is cut from a copy), room for the library and, for
// compressed pixel data, for the decoder's threads (decoderRoom). All of it
// from what the file declares: what else the worker holds mapped is
// counted where the cap is set, and reused. The second try of a load has
// all of it twice.
void Loader::capFor(const dicomcheck::Facts& f, uint64_t fileBytes) {
  uint64_t room = kLibraryRoom + 4 * fileBytes + 3 * imageBytes(f);
  if (f.encapsulated) room += decoderRoom();
  cap_.set(request_.again ? 2 * room : room);
}

// Every length within the file, the pixel data's decoded size within what
// its bytes can give and the room the request gives, before the library
// allocates anything; the worker's memory capped before anything is
// inflated or read. The value of a deflated file's native Pixel Data is
// inflated straight to where its voxels go when it fits there: the image
// is never held twice.
bool Loader::check() {
  const auto beforeInflating = [&](const dicomcheck::Facts& head, char** value, uint64_t* room) {
    if (!fitsRoom(head)) return false;
    // Inflated in memory (the first frame of several), it counts as the
    // file's bytes.
    capFor(head, input_.size() + dicomcheck::kDeflateHeaderAllowance + imageBytes(head));
    const uint64_t length = input_.valueLengthApart();
    if (input_.canInflateApart() && length <= request_.capacity &&
        (*value = shared_.window(request_.offset, length)) != nullptr)
      *room = length;
    return true;
  };
  if (!preCheckWithPixels(input_, job_, true, &facts_, &why_, beforeInflating) ||
      !fitsRoom(facts_))
    return false;
  capFor(facts_, input_.size());
  return true;
}

bool Loader::readWith(const dicomcheck::Source& source) {
  reader_.reset();
  stream_.reset(new LibraryStream(source));
  reader_.reset(new gdcm::PixmapReader());
  reader_->SetStream(stream_->stream());
  return reader_->Read();
}

// The library reads the file without the value of its Pixel Data where
// the voxels can be read as stored; else, or when it cannot, the whole
// file.
bool Loader::readImage() {
  if (input_.valueApart()) {
    // Read without the value, which lies where the voxels go.
    asStored_ = readWith(input_.source()) && decodedAsStored(reader_->GetPixmap(), facts_);
    if (!asStored_ && !readWith(input_.withValue())) return refuse(dicomreason::kNotReadableImage);
    return true;
  }
  valueAt_ = storedPixelValueAt(input_, facts_);
  if (valueAt_) {
    withoutValue_.reset(new WithoutPixelValue(input_.source(), valueAt_, facts_.pixelDataLength));
    if (!withoutValue_->ok()) withoutValue_.reset();
  }
  asStored_ = withoutValue_ && readWith(*withoutValue_) &&
              decodedAsStored(reader_->GetPixmap(), facts_);
  if (!asStored_ && !readWith(input_.source())) return refuse(dicomreason::kNotReadableImage);
  input_.dropInflated();
  return true;
}

bool Loader::checkImage() {
  const gdcm::Pixmap& pm = reader_->GetPixmap();
  const unsigned int* dims = pm.GetDimensions();
  const gdcm::PixelFormat& pf = pm.GetPixelFormat();
  reply_.columns = static_cast<int32_t>(dims[0]);
  reply_.rows = static_cast<int32_t>(dims[1]);
  reply_.frames = static_cast<int32_t>(pm.GetNumberOfDimensions() > 2 ? dims[2] : 1);
  reply_.bits = static_cast<int32_t>(pf.GetBitsAllocated());
  reply_.samples = static_cast<int32_t>(pf.GetSamplesPerPixel());
  const char* scalar = pf.GetScalarTypeAsString();
  reply_.scalar = scalar ? scalar : "";
  std::vector<std::string> args;
  uint16_t problem = imageProblem(reader_->GetFile(), pm, &args);
  if (problem != dicomreason::kNone) return refuse(problem, args);
  const long long got[5] = {dims[0], dims[1], reply_.frames, reply_.bits, reply_.samples};
  if (!asExpected(got)) return false;
  problem = dataProblem(reader_->GetFile(), pm, asStored_ ? facts_.pixelDataLength : 0, &bytes_, &args);
  if (problem != dicomreason::kNone) return refuse(problem, args);
  return true;
}

// The decoded voxels, the first n bytes of them, at out: read as stored
// when they are as the library would decode them, else decoded by it
// (from a read of the whole file when the first read left the value out).
bool Loader::decodeInto(char* out, uint64_t n) {
  const gdcm::Pixmap& pm = reader_->GetPixmap();
  const char* apart = input_.valueApart();
  if (asStored_ && apart && out != apart) std::memmove(out, apart, static_cast<size_t>(n));
  if (asStored_ && (apart || input_.readStored(valueAt_, out, static_cast<size_t>(n))) &&
      withinBitsStored(pm.GetPixelFormat(), out, n))
    return true;
  const gdcm::Pixmap* whole = &pm;
  if (asStored_) {
    wholeStream_.reset(new LibraryStream(apart ? input_.withValue() : input_.source()));
    wholeReader_.reset(new gdcm::PixmapReader());
    wholeReader_->SetStream(wholeStream_->stream());
    if (!wholeReader_->Read()) return false;
    whole = &wholeReader_->GetPixmap();
    if (whole->GetBufferLength() != bytes_) return false;
  }
  if (n == bytes_) return whole->GetBuffer(out);
  std::vector<char> all;
  try {
    all.resize(bytes_);
  } catch (const std::bad_alloc&) {
    noMemory_ = true;
    return false;
  }
  if (!whole->GetBuffer(all.data())) return false;
  std::memcpy(out, all.data(), static_cast<size_t>(n));
  return true;
}

// Into the shared memory, at the request's offset.
bool Loader::decode() {
  const uint64_t sent = sentBytes(bytes_, reply_.frames, request_.firstFrameOnly);
  if (sent > request_.capacity)
    return refuse(dicomreason::kVoxelsExceedRoom,
                  {std::to_string(sent), std::to_string(request_.capacity)});
  char* out = shared_.window(request_.offset, sent);
  if (!out) return refuse(dicomreason::kNoMemory);
  if (faults::outOfMemory()) throw std::bad_alloc();
  if (!decodeInto(out, sent)) {
    if (noMemory_) return refuse(noMemoryCode());
    return refuse(facts_.encapsulated ? dicomreason::kDamagedStream : dicomreason::kCannotDecode);
  }
  if (reply_.bits == 32 && !asStored_ && bigEndianSyntax(facts_)) exchangeHalves(out, sent);
  reply_.byteCount = sent;
  faults::voxelsWritten();
  return true;
}

std::vector<char> Loader::answer() {
  if (faults::forgedLoad(&reply_)) return job_.reply(reply_);
  if (!check()) return job_.refuse(why_);
  try {
    if (!readImage() || !checkImage() || !decode()) return job_.refuse(why_);
  } catch (const std::bad_alloc&) {
    return job_.refuse(noMemoryCode());
  } catch (const std::exception& e) {
    // The library's own words are kept for standard error; the user reads
    // that it could not decode the image.
    return job_.refuse(dicomreason::kLibraryCannotDecodeImage, {e.what()});
  }
  if (request_.wantElements) reply_.elements = elementsOf(reader_->GetFile());
  reply_.geometry = derivedGeometry(reader_->GetFile());
  return job_.reply(reply_);
}

}  // namespace

std::vector<char> answerLoad(const dicomproto::LoadRequest& request, Job& job,
                             SharedMemory& shared) {
  Loader loader(request, job, shared);
  return loader.answer();
}

}  // namespace dicomreader
