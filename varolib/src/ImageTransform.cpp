// Rigid resampling of a volume.
//
// Target voxel v (voxel indices, n the source's size, s its spacing, t the
// translation, R the rotation of Tools::transformPoint) samples the source at
// n/2 + R·(s⊙(v − n/2) + t) ⊘ s: the grid's origin o is that position for
// v = 0, and its steps are e_j = R·(s_j·ê_j) ⊘ s, so that the grid turns in
// physical units (anisotropic voxels are not sheared). A position is inside
// when 0 ≤ p_i < n_i − 1 on every axis (not a number is outside); outside
// voxels are 0.
//
// A source of one of the eight voxel types with a buffer is sampled through
// the sampling kernels directly, with exactly the values of the virtual
// samplers; anything else goes through the virtual samplers.
#include <Common/ImageBase.h>
#include <Common/ImageBaseSampling.hpp>
#include <Common/ToolsTransform.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <type_traits>
#include <vector>

namespace VARO {
namespace {

struct Grid {
  int n[3];
  float origin[3];
  float step[3][3];  // step[j] is e_j
};

Grid makeGrid(const float* parameters, Image* source) {
  Grid g;
  float s[3];
  for (int i = 0; i < 3; ++i) {
    g.n[i] = source->getDimension(i);
    s[i] = source->getSpacing(i);
    g.origin[i] = s[i] * (float(g.n[i]) * -0.5f);
  }
  Tools::transformPoint(g.origin, parameters, 1);
  for (int i = 0; i < 3; ++i) g.origin[i] = float(g.n[i]) * 0.5f + g.origin[i] / s[i];
  for (int j = 0; j < 3; ++j) {
    float e[3] = {0.0f, 0.0f, 0.0f};
    e[j] = s[j];
    Tools::transformPoint(e, parameters, 2);
    for (int i = 0; i < 3; ++i) g.step[j][i] = e[i] / s[i];
  }
  return g;
}

// Voxel x of a grid row whose position at x = 0 is r: puts sample(p) when
// p lies inside [0, last), else 0; returns whether it did.
template <typename Sample, typename Put>
inline bool walkVoxel(const Grid& g, const float r[3], const float last[3], int x, Sample& sample,
                      Put& put) {
  float p[3];
  bool in = true;
  for (int i = 0; i < 3; ++i) {
    p[i] = float(x) * g.step[0][i] + r[i];
    in = in && p[i] >= 0.0f && p[i] < last[i];
  }
  put(in ? sample(p) : 0.0f);
  return in;
}

// Walks the grid (x fastest) and hands each voxel's value to put(value):
// sample(p) at an inside position p, else 0. Returns the inside count.
template <typename Sample, typename Put>
uint64_t walkGrid(const Grid& g, Sample sample, Put put) {
  const int w = g.n[0], h = g.n[1], d = g.n[2];
  const float last[3] = {float(g.n[0] - 1), float(g.n[1] - 1), float(g.n[2] - 1)};
  uint64_t inside = 0;
  for (int z = 0; z < d; ++z)
    for (int y = 0; y < h; ++y) {
      float r[3];
      for (int i = 0; i < 3; ++i)
        r[i] = float(y) * g.step[1][i] + (float(z) * g.step[2][i] + g.origin[i]);
      for (int x = 0; x < w; ++x) inside += walkVoxel(g, r, last, x, sample, put);
    }
  return inside;
}

// The linear taps of a coordinate 0 <= v < n - 1, as detail::linearAxis
// gives them there (both taps inside, so no clamp is needed).
inline detail::LinearAxis interiorAxis(float v, size_t stride) {
  const int32_t b = static_cast<int32_t>(v);
  detail::LinearAxis a;
  a.off[0] = size_t(b) * stride;
  a.off[1] = a.off[0] + stride;
  a.w[1] = v - static_cast<float>(b);
  a.w[0] = 1.0f - a.w[1];
  return a;
}

// Writes values through the target's sequential cursor, as setNextValue
// does, straight into a typed buffer.
template <typename U>
struct TypedWriter {
  ImageBase<U>* target;
  U* buffer;
  size_t count;
  size_t next;
  float lastValue;
  explicit TypedWriter(ImageBase<U>* t)
      : target(t), buffer(t->getBuffer()), count(buffer ? t->getElementCount() : 0), next(0),
        lastValue(0.0f) {}
  void operator()(float v) {
    if (next < count) {
      if constexpr (std::is_same<U, float>::value) buffer[next++] = v;
      else buffer[next++] = ImageBase<U>::fromFloat(v);
      lastValue = v;
    }
  }
  // Leaves the cursor behind the last element written.
  void finish() {
    if (next > 0) target->setValueAt(lastValue, next - 1);
  }
};

// walk(put) walks the grid, handing every value to put; it goes straight
// into a typed target's buffer, else through setNextValue.
template <typename U, typename Walk>
bool walkIntoTyped(Image* target, Walk walk, uint64_t& inside) {
  ImageBase<U>* t = dynamic_cast<ImageBase<U>*>(target);
  if (!t) return false;
  TypedWriter<U> writer(t);
  inside = walk([&](float v) { writer(v); });
  writer.finish();
  return true;
}

template <typename Walk>
uint64_t walkInto(Image* target, Walk walk) {
  uint64_t inside = 0;
  if (walkIntoTyped<float>(target, walk, inside) ||
      walkIntoTyped<unsigned short>(target, walk, inside) ||
      walkIntoTyped<short>(target, walk, inside) ||
      walkIntoTyped<unsigned char>(target, walk, inside) ||
      walkIntoTyped<char>(target, walk, inside) ||
      walkIntoTyped<int>(target, walk, inside) ||
      walkIntoTyped<unsigned int>(target, walk, inside) ||
      walkIntoTyped<double>(target, walk, inside))
    return inside;
  return walk([&](float v) { target->setNextValue(v); });
}

// walkGrid for trilinear sampling of a typed buffer with single-precision
// arithmetic (every voxel type but double), four voxels of a row at a time
// where all four are inside: each lane goes through exactly the operations
// of walkGrid, interiorAxis and detail::trilinearAt (the same products,
// added in the same order, no fused operations), so the values are bit for
// bit those of the plain path. Other groups of voxels take the plain path.
#if defined(__SSE2__)
template <typename S, typename Put>
uint64_t walkGridTrilinearSse(const Grid& g, const S* b, const size_t strides[3], Put put) {
  const int w = g.n[0], h = g.n[1], d = g.n[2];
  const float last[3] = {float(g.n[0] - 1), float(g.n[1] - 1), float(g.n[2] - 1)};
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 lastV[3] = {_mm_set1_ps(last[0]), _mm_set1_ps(last[1]), _mm_set1_ps(last[2])};
  const __m128 stepV[3] = {_mm_set1_ps(g.step[0][0]), _mm_set1_ps(g.step[0][1]),
                           _mm_set1_ps(g.step[0][2])};
  auto scalar = [&](const float* p) {
    const detail::LinearAxis ax = interiorAxis(p[0], strides[0]);
    const detail::LinearAxis ay = interiorAxis(p[1], strides[1]);
    const detail::LinearAxis az = interiorAxis(p[2], strides[2]);
    return detail::trilinearAt<S, detail::SingleArithmetic<S>>(b, ax, ay, az);
  };
  uint64_t inside = 0;
  for (int z = 0; z < d; ++z)
    for (int y = 0; y < h; ++y) {
      float r[3];
      for (int i = 0; i < 3; ++i)
        r[i] = float(y) * g.step[1][i] + (float(z) * g.step[2][i] + g.origin[i]);
      int x = 0;
      for (; x + 4 <= w; x += 4) {
        const __m128 xf = _mm_cvtepi32_ps(_mm_setr_epi32(x, x + 1, x + 2, x + 3));
        __m128 p[3];
        __m128 in = _mm_cmpeq_ps(zero, zero);
        for (int i = 0; i < 3; ++i) {
          p[i] = _mm_add_ps(_mm_mul_ps(xf, stepV[i]), _mm_set1_ps(r[i]));
          in = _mm_and_ps(in, _mm_and_ps(_mm_cmpge_ps(p[i], zero), _mm_cmplt_ps(p[i], lastV[i])));
        }
        const int mask = _mm_movemask_ps(in);
        if (mask != 0xF) {
          // Some of the four are outside: one at a time.
          alignas(16) float q[3][4];
          for (int i = 0; i < 3; ++i) _mm_store_ps(q[i], p[i]);
          for (int l = 0; l < 4; ++l) {
            if (mask & (1 << l)) {
              const float pl[3] = {q[0][l], q[1][l], q[2][l]};
              put(scalar(pl));
              ++inside;
            } else {
              put(0.0f);
            }
          }
          continue;
        }
        inside += 4;
        __m128 w0[3], w1[3];
        alignas(16) int base[3][4];
        for (int i = 0; i < 3; ++i) {
          const __m128i bi = _mm_cvttps_epi32(p[i]);
          _mm_store_si128(reinterpret_cast<__m128i*>(base[i]), bi);
          w1[i] = _mm_sub_ps(p[i], _mm_cvtepi32_ps(bi));
          w0[i] = _mm_sub_ps(one, w1[i]);
        }
        size_t o[4];
        for (int l = 0; l < 4; ++l)
          o[l] = size_t(base[0][l]) * strides[0] + size_t(base[1][l]) * strides[1] +
                 size_t(base[2][l]) * strides[2];
        __m128 sum = zero;
        for (int k = 0; k < 2; ++k)
          for (int j = 0; j < 2; ++j) {
            __m128 tap[2];
            detail::tapPair(b, o, (k ? strides[2] : 0) + (j ? strides[1] : 0), strides[0], tap);
            for (int i = 0; i < 2; ++i) {
              const __m128 term = _mm_mul_ps(
                  _mm_mul_ps(_mm_mul_ps(tap[i], i ? w1[0] : w0[0]), j ? w1[1] : w0[1]),
                  k ? w1[2] : w0[2]);
              sum = _mm_add_ps(sum, term);
            }
          }
        alignas(16) float v[4];
        _mm_store_ps(v, sum);
        for (int l = 0; l < 4; ++l) put(v[l]);
      }
      for (; x < w; ++x) inside += walkVoxel(g, r, last, x, scalar, put);
    }
  return inside;
}
#endif

// The samples of getValueNearest and getValueTriLinear (channel 0, frame 0)
// of a typed source with a buffer; p is inside, so every tap is too.
template <typename S>
bool walkTypedSource(const Grid& g, Image* source, Image* target, int mode, uint64_t& inside) {
  ImageBase<S>* src = dynamic_cast<ImageBase<S>*>(source);
  if (!src || !src->getBuffer() || src == target) return false;
  const S* const b = src->getBuffer();
  const size_t strides[3] = {size_t(uint32_t(src->getNumberOfChannels())), src->getLineSize(),
                             src->getSliceSize()};
  if (mode == 0) {
    auto nearest = [&](const float* p) {
      size_t i = 0;
      for (int k = 0; k < 3; ++k)
        i += detail::clampTap(int64_t(p[k] + 0.5f), g.n[k]) * strides[k];
      return Display::toFloat<S>(b[i]);
    };
    inside = walkInto(target, [&](auto put) { return walkGrid(g, nearest, put); });
  } else {
    typedef detail::LinearArithmetic<S> A;
    auto trilinear = [&](const float* p) {
      const detail::LinearAxis ax = interiorAxis(p[0], strides[0]);
      const detail::LinearAxis ay = interiorAxis(p[1], strides[1]);
      const detail::LinearAxis az = interiorAxis(p[2], strides[2]);
      return A::result(detail::trilinearAt<S, A>(b, ax, ay, az));
    };
#if defined(__SSE2__)
    if constexpr (!std::is_same<S, double>::value) {
      inside = walkInto(target, [&](auto put) { return walkGridTrilinearSse(g, b, strides, put); });
      return true;
    }
#endif
    inside = walkInto(target, [&](auto put) { return walkGrid(g, trilinear, put); });
  }
  return true;
}

}  // namespace

Image* transformImage(const float* parameters, Image* source, Image* target, int mode) {
  if (!parameters || !source) {
    std::cout << "Error: transformImage needs the six parameters and a source image."
              << std::endl;
    return target;
  }
  const int w = source->getWidth(), h = source->getHeight(), d = source->getDepth();
  std::unique_ptr<Image> created;
  if (!target) {
    ImageBase<float>* made = new ImageBase<float>();
    created.reset(made);
    const uint64_t voxels =
        uint64_t(w > 0 ? w : 0) * uint64_t(h > 0 ? h : 0) * uint64_t(d > 0 ? d : 0);
    void* data = voxels > 0 && voxels < (uint64_t(1) << 32)
                     ? alignedAlloc(size_t(voxels) * sizeof(float))
                     : nullptr;
    if (data) {
      // Every voxel is written below, so the buffer is not cleared first;
      // it is handed over and then owned by the image.
      made->detachBuffer();
      made->initFromBuffer(static_cast<float*>(data), w, h, d, 1, 1);
      made->setBufferOwned();
    } else {
      made->init(w, h, d, 1, 1);
    }
    created->setSpacing(source->getSpacing(0), source->getSpacing(1), source->getSpacing(2), 1.0f);
    target = created.get();
  }
  target->resetCursor();
  const Grid g = makeGrid(parameters, source);

  uint64_t inside = 0;
  if (!(walkTypedSource<unsigned short>(g, source, target, mode, inside) ||
        walkTypedSource<short>(g, source, target, mode, inside) ||
        walkTypedSource<unsigned char>(g, source, target, mode, inside) ||
        walkTypedSource<char>(g, source, target, mode, inside) ||
        walkTypedSource<float>(g, source, target, mode, inside) ||
        walkTypedSource<int>(g, source, target, mode, inside) ||
        walkTypedSource<unsigned int>(g, source, target, mode, inside) ||
        walkTypedSource<double>(g, source, target, mode, inside))) {
    // Through the interface, one voxel at a time (also when target and
    // source are the same image, where every write is seen by later reads).
    inside = walkGrid(
        g,
        [&](const float* p) {
          return mode == 0 ? source->getValueNearest(p[0], p[1], p[2])
                           : source->getValueTriLinear(p[0], p[1], p[2], 0, 0);
        },
        [&](float v) { target->setNextValue(v); });
  }

  const uint64_t total = uint64_t(w > 0 ? w : 0) * uint64_t(h > 0 ? h : 0) * uint64_t(d > 0 ? d : 0);
  const double percent =
      total == 0 ? 0.0 : double(float(inside)) * 100.0 / double(float(total));
  std::cout << "Used " << percent << " % of voxels" << std::endl;
  created.release();
  return target;
}

}  // namespace VARO
