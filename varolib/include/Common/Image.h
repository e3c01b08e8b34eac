// The type-independent interface of a voxel volume, and the small value
// types a volume is described by.
#ifndef VARO_COMMON_IMAGE_H
#define VARO_COMMON_IMAGE_H

#include <cstddef>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace VARO {

// The OpenGL enumeration type (same definition as the GL headers), so that
// the library does not need an OpenGL header.
typedef unsigned int GLenum;

// OpenGL data-type codes of the eight voxel types.
constexpr GLenum VARO_GL_BYTE = 0x1400;
constexpr GLenum VARO_GL_UNSIGNED_BYTE = 0x1401;
constexpr GLenum VARO_GL_SHORT = 0x1402;
constexpr GLenum VARO_GL_UNSIGNED_SHORT = 0x1403;
constexpr GLenum VARO_GL_INT = 0x1404;
constexpr GLenum VARO_GL_UNSIGNED_INT = 0x1405;
constexpr GLenum VARO_GL_FLOAT = 0x1406;
constexpr GLenum VARO_GL_DOUBLE = 0x140A;

// The interpolation of resample, resample2D and the power-of-two scalings;
// every code not named here samples the nearest voxel.
enum InterpolationMode {
  Nearest = 0,
  TriLinear = 1,
  TriCubic = 3,
  BiLinearCubic = 4,
  BiLinear = 5,
  QuadriLinear = 6
};

// The five extents of a volume, indexed 0 (channels) to 4 (frames).
struct Dim {
  int channels;
  int width;
  int height;
  int depth;
  int frames;

  Dim() : channels(0), width(0), height(0), depth(0), frames(0) {}
  Dim(int c, int w, int h, int d, int f) : channels(c), width(w), height(h), depth(d), frames(f) {}

  // Entry i (0 channels ... 4 frames); an index outside 0 ... 4 gives channels.
  int& operator[](int i) { return this->*member(i); }
  const int& operator[](int i) const { return this->*member(i); }

  bool operator!=(const Dim& o) const {
    return channels != o.channels || width != o.width || height != o.height ||
           depth != o.depth || frames != o.frames;
  }
  bool operator==(const Dim& o) const { return !(*this != o); }

 private:
  static int Dim::*member(int i) {
    static int Dim::*const members[5] = {&Dim::channels, &Dim::width, &Dim::height, &Dim::depth,
                                          &Dim::frames};
    return members[(i >= 0 && i < 5) ? i : 0];
  }
};

// The intensity window of one channel: low = level - window/2,
// high = level + window/2.
struct WindowRecord {
  float window;
  float level;
  float low;
  float high;
};

// A five-dimensional voxel box, indexed like Dim; bounds are inclusive.
struct Region {
  int lower[5];
  int upper[5];
  Dim size;

  Region() : lower{0, 0, 0, 0, 0}, upper{0, 0, 0, 0, 0}, size() {}
  explicit Region(const Dim& d) : lower{0, 0, 0, 0, 0}, size(d) {
    for (int k = 0; k < 5; ++k) upper[k] = d[k] - 1;
  }

  // ---- region operations
  // Inclusive on both bounds, signed comparisons.
  bool contains(const int point[5]) const {
    for (int k = 0; k < 5; ++k)
      if (point[k] < lower[k] || point[k] > upper[k]) return false;
    return true;
  }
  bool contains(const Region& other) const { return contains(other.lower) && contains(other.upper); }
  int* getLower() { return lower; }
  const int* getLower() const { return lower; }
  int* getUpper() { return upper; }
  const int* getUpper() const { return upper; }
  Dim getSize() const { return size; }
  // Product of the extents greater than 0 (an extent of 0 or less is left
  // out, so a region of all-zero extents counts 1).
  long long getVoxelCount() const {
    long long n = 1;
    for (int k = 0; k < 5; ++k)
      if (size[k] > 0) n *= size[k];
    return n;
  }
  // ---- end of region operations
};

// The properties of one slice, given whole: a loader's texts kept as they
// came, turned into keys and values when the slice's properties are first
// read or changed. Shared between the images that copy the slice.
class SlicePropertySource {
 public:
  virtual ~SlicePropertySource() = default;
  // Adds the slice's properties to an empty map.
  virtual void fill(std::map<std::string, std::string>& properties) const = 0;
};

// The abstract voxel volume. Every operation is virtual; their order is fixed.
class Image {
 public:
  Image() {}
  virtual ~Image() {}

