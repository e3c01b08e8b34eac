// Buffer and image conversions for display, slice extraction and image copy.
#include <Common/ToolsConversion.h>

#include <Common/DisplayMapping.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tools {
namespace {

// The lowest eight bits of a value truncated toward zero. A value that does
// not fit a 64-bit integer (or NaN) takes the most negative one, whose low
// byte is 0.
inline unsigned char lowByte(double v) {
  if (!(v > -9.2e18 && v < 9.2e18)) return 0;
  return static_cast<unsigned char>(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)) & 0xffu);
}

// Truncated and clamped to 0..255; NaN gives 0.
inline unsigned char clampedByte(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<unsigned char>(v);
}

// diff * 255 / range, the difference and the range in single, the rest in
// double precision. A range that collapsed to 0 (max + 1 == max for very
// large values) gives a step instead of a division by zero.
inline double scaled255(float diff, float range) {
  if (range == 0.0f) return diff > 0.0f ? 255.0 : 0.0;
  return double(diff) * 255.0 / double(range);
}

// Range from the data: start at (1e10, -1e10) and widen.
inline void widen(float v, float& lo, float& hi) {
  if (v < lo) lo = v;
  if (v > hi) hi = v;
}

struct Block {
  int width, height;  // processed columns and rows
};

inline Block processedBlock(int width, int height, bool quadrant) {
  return quadrant ? Block{width / 2, height / 2} : Block{width, height};
}

template <typename V>
void colorMapImpl(const V* buffer, unsigned char* rgba, int width, int height, float min, float max,
                  const float* map, int mapSize, int signedMode) {
  if (!buffer || !rgba || !map || width <= 0 || height <= 0 || mapSize < 2) return;
  const size_t n = size_t(width) * size_t(height);
  if (min == 0.0f && max == 0.0f) {
    min = 1e10f;
    max = -1e10f;
    for (size_t i = 0; i < n; ++i) widen(float(buffer[i]), min, max);
  }
  if (min == max) max += 1.0f;
  const float N = float(mapSize - 1);
  const float half = N * 0.5f;
  const float range = max - min;
  for (size_t i = 0; i < n; ++i) {
    const V raw = buffer[i];
    const float v = float(raw);
    float t;
    if (signedMode == 0) {
      if (range != 0.0f)
        t = (v - min) * N / range;
      else
        t = v > min ? N : 0.0f;
    } else if (raw < V(0)) {
      // A minimum of 0 leaves no negative half: a negative value lies below it.
      t = min != 0.0f ? (1.0f - v / min) * half : 0.0f;
    } else {
      // A maximum of 0 leaves no positive half: 0 is the middle, anything
      // above lies beyond the end.
      if (max != 0.0f)
        t = (v / max + 1.0f) * half;
      else
        t = v > 0.0f ? N : half;
    }
    if (!(t >= 0.0f)) t = 0.0f;  // NaN included
    if (t >= N) t = N - 0.001f;
    int k = static_cast<int>(t);
    if (k > mapSize - 2) k = mapSize - 2;  // N - 0.001 can round up to N
    const float f = t - float(k);
    const float* lo = map + 3 * size_t(k);
    const float* hi = lo + 3;
    unsigned char* px = rgba + 4 * i;
    for (int c = 0; c < 3; ++c) px[c] = lowByte(double(f * hi[c] + (1.0f - f) * lo[c]) * 255.0);
    px[3] = 0;
  }
}

}  // namespace

void floatToGray(const float* buffer, unsigned char* gray, int width, int height, float min,
                 float max, bool quadrant) {
  if (!buffer || !gray || width <= 0 || height <= 0) return;
  const size_t P = size_t(VARO::nextPowerOfTwo(width));
  if (P == 0) return;
  const Block b = processedBlock(width, height, quadrant);
  const size_t w = size_t(width);
  if (min == 0.0f && max == 0.0f) {
    min = 1e10f;
    max = -1e10f;
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x) widen(buffer[size_t(y) * w + size_t(x)], min, max);
  }
  if (min == max) max += 1.0f;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      gray[size_t(y) * P + size_t(x)] =
          clampedByte(scaled255(buffer[size_t(y) * w + size_t(x)] - min, max - min));
}

void channelsToRGBA(const float* buffer, unsigned char* rgba, int width, int height,
                    VARO::Image* image, bool useWindows) {
  if (!buffer || !rgba || !image || width <= 0 || height <= 0) return;
  int n = image->getNumberOfChannels();
  if (n > 3) n = 3;
  if (n < 1) return;
  const size_t pixels = size_t(width) * size_t(height);
  float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
  if (useWindows) {
    for (int k = 0; k < n; ++k) {
      low[k] = image->getLowerIntensity(k);
      high[k] = image->getUpperIntensity(k);
    }
  } else {
    for (int k = 0; k < n; ++k) low[k] = high[k] = buffer[k];
    for (size_t i = 0; i < pixels; ++i)
      for (int k = 0; k < n; ++k) widen(buffer[i * size_t(n) + size_t(k)], low[k], high[k]);
    for (int k = 0; k < n; ++k)
      if (low[k] == high[k]) high[k] += 1.0f;
  }
  for (size_t i = 0; i < pixels; ++i) {
    unsigned char t[3] = {0, 0, 0};
    for (int k = 0; k < n; ++k) {
      const float v = buffer[i * size_t(n) + size_t(k)];
      float s;
      if (high[k] == low[k])
        s = v > high[k] ? 255.0f : 0.0f;  // equal limits: a step at the limit
      else
        s = (v - low[k]) * 255.0f / (high[k] - low[k]);
      if (!(s > 0.0f)) s = 0.0f;
      if (s > 255.0f) s = 255.0f;
      t[k] = static_cast<unsigned char>(s);
    }
    unsigned char* px = rgba + 4 * i;
    px[0] = t[0];
    px[1] = n == 1 ? t[0] : t[1];
    px[2] = t[n - 1];
    px[3] = 0;
  }
}

