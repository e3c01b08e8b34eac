// The voxel volume for one voxel type T. The member definitions live in
// ImageBaseCore.hpp, ImageBaseDisplay.hpp, ImageBaseIO.hpp,
// ImageBaseRegion.hpp, ImageBaseIntensity.hpp, ImageBaseSampling.hpp,
// ImageBaseResample.hpp, ImageBaseFilter.hpp and ImageBaseArithmetic.hpp, which only varolib/src/ImageBase.cpp includes; it instantiates the eight
// voxel types.
#ifndef VARO_COMMON_IMAGEBASE_H
#define VARO_COMMON_IMAGEBASE_H

#include <Common/Image.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace VARO {

// Releases a block from the aligned allocation; null is ignored.
void alignedFree(void* p);
// A zero-filled block of count bytes aligned to 16 bytes, or null when the
// allocation fails.
void* alignedZeroAlloc(size_t bytes);
// The same block without clearing it, for a buffer every element of which
// is written at once; null when the allocation fails. A block of small
// pages (below a few megabytes, from 256 KiB) comes with its pages made.
void* alignedAlloc(size_t bytes);
// Makes the pages that lie wholly within [p, p + bytes) present and
// writable in one call, instead of a fault for each at its first write;
// nothing where the system cannot (the writes make them then).
void makePagesPresent(void* p, size_t bytes);
// The number of processors this process may run on (at least 1): the
// threads that pay for a pass over a large volume.
unsigned usableProcessors();
// Decimal text of an integer.
std::string toString(int value);
// The path of this header as the library was built with it.
inline const char* imageBaseHeaderPath() { return __FILE__; }

template <typename T> class ImageIterator;
template <typename T> class RegionIterator;
template <typename T> class ImagePositionIterator;

template <typename T>
class ImageBase : public Image {
 public:
  typedef T ValueType;
  typedef std::map<std::string, std::string> PropertyMap;

  // One slice's properties: its map, built from a source at its first use
  // where a source gave them. Reads of an image may come from several
  // threads at once: the first use builds the map under a lock, so that no
  // two readers build it together and none sees it half built. (Changing
  // properties while another thread reads them stays the caller's affair.)
  class SliceProperties {
   public:
    SliceProperties() = default;
    SliceProperties(const SliceProperties& other) { *this = other; }
    SliceProperties& operator=(const SliceProperties& other) {
      if (this == &other) return *this;
      std::lock_guard<std::mutex> lock(buildLock());
      map_ = other.map_;
      source_ = other.source_;
      pending_.store(other.pending_.load(std::memory_order_relaxed), std::memory_order_relaxed);
      return *this;
    }
    PropertyMap& map() {
      if (pending_.load(std::memory_order_acquire)) build();
      return map_;
    }
    void setSource(std::shared_ptr<const SlicePropertySource> source) {
      std::lock_guard<std::mutex> lock(buildLock());
      map_.clear();
      source_ = std::move(source);
      pending_.store(source_ != nullptr, std::memory_order_release);
    }

   private:
    static std::mutex& buildLock() {
      static std::mutex m;
      return m;
    }
    void build() {
      std::lock_guard<std::mutex> lock(buildLock());
      if (!pending_.load(std::memory_order_relaxed)) return;
      PropertyMap built;
      source_->fill(built);
      map_.swap(built);
      source_.reset();
      pending_.store(false, std::memory_order_release);
    }

    PropertyMap map_;
    std::shared_ptr<const SlicePropertySource> source_;
    std::atomic<bool> pending_{false};
  };

  ImageBase();
  explicit ImageBase(const Dim& dim);
  ImageBase(const ImageBase<T>& other);
  ImageBase(const ImageBase<T>& other, int first, int last);
  ~ImageBase() override;

  ImageBase<T>& operator=(const ImageBase<T>& other);
  void swap(ImageBase<T>& other);

