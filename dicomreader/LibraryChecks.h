// The reader worker's checks around the DICOM library: our own walk over a
// file before the library reads it (DicomPreCheck.h), a cap on the memory
// the library may take for one file, and the checks of the image it read.
#ifndef TIVORE_READER_LIBRARYCHECKS_H
#define TIVORE_READER_LIBRARYCHECKS_H

#include "DicomPreCheck.h"
#include "Job.h"
#include "RequestFile.h"

#include <gdcmFile.h>
#include <gdcmPixmap.h>

#include <sys/resource.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dicomreader {

// Caps the worker's address space while the library works on one file:
// what the worker has mapped now plus `extra`. The library reads some
// damaged files in ways of its own (a data set taken for another encoding)
// and allocates what an element then seems to claim; with the cap that
// allocation fails at once instead of taking gigabytes. Lifted when the cap
// goes.
class AddressSpaceCap {
 public:
  AddressSpaceCap() = default;
  explicit AddressSpaceCap(uint64_t extra) { set(extra); }
  ~AddressSpaceCap();
  AddressSpaceCap(const AddressSpaceCap&) = delete;
  AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;
  // Sets the cap (once).
  void set(uint64_t extra);

 private:
  struct rlimit old_;
  bool active_ = false;
};

// Room for the library beyond the file's own bytes and its decoded pixels.
constexpr uint64_t kLibraryRoom = uint64_t(256) << 20;

// Called with the walk of a deflated file's head before the rest is
// inflated (a load caps the worker's memory there); false, with the reason
// set, refuses the file there. It may set *value: where the value of its
// native Pixel Data is inflated apart (*room bytes there).
typedef std::function<bool(const dicomcheck::Facts& head, char** value, uint64_t* room)>
    BeforeInflating;

// Our own walk over the file's element headers before the library reads it:
// no element may claim more than the file holds. False with the reason.
// facts (optional) receives what the walk learned; the Series Instance UID
// it read is told to the job at once. A deflated file is inflated as far as
// the request needs: its head alone unless wholeFile (then the rest once
// beforeRest was called, an image of at most room bytes). Elements holding
// large values are left out of what the library reads.
bool preCheck(RequestFile& file, Job& job, bool upToPixelData, bool wholeFile,
              dicomcheck::Facts* facts, dicomcheck::Refusal* why,
              const BeforeInflating& beforeRest = nullptr, uint64_t room = UINT64_MAX);

// The whole file checked (a deflated one: its head, unless wholeFile), and
// its pixel data's decoded size within what its bytes can give, before the
// library allocates anything. False with the reason.
bool preCheckWithPixels(RequestFile& file, Job& job, bool wholeFile, dicomcheck::Facts* facts,
                        dicomcheck::Refusal* why, const BeforeInflating& beforeRest = nullptr);

// The checks of the image the library read, before the sizes a request
// expects are compared: the reason (dicomreason::kNone: none) and its
// arguments in *args.
uint16_t imageProblem(const gdcm::File& file, const gdcm::Pixmap& pm,
                      std::vector<std::string>* args);

// The same after them: the voxels' count and bytes (in *bytes), and the
// pixel data that hold them. storedLength: the length of the Pixel Data's
// value where the voxels are read as stored (the library then read the file
// without it), else 0.
uint16_t dataProblem(const gdcm::File& file, const gdcm::Pixmap& pm, uint64_t storedLength,
                     unsigned long long* bytes, std::vector<std::string>* args);

}  // namespace dicomreader

#endif
