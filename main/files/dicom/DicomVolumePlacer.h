// The volume a DICOM load fills (DicomUnitLoad.h): made for a voxel type,
// every file's frames put into their mirrored slices, copied from a reader
// child's shared memory or read straight from the file where they lie as
// stored, with the range of what went in.
#ifndef TIVORE_DICOMVOLUMEPLACER_H
#define TIVORE_DICOMVOLUMEPLACER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace VARO {
class Image;
}

namespace dicomread {

// How a load puts its files into the volume: every frame of each file
// (frame f of file i in slice depth-1-i of frame f), the first frame of each
// file (slice depth-1-i), or the frames of a single file (frame f in slice
// depth-1-f).
enum class Layout { Series, FirstFrames, SingleFile };

// Fills `count` rows of rowBytes bytes each, at rows[0] to rows[count-1],
// with a file's bytes from offset on, in that order; false when the file
// ends first or cannot be read.
typedef std::function<bool(char* const* rows, size_t count, size_t rowBytes, uint64_t offset)>
    StoredRows;

class Placer {
 public:
  virtual ~Placer();
  Placer(const Placer&) = delete;
  Placer& operator=(const Placer&) = delete;

  // The volume: empty (of the voxel type) until allocate made it.
  virtual VARO::Image* image() = 0;
  // Hands the volume on, its pages made and its range set; the placer
  // keeps nothing of it.
  virtual std::unique_ptr<VARO::Image> release() = 0;
  // Makes the volume in place of the empty one, its voxels not cleared
  // (every one of them is written by place or readStored). False or an
  // exception when there is no memory for it. pagesAhead: a large volume
  // gets its pages made on a thread of its own while it is filled (see
  // PageMaker in the source); reads straight from the files make them for
  // less as they go.
  virtual bool allocate(int width, int height, int depth, int frames, bool pagesAhead) = 0;
  // Copies file fileIndex's decoded frames (at src, framesInFile of them,
  // the first alone for first frames) into their mirrored places, widening
  // the range by them.
  virtual void place(const char* src, int fileIndex, int framesInFile, Layout layout) = 0;
  // Reads file fileIndex's frames through `rows`, where they lie as stored
  // from byte at (bigEndian: 16-bit values of big-endian bytes), straight
  // into their mirrored places, as place puts them; their range in
  // [*lo, *hi] (the volume's own range is left alone: see widen). Values
  // beyond bitsStored are cleaned as a reader's decoding cleans them. False
  // when the file gives fewer bytes, or its voxels are not of this volume's
  // width or sign. The rows' bytes are only read through `rows` (a call on
  // the file system); what is done with them (their range, byte order,
  // cleaning) is done between those calls. Threads may read different
  // files at once.
  virtual bool readStored(const StoredRows& rows, uint64_t at, int fileIndex, int framesInFile, Layout layout,
                          int bits, unsigned bitsStored, bool isSigned, bool bigEndian,
                          double* lo, double* hi) = 0;
  // Widens the range by that of voxels read as stored.
  virtual void widen(double lo, double hi) = 0;

 protected:
  Placer();
  // Makes the pages of a fresh block on a thread of its own (see
  // PageMaker), joined by joinPages.
  void makePagesAhead(void* block, size_t bytes);
  // Waits for that thread: before the volume is handed on or freed.
  void joinPages();

 private:
  class PageMaker;
  std::unique_ptr<PageMaker> pages_;
};

// The placer of a volume of the voxel type for a pixel type (the library's
// name, as a reader's reply or the scan gives it) and intercept: unsigned
// types become signed with a negative intercept. Null for other pixel
// types.
std::unique_ptr<Placer> placerFor(const std::string& scalar, float intercept);

// Whether the voxel type placerFor picks holds every stored value plus the
// intercept (the volume's voxels are the stored values, bytes copied
// unchanged: an unsigned type placed into a signed one reads its values
// above the signed range as negative); if not, the signed type wide enough
// for every one of them, as the volume's voxels with the intercept added.
enum class InterceptFit {
  Fits,     // the volume's type holds them: the intercept is added in place
  Widened,  // *wide holds them, intercept added, range set
  Beyond    // no voxel type read holds them all
};
InterceptFit fitIntercept(VARO::Image& img, const std::string& scalar, float intercept,
                          std::unique_ptr<VARO::Image>* wide);

}  // namespace dicomread

#endif