void colorMapToRGBA(const float* buffer, unsigned char* rgba, int width, int height, float min,
                    float max, const float* map, int mapSize, int signedMode) {
  colorMapImpl(buffer, rgba, width, height, min, max, map, mapSize, signedMode);
}

void colorMapToRGBA(const int* buffer, unsigned char* rgba, int width, int height, float min,
                    float max, const float* map, int mapSize, int signedMode) {
  colorMapImpl(buffer, rgba, width, height, min, max, map, mapSize, signedMode);
}

namespace {

// Shared by both forms of magnitudeToGray: pairs(x, y, a, b) supplies the
// pair of a processed pixel.
template <typename PairSource>
void magnitudeImpl(PairSource pairs, unsigned char* gray, int width, const Block& b, float min,
                   float max, bool fromData) {
  const size_t P = size_t(VARO::nextPowerOfTwo(width));
  if (P == 0) return;
  if (fromData) {
    float lo = 1e10f, hi = -1e10f;
    pairs.start();
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x) {
        float a, c;
        pairs.next(x, y, a, c);
        widen(a * a + c * c, lo, hi);
      }
    min = std::sqrt(lo);
    max = std::sqrt(hi);
  }
  if (min == max) max += 1.0f;
  pairs.start();
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) {
      float a, c;
      pairs.next(x, y, a, c);
      const float m = std::sqrt(a * a + c * c);
      gray[size_t(y) * P + size_t(x)] = lowByte(scaled255(m - min, max - min));
    }
}

struct BufferPairs {
  const float* pairs;
  size_t width;
  void start() {}
  void next(int x, int y, float& a, float& b) {
    const float* p = pairs + 2 * (size_t(y) * width + size_t(x));
    a = p[0];
    b = p[1];
  }
};

struct CursorPairs {
  VARO::Image* image;
  void start() { image->resetCursor(); }
  void next(int, int, float& a, float& b) {
    a = 0.0f;
    b = 0.0f;
    if (image->getNextValue(a)) image->getNextValue(b);
  }
};

}  // namespace

void magnitudeToGray(const float* pairs, unsigned char* gray, int width, int height, float min,
                     float max, bool quadrant) {
  if (!pairs || !gray || width <= 0 || height <= 0) return;
  magnitudeImpl(BufferPairs{pairs, size_t(width)}, gray, width,
                processedBlock(width, height, quadrant), min, max, min == 0.0f && max == 0.0f);
}

void magnitudeToGray(VARO::Image* image, unsigned char* gray) {
  if (!image || !gray) return;
  const int W = image->getWidth(), H = image->getHeight();
  if (W <= 0 || H <= 0) return;
  magnitudeImpl(CursorPairs{image}, gray, W, Block{W, H}, 0.0f, 0.0f, true);
}

void sliceToBytes(VARO::Image* volume, int width, int height, unsigned char* out, int slice) {
  if (!volume || !out || width <= 0 || height <= 0) return;
  const size_t n = size_t(width) * size_t(height);
  const int W = volume->getWidth(), H = volume->getHeight(), D = volume->getDepth();
  if (W <= 0 || H <= 0 || slice < 0 || slice >= D || volume->getNumberOfFrames() <= 0 ||
      volume->getNumberOfChannels() <= 0 || !volume->getData()) {
    for (size_t i = 0; i < n; ++i) out[i] = 0;
    return;
  }
  if (W == width && H == height) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        out[size_t(y) * size_t(width) + size_t(x)] = lowByte(volume->getValue(x, y, slice, 0, 0));
    return;
  }
  // Sample positions spread over the slice and scaled by 0.999, which keeps
  // the upper neighbours of the interpolation inside it. A single output
  // column or row samples the first column or row.
  for (int y = 0; y < height; ++y) {
    const float ys = height > 1 ? float(H - 1) * float(y) / float(height - 1) * 0.999f : 0.0f;
    for (int x = 0; x < width; ++x) {
      const float xs = width > 1 ? float(W - 1) * float(x) / float(width - 1) * 0.999f : 0.0f;
      out[size_t(y) * size_t(width) + size_t(x)] =
          lowByte(volume->getValueBiLinear(xs, ys, slice, 0, 0));
    }
  }
}

void copyImage(VARO::Image* source, VARO::Image* destination) {
  if (!source || !destination) return;
  if (source != destination) {
    destination->init(source->getDimension(0), source->getDimension(1), source->getDimension(2),
                      source->getDimension(3), source->getNumberOfChannels());
    source->resetCursor();
    destination->resetCursor();
    float v;
    while (source->getNextValue(v)) destination->setNextValue(v);
  }
  destination->setSpacing(source->getSpacing(0), source->getSpacing(1), source->getSpacing(2),
                          source->getSpacing(3));
  destination->computeMinMax();
}

}  // namespace Tools
