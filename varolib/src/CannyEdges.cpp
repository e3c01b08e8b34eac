// Canny-style edge filters on the first slice of a volume and on a whole
// volume.
#include <Common/CannyEdges.h>

#include <Common/ImageBase.h>
#include <Common/ImageFilterSupport.h>
// The trilinear sampler's own inline kernels, so that the samples of the
// suppression are exactly those of getValueTriLinear without a call each.
#include <Common/ImageBaseSampling.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

namespace VARO {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The gradient direction in degrees, in [0, 180]: atan2(b, a) in single
// precision, times 180 in single precision, divided by pi in double
// precision; a negative angle plus 180 in double precision.
float directionDegrees(float b, float a) {
  const float product = std::atan2(b, a) * 180.0f;
  float theta = static_cast<float>(static_cast<double>(product) / kPi);
  if (theta < 0.0f) theta = static_cast<float>(static_cast<double>(theta) + 180.0);
  return theta;
}

// getValueTriLinear(x, y, z, 0, 0) of a one-channel, one-frame float volume
// with a buffer: the same taps, weights and arithmetic, inline.
inline float sampleTriLinear(const float* v, int w, int h, int d, float x, float y, float z) {
  typedef detail::LinearArithmetic<float> A;
  const detail::LinearAxis ax = detail::linearAxis(x, w, 1);
  const detail::LinearAxis ay = detail::linearAxis(y, h, size_t(w));
  const detail::LinearAxis az = detail::linearAxis(z, d, size_t(w) * size_t(h));
  return A::result(detail::trilinearAt<float, A>(v, ax, ay, az));
}

}  // namespace

Image* computeCannyEdges(Image* image, float lowThreshold) {
  if (!image) return nullptr;
  const int w = image->getWidth(), h = image->getHeight();
  const size_t W = size_t(w > 0 ? w : 0), H = size_t(h > 0 ? h : 0);
  const size_t pixels = W * H;
  // One scratch array: magnitudes (one per pixel), then the pairs (A, B);
  // the suppressed plane is written over the start of the pair area.
  std::vector<float> scratch(3 * pixels);
  float* magnitude = scratch.data();
  float* pairs = scratch.data() + pixels;

  std::unique_ptr<ImageBase<float>> result(new ImageBase<float>());
  result->init(w, h, 1, 1, 1);
  result->setSpacing(image->getSpacing(0), image->getSpacing(1), 1.0f, 1.0f);

  static const float kWeights[9] = {1, 2, 1, 0, 0, 0, -1, -2, -1};
  auto border = [&](size_t x, size_t y) { return x == 0 || y == 0 || x + 1 == W || y + 1 == H; };
  for (size_t y = 0; y < H; ++y)
    for (size_t x = 0; x < W; ++x) {
      const size_t p = y * W + x;
      float a = 0.0f, b = 0.0f;
      if (!border(x, y)) {
        // All nine weights, zeros included, in order.
        for (int k = 0; k < 9; ++k) {
          a += kWeights[k] * image->getValue(int(x) + k % 3 - 1, int(y) + k / 3 - 1, 0, 0, 0);
          b += kWeights[k] * image->getValue(int(x) + k / 3 - 1, int(y) + k % 3 - 1, 0, 0, 0);
        }
        a /= 9.0f;
        b /= 9.0f;
      }
      pairs[2 * p] = a;
      pairs[2 * p + 1] = b;
      magnitude[p] = border(x, y) ? 0.0f : std::sqrt(b * b + a * a);
    }

  // Suppression, in row order: the suppressed value of pixel p goes to
  // position p of the pair area, after its own pair (2p, 2p + 1) was read.
  float* suppressed = pairs;
  for (size_t y = 0; y < H; ++y)
    for (size_t x = 0; x < W; ++x) {
      const size_t p = y * W + x;
      float value = 0.0f;
      if (!border(x, y)) {
        const float a = pairs[2 * p], b = pairs[2 * p + 1];
        const float theta = directionDegrees(b, a);
        size_t n1, n2;
        if (theta < 22.5f || theta >= 157.5f) {
          n1 = p - W;
          n2 = p + W;
        } else if (theta < 67.5f) {
          n1 = p - W - 1;
          n2 = p + W + 1;
        } else if (theta < 112.5f) {
          n1 = p - 1;
          n2 = p + 1;
        } else {
          n1 = p - W + 1;
          n2 = p + W - 1;
        }
        const float m = magnitude[p];
        value = (magnitude[n1] > m || magnitude[n2] > m) ? 0.0f : m;
      }
      suppressed[p] = value;
    }

  // Hysteresis, from the suppressed plane.
  const float high = 3.0f * lowThreshold;
  result->resetCursor();
  for (size_t y = 0; y < H; ++y)
    for (size_t x = 0; x < W; ++x) {
      const size_t p = y * W + x;
      const float v = suppressed[p];
      float out = 0.0f;
      if (!border(x, y) && !(v < lowThreshold)) {
        if (v >= high) {
          out = 255.0f;
        } else {
          for (int dy = -1; dy <= 1 && out == 0.0f; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              if (dx == 0 && dy == 0) continue;
              if (suppressed[size_t(ptrdiff_t(p) + dy * ptrdiff_t(W) + dx)] > high) {
                out = 255.0f;
                break;
              }
            }
        }
      }
      result->setNextValue(out);
    }
  return result.release();
}

