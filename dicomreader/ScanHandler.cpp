// A scan: the file walked whole (a file whose pixel data are cut short or
// cannot decode to its size is damaged already here, where it still names
// its series), its header read by the library up to its pixel data.
#include "Handlers.h"

#include "DicomReasonCodes.h"
#include "ElementTexts.h"
#include "LibraryChecks.h"
#include "RequestFile.h"
#include "StoredLayout.h"

#include <gdcmPixmapReader.h>
#include <gdcmReader.h>

#include <exception>
#include <memory>
#include <new>
#include <set>

namespace dicomreader {

namespace {

// The library's read of a scanned file: where the voxels are stored as a
// load would read them, the file as that load reads it (without the Pixel
// Data's value), and where they lie; else up to the header of the Pixel
// Data, its value not read (the walk checked its length), unless that
// element itself is asked for.
class ScannedFile {
 public:
  ScannedFile(const RequestFile& input, const dicomcheck::Facts& facts) : input_(input), facts_(facts) {}
  // False when the library cannot read the file.
  bool read(bool wantsPixelData);
  const gdcm::File& file() const { return *file_; }
  const dicomproto::StoredVoxels& stored() const { return stored_; }
  // What the library threw as it read the image (its own words), else empty.
  const std::string& imageError() const { return imageError_; }

 private:
  void readAsStored(uint64_t valueAt);

  const RequestFile& input_;
  const dicomcheck::Facts& facts_;
  const gdcm::File* file_ = nullptr;
  dicomproto::StoredVoxels stored_;
  std::unique_ptr<WithoutPixelValue> withoutValue_;
  std::unique_ptr<LibraryStream> stream_;
  std::unique_ptr<gdcm::PixmapReader> pixmapReader_;
  std::unique_ptr<gdcm::Reader> reader_;
  std::string imageError_;
};

void ScannedFile::readAsStored(uint64_t valueAt) {
  withoutValue_.reset(new WithoutPixelValue(input_.source(), valueAt, facts_.pixelDataLength));
  if (!withoutValue_->ok()) return;
  stream_.reset(new LibraryStream(*withoutValue_));
  pixmapReader_.reset(new gdcm::PixmapReader());
  pixmapReader_->SetStream(stream_->stream());
  try {
    if (!pixmapReader_->Read()) return;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    imageError_ = e.what();
    return;
  }
  file_ = &pixmapReader_->GetFile();
  storedVoxelsOf(input_, facts_, valueAt, *pixmapReader_, &stored_);
}

bool ScannedFile::read(bool wantsPixelData) {
  const gdcm::Tag pixelData(0x7fe0, 0x0010);
  const uint64_t valueAt = wantsPixelData ? 0 : storedPixelValueAt(input_, facts_, true);
  if (valueAt) readAsStored(valueAt);
  if (file_) return true;
  if (!imageError_.empty()) return false;
  stream_.reset(new LibraryStream(input_.source()));
  reader_.reset(new gdcm::Reader());
  reader_->SetStream(stream_->stream());
  std::set<gdcm::Tag> skip;
  if (!wantsPixelData) skip.insert(pixelData);
  if (!reader_->ReadUpToTag(pixelData, skip)) return false;
  file_ = &reader_->GetFile();
  return true;
}

}  // namespace

std::vector<char> answerScan(const dicomproto::ScanRequest& request, Job& job) {
  RequestFile input(request.head.path, job.state());
  dicomcheck::Facts facts;
  dicomcheck::Refusal why;
  if (!preCheckWithPixels(input, job, false, &facts, &why)) return job.refuse(why);
  AddressSpaceCap cap(kLibraryRoom + 4 * input.size());
  bool wantsPixelData = false;
  for (uint32_t t : request.tags) wantsPixelData = wantsPixelData || t >= 0x7fe00010u;
  ScannedFile scanned(input, facts);
  if (!scanned.read(wantsPixelData))
    return scanned.imageError().empty()
               ? job.refuse(dicomreason::kNotReadableFile)
               : job.refuse(dicomreason::kLibraryCannotDecodeImage, {scanned.imageError()});
  const gdcm::File& file = scanned.file();
  dicomproto::ScanReply reply;
  const FileTexts texts(file);
  reply.scalarType = texts.pixelType();
  // The geometry's tags take what the library derives where the file
  // holds none at its top level.
  static const uint32_t kGeometryTags[dicomproto::DerivedGeometry::kFields] = {
      0x00200032, 0x00200037, 0x00280030, 0x00180088, 0x00180050};
  dicomproto::DerivedGeometry derived;
  bool derivedRead = false;
  for (uint32_t t : request.tags) {
    dicomproto::ScanReply::Value v;
    v.text = texts.text(gdcm::Tag(static_cast<uint16_t>(t >> 16), static_cast<uint16_t>(t & 0xffff)),
                        &v.present);
    for (int k = 0; k < dicomproto::DerivedGeometry::kFields && !v.present; ++k) {
      if (t != kGeometryTags[k]) continue;
      if (!derivedRead) derived = derivedGeometry(file);
      derivedRead = true;
      if (!derived.texts[k].empty()) {
        v.text = derived.texts[k];
        v.present = true;
      }
    }
    reply.values.push_back(std::move(v));
  }
  reply.stored = scanned.stored();
  if (reply.stored.at) reply.elements = texts.elements();
  return job.reply(reply);
}

}  // namespace dicomreader