  // ---- the image interface
  Image* cloneSlices(int first, int last) override;
  Image* clone() override;
  unsigned char* getUByteData(unsigned char* buffer, bool powerOfTwo) override;
  unsigned short* getUShortData(unsigned short* buffer, bool powerOfTwo) override;
  unsigned short* getUShortFrame(unsigned short* buffer, int frame) override;
  unsigned char* getUByteFrame(unsigned char* buffer, int frame) override;
  unsigned char* getSliceUByte(unsigned char* buffer, int slice, int channel,
                               bool powerOfTwo) override;
  unsigned char* getSliceUByte(unsigned char* buffer, int slice, int frame, int channel,
                               bool powerOfTwo) override;
  unsigned char* getAxialSliceUByte(unsigned char* buffer, int slice, int channel,
                                    bool powerOfTwo) override;
  unsigned char* getAxialSliceUByte(unsigned char* buffer, int slice, int frame, int channel,
                                    bool powerOfTwo) override;
  unsigned char* getSagittalSliceUByte(unsigned char* buffer, int slice, int channel,
                                       bool powerOfTwo) override;
  unsigned char* getCoronalSliceUByte(unsigned char* buffer, int slice, int channel,
                                      bool powerOfTwo) override;
  void* getData() override;
  void* getFrameData(int frame) override;
  unsigned char* getAxialSliceUByteInterleaved(unsigned char* buffer, int slice,
                                               bool powerOfTwo) override;
  int getSizeX() override;
  int getSizeY() override;
  int getSizeZ() override;
  void getSizeXY(int& x, int& y) override;
  void getSizeYZ(int& y, int& z) override;
  void getSizeXZ(int& x, int& z) override;
  void setWindowLevel(float window, float level, int channel) override;
  void setIntensityRange(float low, float high, int channel) override;
  void setValueRange(float min, float max) override;
  void setSpacing(float sx, float sy, float sz, float st) override;
  GLenum getGLDataType() override;
  void writeVoxelIndices(const char* path, int value) override;
  int getWidth() override;
  int getHeight() override;
  int getDepth() override;
  int getNumberOfFrames() override;
  int getNumberOfChannels() override;
  size_t getBufferSize() override;
  int getDimension(int i) override;
  size_t getElementCount() override;
  unsigned int getLineSize() override;
  unsigned int getSliceSize() override;
  float getSpacing(int i) override;
  float getWindow(int channel) override;
  float getLevel(int channel) override;
  float getLowerIntensity(int channel) override;
  float getMinValue() override;
  float getUpperIntensity(int channel) override;
  float getMaxValue() override;
  void setMinValue(float value) override;
  void setMaxValue(float value) override;
  void setName(const std::string& name) override;
  std::string& getName() override;
  void setPosition(const float* position) override;
  void setOrientation(const float* orientation) override;
  float* getPosition() override;
  float* getOrientation() override;
  bool hasExternalBuffer() override;
  bool loadImageData(std::istream& in, bool skipToLocal) override;
  bool loadImageData(const char* fileName, bool skipToLocal) override;
  bool loadImageDataWithRange(const char* fileName, bool skipToLocal, bool swapBytes) override;
  bool saveImageData(std::ostream& out) override;
  bool saveImageData(const char* fileName) override;
  int init(int width, int height, int depth, int frames, int channels) override;
  int initUncleared(int width, int height, int depth, int frames, int channels) override;
  void clear() override;
  void releaseBuffer() override;
  void invert() override;
  void applyWindowLevel(bool invert) override;
  void computeMinMax() override;
  float getMean() override;
  void swapByteOrder() override;
  void getCenterOfGravity(float* center) override;
  void detachBuffer() override;
  void setBufferOwned() override;
  bool getNextValue(float& value) override;
  bool setNextValue(float value) override;
  void setCurrentValue(float value) override;
  void resetCursor() override;
  void setValueAt(float value, size_t index) override;
  void setValue(float value, int x, int y, int z, int frame, int channel) override;
  float getValueAt(size_t index) override;
  float getValue(int x, int y, int z, int frame, int channel) override;
  float getValueXYZ(int x, int y, int z, int frame, int channel) override;
  float getValueYZX(int y, int z, int x, int frame, int channel) override;
  float getValueXZY(int x, int z, int y, int frame, int channel) override;
  void getVoxelNearest(float* out, float x, float y, float z) override;
  float getValueNearest(float x, float y, float z) override;
  float getValueBiLinear(float x, float y, int slice, int frame, int channel) override;
  void getVoxelTriLinear(float* out, float x, float y, float z) override;
  float getValueTriLinear(float x, float y, float z, int frame, int channel) override;
  float getValueQuadriLinear(float x, float y, float z, float t, int channel) override;
  void getVoxelTriCubic(float* out, float x, float y, float z) override;
  float getValueTriCubic(float x, float y, float z) override;
  void getVoxelBiLinearCubic(float* out, float x, float y, float z) override;
  float getValueBiLinearCubic(float x, float y, float z) override;
  Image* getSubImage(const Region& region) override;
  void downsample(int fx, int fy, int fz, int ft) override;
  Image* resample2D(int width, int height, int mode) override;
  Image* resample(int width, int height, int depth, int frames, int mode, bool createNew) override;
  void rotate90(int axis) override;
  void scaleToPowerOfTwo(int mode) override;
  void scaleToPowerOfTwo2D(int mode) override;
  void flip(bool x, bool y, bool z, bool t, bool channel) override;
  Image* computeFilteredImage(GLenum dataType, const float* filter, int windowSize, Image* result,
                              int channel) override;
  Image* compute3DFilteredImage(GLenum dataType, const float* filter, int windowSize,
                                Image* result, int channel) override;
  void replicateBorder(int width) override;
  Image* computeGradient(GLenum dataType, const float* kernel, bool keepSize,
                         Image* result) override;
  Image* computeHessian(GLenum dataType, const float* kernel, Image* result) override;
  Image* compute3DGradient(GLenum dataType, const float* kernel, bool keepSize,
                           Image* result) override;
  Image* compute3DGradient(GLenum dataType, const float* kernel, bool keepSize, bool appendValue,
                           Image* result) override;
  std::string getProperty(const std::string& key) override;
  void setProperty(const std::string& key, const std::string& value) override;
  void getPropertyKeys(std::vector<std::string>& keys) override;
  void setSliceProperty(int slice, const std::string& key, const std::string& value) override;
  std::string getSliceProperty(int slice, const std::string& key) override;
  void getSlicePropertyKeys(int slice, std::vector<std::string>& keys) override;
  void setSlicePropertySource(int slice,
                              std::shared_ptr<const SlicePropertySource> source) override;
  void setVerbose(unsigned int verbose) override;

