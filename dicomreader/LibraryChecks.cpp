/*
 * Guards the DICOM library on both sides of its read. Before it, preCheck walks the element
 * headers, inflating a deflated file as far as needed, and preCheckWithPixels also weighs the
 * declared image against its pixel bytes; an AddressSpaceCap bounds what the library may map.
 * After it, imageProblem judges the image's shape and pixel type, then dataProblem its size in
 * bytes. Each reports a refusal as a reason code with arguments.
 */
#include "LibraryChecks.h"

#include "DicomReasonCodes.h"
#include "DicomText.h"
#include "ElementTexts.h"

#include <gdcmPixelFormat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace dicomreader {

void AddressSpaceCap::set(uint64_t extra) {
  // Once a cap is active a second call changes nothing, so the cap a load sets before inflating
  // stays in force when it calls again after the checks.
  if (active_) return;
  active_ = ::getrlimit(RLIMIT_AS, &old_) == 0;
  if (!active_) return;
  // The worker's own statm, kept open: one read a request.
  static const int statm = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  // The first number in statm is the process's whole mapped size, in pages.
  unsigned long long pages = 0;
  char text[64];
  const ssize_t n = statm >= 0 ? ::pread(statm, text, sizeof text - 1, 0) : -1;
  if (n > 0) {
    text[n] = '\0';
    if (std::sscanf(text, "%llu", &pages) != 1) pages = 0;
  }
  const uint64_t mapped = static_cast<uint64_t>(pages) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  // Without the mapped size no cap is set: one of extra alone could lie below what is already
  // mapped and make every further allocation fail.
  if (mapped == 0) {
    active_ = false;
    return;
  }
  struct rlimit cap = old_;
  uint64_t want = mapped + extra;
  if (want < mapped) want = UINT64_MAX;  // no wrap
  // The soft limit cannot pass the hard one; where the sum would reach it, the former soft limit
  // is kept.
  if (old_.rlim_max == RLIM_INFINITY || want < old_.rlim_max) cap.rlim_cur = want;
  active_ = ::setrlimit(RLIMIT_AS, &cap) == 0;
}

AddressSpaceCap::~AddressSpaceCap() {
  if (active_) ::setrlimit(RLIMIT_AS, &old_);
}

bool preCheck(RequestFile& file, Job& job, bool upToPixelData, bool wholeFile,
              dicomcheck::Facts* facts, dicomcheck::Refusal* why,
              const BeforeInflating& beforeRest, uint64_t room) {
  if (!file.opened()) {
    why->code = file.notRegular() ? dicomreason::kNotRegularFile : dicomreason::kCannotOpen;
    return false;
  }
  dicomcheck::Facts f = dicomcheck::walk(file.source(), upToPixelData);
  // Told before f.ok is looked at, so that a refusal of a damaged file still names its series.
  job.noteSeriesUid(f.seriesUid);
  if (f.ok && dicomcheck::isDeflated(f)) {
    // Checked and read like any other file once inflated, within the bound
    // its image size gives.
    const bool head = file.inflateHead(f, why);
    job.noteSeriesUid(file.inflatedHead().seriesUid);
    if (!head) return false;
    if (wholeFile) {
      char* value = nullptr;
      // beforeRest runs before the bulk is inflated, so that it can cap memory or refuse. When it
      // sets value, it also replaces room with the bytes available there.
      if (beforeRest && !beforeRest(file.inflatedHead(), &value, &room)) return false;
      if (!(value ? file.inflateApart(value, room, why) : file.inflateRest(room, why))) return false;
    }
    // The first walk saw only the deflated file; this one supplies the facts about the inflated
    // elements.
    f = dicomcheck::walk(file.source(), upToPixelData);
    job.noteSeriesUid(f.seriesUid);
    // Its value lies apart; the walk saw the length 0 in its place.
    if (file.valueApart() && f.hasPixelData) f.pixelDataLength = file.valueLengthApart();
  }
  if (!f.ok) {
    *why = f.refusal;
    return false;
  }
  // Reached only after a good walk; on failure neither the file's left-out elements nor *facts is
  // touched.
  file.leaveOut(f.largeElements);
  if (facts) *facts = f;
  return true;
}