  virtual Image* cloneSlices(int first, int last) = 0;
  virtual Image* clone() = 0;
  virtual unsigned char* getUByteData(unsigned char* buffer, bool powerOfTwo) = 0;
  virtual unsigned short* getUShortData(unsigned short* buffer, bool powerOfTwo) = 0;
  virtual unsigned short* getUShortFrame(unsigned short* buffer, int frame) = 0;
  virtual unsigned char* getUByteFrame(unsigned char* buffer, int frame) = 0;
  virtual unsigned char* getSliceUByte(unsigned char* buffer, int slice, int channel,
                                       bool powerOfTwo) = 0;
  virtual unsigned char* getSliceUByte(unsigned char* buffer, int slice, int frame, int channel,
                                       bool powerOfTwo) = 0;
  virtual unsigned char* getAxialSliceUByte(unsigned char* buffer, int slice, int channel,
                                            bool powerOfTwo) = 0;
  virtual unsigned char* getAxialSliceUByte(unsigned char* buffer, int slice, int frame,
                                            int channel, bool powerOfTwo) = 0;
  virtual unsigned char* getSagittalSliceUByte(unsigned char* buffer, int slice, int channel,
                                               bool powerOfTwo) = 0;
  virtual unsigned char* getCoronalSliceUByte(unsigned char* buffer, int slice, int channel,
                                              bool powerOfTwo) = 0;
  virtual void* getData() = 0;
  virtual void* getFrameData(int frame) = 0;
  virtual unsigned char* getAxialSliceUByteInterleaved(unsigned char* buffer, int slice,
                                                       bool powerOfTwo) = 0;
  virtual int getSizeX() = 0;
  virtual int getSizeY() = 0;
  virtual int getSizeZ() = 0;
  virtual void getSizeXY(int& x, int& y) = 0;
  virtual void getSizeYZ(int& y, int& z) = 0;
  virtual void getSizeXZ(int& x, int& z) = 0;
  virtual void setWindowLevel(float window, float level, int channel) = 0;
  virtual void setIntensityRange(float low, float high, int channel) = 0;
  virtual void setValueRange(float min, float max) = 0;
  virtual void setSpacing(float sx, float sy, float sz, float st) = 0;
  virtual GLenum getGLDataType() = 0;
  virtual void writeVoxelIndices(const char* path, int value) = 0;
  virtual int getWidth() = 0;
  virtual int getHeight() = 0;
  virtual int getDepth() = 0;
  virtual int getNumberOfFrames() = 0;
  virtual int getNumberOfChannels() = 0;
  virtual size_t getBufferSize() = 0;
  virtual int getDimension(int i) = 0;
  virtual size_t getElementCount() = 0;
  virtual unsigned int getLineSize() = 0;
  virtual unsigned int getSliceSize() = 0;
  virtual float getSpacing(int i) = 0;
  virtual float getWindow(int channel) = 0;
  virtual float getLevel(int channel) = 0;
  virtual float getLowerIntensity(int channel) = 0;
  virtual float getMinValue() = 0;
  virtual float getUpperIntensity(int channel) = 0;
  virtual float getMaxValue() = 0;
  virtual void setMinValue(float value) = 0;
  virtual void setMaxValue(float value) = 0;
  virtual void setName(const std::string& name) = 0;
  virtual std::string& getName() = 0;
  virtual void setPosition(const float* position) = 0;
  virtual void setOrientation(const float* orientation) = 0;
  virtual float* getPosition() = 0;
  virtual float* getOrientation() = 0;
  virtual bool hasExternalBuffer() = 0;
  virtual bool loadImageData(std::istream& in, bool skipToLocal) = 0;
  virtual bool loadImageData(const char* fileName, bool skipToLocal) = 0;
  // loadImageData from a file, each part of the block put into this
  // machine's byte order (when swapBytes is set: the file holds the other
  // order) and scanned for the value range as soon as it has arrived. On
  // success the image holds what loadImageData, swapByteOrder and
  // computeMinMax give one after the other. Returns true on failure.
  virtual bool loadImageDataWithRange(const char* fileName, bool skipToLocal, bool swapBytes) = 0;
  virtual bool saveImageData(std::ostream& out) = 0;
  virtual bool saveImageData(const char* fileName) = 0;
  // Sets the extents and allocates a zeroed buffer when the image has none.
  // Returns 0; -1 when the extents were refused (a negative extent, or 2^32
  // elements or more), which leaves the image empty.
  virtual int init(int width, int height, int depth, int frames, int channels) = 0;
  // As init, but a buffer allocated here is not cleared: for a reader that
  // fills every element next, and fails (deleting the image) when it cannot.
  virtual int initUncleared(int width, int height, int depth, int frames, int channels) = 0;
  virtual void clear() = 0;
  virtual void releaseBuffer() = 0;
  virtual void invert() = 0;
  virtual void applyWindowLevel(bool invert) = 0;
  virtual void computeMinMax() = 0;
  virtual float getMean() = 0;
  virtual void swapByteOrder() = 0;
  virtual void getCenterOfGravity(float* center) = 0;
  virtual void detachBuffer() = 0;
  virtual void setBufferOwned() = 0;
  virtual bool getNextValue(float& value) = 0;
  virtual bool setNextValue(float value) = 0;
  virtual void setCurrentValue(float value) = 0;
  virtual void resetCursor() = 0;
  virtual void setValueAt(float value, size_t index) = 0;
  virtual void setValue(float value, int x, int y, int z, int frame, int channel) = 0;
  virtual float getValueAt(size_t index) = 0;
  virtual float getValue(int x, int y, int z, int frame, int channel) = 0;
  virtual float getValueXYZ(int x, int y, int z, int frame, int channel) = 0;
  virtual float getValueYZX(int y, int z, int x, int frame, int channel) = 0;
  virtual float getValueXZY(int x, int z, int y, int frame, int channel) = 0;
  virtual void getVoxelNearest(float* out, float x, float y, float z) = 0;
  virtual float getValueNearest(float x, float y, float z) = 0;
  virtual float getValueBiLinear(float x, float y, int slice, int frame, int channel) = 0;
  virtual void getVoxelTriLinear(float* out, float x, float y, float z) = 0;
  virtual float getValueTriLinear(float x, float y, float z, int frame, int channel) = 0;
  virtual float getValueQuadriLinear(float x, float y, float z, float t, int channel) = 0;
  virtual void getVoxelTriCubic(float* out, float x, float y, float z) = 0;
  virtual float getValueTriCubic(float x, float y, float z) = 0;
  virtual void getVoxelBiLinearCubic(float* out, float x, float y, float z) = 0;
  virtual float getValueBiLinearCubic(float x, float y, float z) = 0;
  virtual Image* getSubImage(const Region& region) = 0;
  virtual void downsample(int fx, int fy, int fz, int ft) = 0;
  virtual Image* resample2D(int width, int height, int mode) = 0;
  virtual Image* resample(int width, int height, int depth, int frames, int mode,
                          bool createNew) = 0;
  virtual void rotate90(int axis) = 0;
  virtual void scaleToPowerOfTwo(int mode) = 0;
  virtual void scaleToPowerOfTwo2D(int mode) = 0;
  virtual void flip(bool x, bool y, bool z, bool t, bool channel) = 0;
  virtual Image* computeFilteredImage(GLenum dataType, const float* filter, int windowSize,
                                      Image* result, int channel) = 0;
  virtual Image* compute3DFilteredImage(GLenum dataType, const float* filter, int windowSize,
                                        Image* result, int channel) = 0;
  virtual void replicateBorder(int width) = 0;
  virtual Image* computeGradient(GLenum dataType, const float* kernel, bool keepSize,
                                 Image* result) = 0;
  virtual Image* computeHessian(GLenum dataType, const float* kernel, Image* result) = 0;
  virtual Image* compute3DGradient(GLenum dataType, const float* kernel, bool keepSize,
                                   Image* result) = 0;
  virtual Image* compute3DGradient(GLenum dataType, const float* kernel, bool keepSize,
                                   bool appendValue, Image* result) = 0;
  virtual std::string getProperty(const std::string& key) = 0;
  virtual void setProperty(const std::string& key, const std::string& value) = 0;
  virtual void getPropertyKeys(std::vector<std::string>& keys) = 0;
  virtual void setSliceProperty(int slice, const std::string& key, const std::string& value) = 0;
  virtual std::string getSliceProperty(int slice, const std::string& key) = 0;
  virtual void getSlicePropertyKeys(int slice, std::vector<std::string>& keys) = 0;
  virtual void setVerbose(unsigned int verbose) = 0;
  // Replaces every property of a slice by those of source (throws as
  // setSliceProperty for a slice outside the image).
  virtual void setSlicePropertySource(int slice,
                                      std::shared_ptr<const SlicePropertySource> source) = 0;
};

}  // namespace VARO

#endif