  // Added by the template: the first element of a slice of a frame.
  virtual T* getSlicePointer(int slice, int frame);

  // ---- extents and buffer
  void setDimensions(const Dim& dim);
  int init(const Dim& dim);
  void allocateBuffer(size_t count);
  // allocateBuffer without clearing the new buffer.
  void allocateUnclearedBuffer(size_t count);
  void initFromBuffer(T* data, int width, int height, int depth, int frames, int channels);

  // ---- direct access to members
  T* getBuffer();
  T* getBuffer() const;
  Dim& getDim();
  const Dim& getDim() const;
  unsigned int getFrameSize() const;
  float* getSpacingArray();
  const float* getSpacingArray() const;
  int* getStrides();
  const int* getStrides() const;
  Region& getRegion();
  const Region& getRegion() const;
  T* getLinePointer(int y, int z);
  // Copies all five spacing entries, the channel entry included.
  void setSpacing(const float* spacing);

  // ---- typed voxel access (no conversion, no bounds test)
  void setVoxel(int x, int y, T value);
  void setVoxel(int x, int y, int z, T value);
  void setVoxel(const int index[5], T value);
  void setValue(const int index[5], float value);
  T getVoxel(int x, int y) const;
  T getVoxel(int x, int y, int z, int frame, int channel) const;
  T getVoxel(const int index[5]) const;
  float getValue(const int index[5]);
  T* getVoxelPointer(int x, int y);
  const T* getVoxelPointer(int x, int y) const;
  T* getVoxelPointer(int x, int y, int z, int frame, int channel);
  const T* getVoxelPointer(int x, int y, int z, int frame, int channel) const;
  T* getVoxelPointer(const int index[5]);
  const T* getVoxelPointer(const int index[5]) const;

  // The sample of getValueTriLinear, outside the image interface.
  float getValueTriLinearStrided(float x, float y, float z, int frame, int channel);

  // Conversions between the float interface and T.
  static T fromFloat(float value);
  static float toFloat(T value);

  // ---- slice images
  // One plane of one frame, all channels, copied unchanged into out (which is
  // re-initialised unless it has the plane's channels, width and height).
  void getSagittalSliceImage(ImageBase<T>& out, int slice, int frame) const;
  void getCoronalSliceImage(ImageBase<T>& out, int slice, int frame) const;
  void getAxialSliceImage(ImageBase<T>& out, int slice, int frame) const;
  // An axial plane of frame 0 through channel 0's window into an 8-bit image,
  // optionally padded to power-of-two width and height.
  void getSliceUByteImage(ImageBase<unsigned char>& out, int slice, bool powerOfTwo) const;
  // ---- end of slice images