bool preCheckWithPixels(RequestFile& file, Job& job, bool wholeFile, dicomcheck::Facts* facts,
                        dicomcheck::Refusal* why, const BeforeInflating& beforeRest) {
  // Unlike in preCheck, facts must not be null here: it is read right after.
  if (!preCheck(file, job, false, wholeFile, facts, why, beforeRest)) return false;
  std::string implausible;
  return dicomcheck::pixelDataPlausible(*facts, &implausible, why);
}

namespace {

// FLOAT32 is not among the types accepted, though FLOAT64 is.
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

}  // namespace

uint16_t imageProblem(const gdcm::File& file, const gdcm::Pixmap& pm,
                      std::vector<std::string>* args) {
  const unsigned int* dims = pm.GetDimensions();
  const long long columns = dims[0], rows = dims[1];
  const long long frames = pm.GetNumberOfDimensions() > 2 ? dims[2] : 1;
  const gdcm::PixelFormat& pf = pm.GetPixelFormat();
  const long long samples = pf.GetSamplesPerPixel();
  bool hasFrames = false;
  std::string framesText = elementText(file, gdcm::Tag(0x0028, 0x0008), &hasFrames);
  // A file without Number of Frames counts as one frame, matching a two-dimensional image.
  long long declaredFrames = 1;
  args->clear();
  if (hasFrames && !dicomtext::parseCount(framesText, &declaredFrames)) {
    *args = {framesText};
    return dicomreason::kFramesNotANumber;
  }
  if (columns < 1 || rows < 1 || frames < 1 || declaredFrames < 1) return dicomreason::kNoPixels;
  if (declaredFrames != frames) return dicomreason::kFramesDiffer;
  if (samples != 1) {
    *args = {std::to_string(samples)};
    return dicomreason::kSamplesNotRead;
  }
  // Tested ahead of the general type check, which would also reject it but with a less exact
  // reason.
  if (pf.GetScalarType() == gdcm::PixelFormat::SINGLEBIT) return dicomreason::kSingleBitNotRead;
  if (!isSupportedScalar(pf.GetScalarType())) {
    const char* scalar = pf.GetScalarTypeAsString();
    *args = {scalar ? scalar : ""};
    return dicomreason::kPixelTypeNotRead;
  }
  return dicomreason::kNone;
}

uint16_t dataProblem(const gdcm::File& file, const gdcm::Pixmap& pm, uint64_t storedLength,
                     unsigned long long* bytes, std::vector<std::string>* args) {
  const unsigned int* dims = pm.GetDimensions();
  const unsigned long long frames = pm.GetNumberOfDimensions() > 2 ? dims[2] : 1;
  const unsigned long long elements =
      static_cast<unsigned long long>(dims[0]) * static_cast<unsigned long long>(dims[1]) * frames;
  args->clear();
  // 65536 x 65536 in one frame is exactly 2^32 and refused; 65536 x 65535 passes.
  if (elements >= (1ull << 32)) return dicomreason::kTooManyVoxels;
  *bytes = elements * static_cast<unsigned long long>(pm.GetPixelFormat().GetBitsAllocated() / 8);
  if (pm.GetBufferLength() != *bytes) {
    *args = {std::to_string(pm.GetBufferLength()), std::to_string(*bytes)};
    return dicomreason::kDecodesToOtherSize;
  }
  const gdcm::DataElement* pixelData = findElement(file, gdcm::Tag(0x7fe0, 0x0010));
  if (!pixelData) return dicomreason::kNoPixelData;
  const bool asStored = storedLength > 0;
  // A value may be longer than needed, as padding to an even length makes it: 3x3 voxels of 8 bits
  // need 9 bytes and 10 pass. Encapsulated data skip the comparison, since compressed bytes are
  // normally fewer than the decoded ones.
  if (asStored ? storedLength < *bytes
               : !file.GetHeader().GetDataSetTransferSyntax().IsEncapsulated()) {
    const gdcm::ByteValue* bv = pixelData->GetByteValue();
    if (asStored || !bv || bv->GetLength() < *bytes) return dicomreason::kLessPixelData;
  }
  return dicomreason::kNone;
}

}  // namespace dicomreader
