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
      for (int x = 0; x < w; ++x) {
        float p[3];
        bool in = true;
        for (int i = 0; i < 3; ++i) {
          p[i] = float(x) * g.step[0][i] + r[i];
          in = in && p[i] >= 0.0f && p[i] < last[i];
        }
        if (in) {
          put(sample(p));
          ++inside;
        } else {
          put(0.0f);
        }
      }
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
    created.reset(new ImageBase<float>());
    created->init(w, h, d, 1, 1);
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