  // ---- region and iterators
  // The current region becomes a copy of the argument (not tested here).
  void setRegion(const Region& r);
  // The current region becomes the whole image.
  void resetRegion();
  // The whole image as a region; the current region is not consulted.
  Region getImageRegion() const;
  // Region::contains applied to the current region.
  bool isInRegion(const int point[5]) const;
  bool isInRegion(const Region& r) const;
  // Iterators over the whole buffer, with a position, and over the current
  // region; the read-only forms give the same iterators.
  ImageIterator<T> begin();
  ImageIterator<T> end();
  ImageIterator<T> begin() const;
  ImageIterator<T> end() const;
  ImagePositionIterator<T> beginPosition();
  ImagePositionIterator<T> endPosition();
  ImagePositionIterator<T> beginPosition() const;
  ImagePositionIterator<T> endPosition() const;
  RegionIterator<T> beginRegion();
  RegionIterator<T> endRegion();
  RegionIterator<T> beginRegion() const;
  RegionIterator<T> endRegion() const;
  // ---- end of region and iterators

  // ---- element-wise arithmetic (in place, the voxel type's own arithmetic)
  ImageBase<T>& operator+=(const ImageBase<T>& other);
  ImageBase<T>& operator-=(const ImageBase<T>& other);
  ImageBase<T>& operator*=(const ImageBase<T>& other);
  ImageBase<T>& operator/=(const ImageBase<T>& other);
  ImageBase<T>& operator+=(T value);
  ImageBase<T>& operator-=(T value);
  ImageBase<T>& operator*=(T value);
  ImageBase<T>& operator/=(T value);
  // ---- end of element-wise arithmetic

 protected:
  void allocateBuffer(size_t count, bool cleared);
  // The value range lo..hi as computeMinMax sets it: every channel's window,
  // the minimum and the maximum.
  void setScannedRange(float lo, float hi);
  // The block of loadImageData(fileName, skipToLocal), read in parts on
  // several threads from a regular file (as a stream from anything else),
  // with the byte order and value range of loadImageDataWithRange on request.
  bool loadFileBlock(const char* fileName, bool skipToLocal, bool swapBytes, bool withRange);

  struct HeaderOnly {};
  ImageBase(const ImageBase<T>& other, HeaderOnly);

  // The element at index as a float, moving the cursor behind it; 0 and no
  // move when the index lies outside the buffer.
  float readMovingCursor(uint64_t index);

  bool externalBuffer;
  T* buffer;
  Dim dim;
  float spacing[5];
  WindowRecord* windows;
  float minValue;
  float maxValue;
  unsigned int verbose;
  unsigned int lineSize;
  unsigned int sliceSize;
  unsigned int frameSize;
  size_t elementCount;
  size_t cursor;
  float position[3];
  float orientation[9];
  std::string name;
  int strides[5];
  Region region;
  PropertyMap properties;
  std::vector<SliceProperties> sliceProperties;
};

// A new, empty image of the voxel type of an OpenGL data-type code (one of
// the eight codes getGLDataType reports); null for any other code. The caller
// owns the image.
Image* createImage(GLenum type);

// Resamples channel 0 of frame 0 of source onto a grid of the source's size
// moved by a rigid transform: parameters are the translation along x, y and z
// in the units of the spacing, then the angles alpha, beta, gamma (radians)
// of Tools::transformPoint. Mode 0 samples the nearest voxel, any other mode
// trilinearly; grid positions outside the source give 0. The values go
// through target's sequential cursor; without a target a new float image of
// the source's size and spacing is made (owned by the caller). Writes the
// share of grid voxels inside the source on standard output. Returns the
// target.
Image* transformImage(const float* parameters, Image* source, Image* target, int mode);

extern template class ImageBase<char>;
extern template class ImageBase<unsigned char>;
extern template class ImageBase<short>;
extern template class ImageBase<unsigned short>;
extern template class ImageBase<int>;
extern template class ImageBase<unsigned int>;
extern template class ImageBase<float>;
extern template class ImageBase<double>;

}  // namespace VARO

// The iterator types returned by begin, end and their companions.
#include <Common/ImageIterator.h>

#endif
// VARO interface ready