int compute3DCannyEdges(Image* image, float lowThreshold) {
  if (!image) return -1;
  std::unique_ptr<Image> gradientImage(
      image->compute3DGradient(VARO_GL_SHORT, nullptr, true, false, nullptr));
  ImageBase<short>* gradient = dynamic_cast<ImageBase<short>*>(gradientImage.get());
  if (!gradient) return -1;
  const int w = gradient->getWidth(), h = gradient->getHeight(), d = gradient->getDepth();
  const size_t W = size_t(w), H = size_t(h), D = size_t(d);
  const size_t voxels = W * H * D;
  // The components of voxel i are the six bytes at 6i; the suppressed value
  // of voxel i is written as four bytes at 4i, which never reaches the
  // components of voxel i or of a later voxel.
  unsigned char* storage = static_cast<unsigned char*>(gradient->getData());
  if (voxels > 0 && !storage) return -1;
  auto components = [&](size_t i, float& gx, float& gy, float& gz) {
    short g[3];
    std::memcpy(g, storage + 6 * i, sizeof g);
    gx = float(g[0]);
    gy = float(g[1]);
    gz = float(g[2]);
  };
  auto suppressed = [&](size_t i) {
    float v;
    std::memcpy(&v, storage + 4 * i, sizeof v);
    return v;
  };

  const unsigned threads = detail::volumeThreads();
  {
    ImageBase<float> magnitude;
    magnitude.init(w, h, d, 1, 1);
    float* mag = magnitude.getBuffer();
    std::cout << "computing Gradient Magnitude..." << std::endl;
    detail::forRanges(0, voxels, threads, [&](size_t i0, size_t i1) {
      for (size_t i = i0; i < i1; ++i) {
        float gx, gy, gz;
        components(i, gx, gy, gz);
        mag[i] = std::sqrt((gy * gy + gx * gx) + gz * gz);
      }
    });

    std::cout << "computing Suppression..." << std::endl;
    // Slabs of slices in turn, each computed by all threads into a scratch
    // and then copied into place: the values of slices [z0, z1) cover the
    // bytes [4 z0 S, 4 z1 S) of the storage, components of earlier voxels
    // only, while the components still to be read start at 6 z1 S.
    const size_t slice = W * H;
    const size_t slab = std::max<size_t>(1, 2 * size_t(threads));
    std::vector<float> scratch(std::min(slab, D) * slice);
    for (size_t z0 = 0; z0 < D; z0 += slab) {
      const size_t z1 = std::min(D, z0 + slab);
      detail::forRanges(z0, z1, threads, [&](size_t za, size_t zb) {
        for (size_t z = za; z < zb; ++z)
          for (size_t y = 0; y < H; ++y)
            for (size_t x = 0; x < W; ++x) {
              const size_t i = (z * H + y) * W + x;
              float value = 0.0f;
              const bool inside =
                  x > 0 && y > 0 && z > 0 && x + 1 < W && y + 1 < H && z + 1 < D;
              const float m = mag[i];
              if (inside && m != 0.0f) {
                float gx, gy, gz;
                components(i, gx, gy, gz);
                const float s = m * 1.001f;
                const float ox = gx / s, oy = gy / s, oz = gz / s;
                const float fx = float(x), fy = float(y), fz = float(z);
                const float forward = sampleTriLinear(mag, w, h, d, fx + ox, fy + oy, fz + oz);
                const float backward = sampleTriLinear(mag, w, h, d, fx - ox, fy - oy, fz - oz);
                value = (forward > m || backward > m) ? 0.0f : m;
              }
              scratch[i - z0 * slice] = value;
            }
      });
      std::memcpy(storage + 4 * z0 * slice, scratch.data(), (z1 - z0) * slice * sizeof(float));
    }
  }

  std::cout << "computing Hysteresis..." << std::endl;
  // The edges of each range of slices are found in parallel and written in
  // voxel order afterwards (writing moves the volume's cursor).
  const float high = 3.0f * lowThreshold;
  const size_t first = 1, last = D > 1 ? D - 1 : 1;
  const size_t parts = std::max<size_t>(1, std::min<size_t>(threads, last - first));
  std::vector<std::vector<size_t>> edges(parts);
  detail::forRanges(0, parts, threads, [&](size_t k0, size_t k1) {
    for (size_t k = k0; k < k1; ++k) {
      const size_t za = first + (last - first) * k / parts;
      const size_t zb = first + (last - first) * (k + 1) / parts;
      for (size_t z = za; z < zb; ++z)
        for (size_t y = 1; y + 1 < H; ++y)
          for (size_t x = 1; x + 1 < W; ++x) {
            const size_t i = (z * H + y) * W + x;
            const float v = suppressed(i);
            if (v < lowThreshold || std::isnan(v)) continue;
            bool edge = v >= high;
            for (int dz = -1; dz <= 1 && !edge; ++dz)
              for (int dy = -1; dy <= 1 && !edge; ++dy)
                for (int dx = -1; dx <= 1 && !edge; ++dx) {
                  const size_t j = ((z + dz) * H + (y + dy)) * W + (x + dx);
                  if (suppressed(j) > high) edge = true;
                }
            if (edge) edges[k].push_back(i);
          }
    }
  });
  for (const std::vector<size_t>& part : edges)
    for (size_t i : part) {
      const size_t x = i % W, y = (i / W) % H, z = i / (W * H);
      image->setValue(4095.0f, int(x), int(y), int(z), 0, 0);
    }
  return 0;
}

}  // namespace VARO
