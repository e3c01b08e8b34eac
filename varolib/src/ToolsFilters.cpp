// Gradient filters, Gaussian kernels, 2x2 eigen-analysis and the edge map.
#include <Common/ToolsFilters.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace Tools {
namespace {

const float kPi = 3.14159265358979323846f;

// The Sobel pair (vertical, horizontal) of an interior pixel of a field with
// the given row stride, in single precision.
inline void sobelAt(const float* f, size_t stride, size_t x, size_t y, float& dv, float& dh) {
  // x and y have to be at least 1 and below the last column and row. The indices are unsigned, so
  // a 0 would wrap around instead of becoming negative.
  const float* above = f + (y - 1) * stride;
  const float* row = f + y * stride;
  const float* below = f + (y + 1) * stride;
  // Positive where the row above is brighter. If it holds 9 throughout and the row below 0, the
  // sum is 36 and dv is 4.
  dv = (1.0f * (above[x - 1] - below[x - 1]) + 2.0f * (above[x] - below[x]) +
        1.0f * (above[x + 1] - below[x + 1])) /
       9.0f;
  dh = (1.0f * (above[x - 1] - above[x + 1]) + 2.0f * (row[x - 1] - row[x + 1]) +
        1.0f * (below[x - 1] - below[x + 1])) /
       9.0f;
}

// Both forms of the edge map; Out is the element type of the map.
template <typename Out>
void cannyEdgesImpl(VARO::Image* image, float low, Out* edges) {
  if (!image || !edges) return;
  const int W = image->getWidth(), H = image->getHeight();
  if (W <= 0 || H <= 0) return;
  const size_t w = size_t(W), h = size_t(H), n = w * h;
  // The map is cleared before the size test, so images narrower or lower than 3 give an empty map
  // and the border pixels, which no later loop visits, stay 0.
  for (size_t i = 0; i < n; ++i) edges[i] = Out(0);
  if (W < 3 || H < 3) return;  // nothing but border

  // Each pass reads the complete result of the one before, so the stages need separate buffers.
  // The zero borders of magnitude and suppressed serve as neighbours of the outermost interior
  // pixels.
  std::vector<float> field(n), magnitude(n, 0.0f), dvs(n, 0.0f), dhs(n, 0.0f), suppressed(n, 0.0f);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) field[y * w + x] = image->getValue(int(x), int(y), 0, 0, 0);

  for (size_t y = 1; y + 1 < h; ++y)
    for (size_t x = 1; x + 1 < w; ++x) {
      float dv, dh;
      sobelAt(field.data(), w, x, y, dv, dh);
      const size_t i = y * w + x;
      dvs[i] = dv;
      dhs[i] = dh;
      magnitude[i] = std::sqrt(dv * dv + dh * dh);
    }

  for (size_t y = 1; y + 1 < h; ++y)
    for (size_t x = 1; x + 1 < w; ++x) {
      const size_t i = y * w + x;
      double theta = double(std::atan2(dhs[i], dvs[i]) * 180.0f) / double(kPi);
      // Opposite directions share a pair of neighbours, so negative angles are turned by half a
      // circle: -45 becomes 135 and lands in the last branch. The first branch takes both ends of
      // the range, 0 and 180.
      if (theta < 0.0) theta += 180.0;
      size_t a, b;  // the two neighbours compared
      if (theta < 22.5 || theta >= 157.5) {
        a = i - 1;
        b = i + 1;
      } else if (theta < 67.5) {
        a = i - w - 1;
        b = i + w + 1;
      } else if (theta < 112.5) {
        a = i - w;
        b = i + w;
      } else {
        a = i - w + 1;
        b = i + w - 1;
      }
      const float m = magnitude[i];
      // Only a strictly larger neighbour suppresses a pixel, so pixels of equal magnitude all
      // survive.
      suppressed[i] = (magnitude[a] > m || magnitude[b] > m) ? 0.0f : m;
    }

  const float high = 3.0f * low;
  for (size_t y = 1; y + 1 < h; ++y)
    for (size_t x = 1; x + 1 < w; ++x) {
      const size_t i = y * w + x;
      const float s = suppressed[i];
      bool edge;
      if (s < low) {
        edge = false;
      } else if (s >= high) {
        edge = true;
      } else {
        edge = false;
        // A value between the two limits counts as an edge only beside a strong pixel. The test
        // looks at suppressed and not at edges, so acceptance does not spread from one weak pixel
        // to the next. With low = 10, a 20 next to a 31 is kept and a 20 next to another 20 is
        // dropped.
        for (int dy = -1; dy <= 1 && !edge; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) continue;
            // The neighbour offset can be negative, so the sum is formed in a signed type before
            // it becomes an index again.
            if (suppressed[size_t(std::ptrdiff_t(i) + dy * std::ptrdiff_t(w) + dx)] > high) {
              edge = true;
              break;
            }
          }
      }
      edges[i] = edge ? Out(255) : Out(0);
    }
}

}  // namespace

void sobelGradient(const float* field, float* pairs, int width, int height, bool quadrant) {
  if (!field || !pairs || width <= 0 || height <= 0) return;
  const int q = quadrant ? 2 : 1;
  // Integer division drops an odd last column or row: a width of 7 gives a block of 3. A width of
  // 1 gives 0 and ends the call on the next line.
  const int bw = width / q, bh = height / q;
  if (bw < 1 || bh < 1) return;
  // Input and output both keep the full row length, even for a quadrant. With width 8 the block is
  // 4 wide, but its second row still starts at pair 8, and pairs outside the block are not
  // written.
  const size_t stride = size_t(width);
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x) {
      float* p = pairs + 2 * (size_t(y) * stride + size_t(x));
      // The border is that of the processed block, so in quadrant mode its last column and row are
      // zeroed although the field continues beyond them.
      if (x == 0 || x == bw - 1 || y == 0 || y == bh - 1) {
        p[0] = 0.0f;
        p[1] = 0.0f;
      } else {
        sobelAt(field, stride, size_t(x), size_t(y), p[0], p[1]);
      }
    }
}

// Writes three floats per voxel, the x, y and z difference, with x running fastest, so out needs 3
// * W * H * D elements. The differences are not halved.
void centralDifferences(VARO::Image* volume, float* out) {
  if (!volume || !out) return;
  const int W = volume->getWidth(), H = volume->getHeight(), D = volume->getDepth();
  if (W <= 0 || H <= 0 || D <= 0) return;
  auto v = [&](int x, int y, int z) -> float {
    // Samples outside the volume count as 0. For the row 1, 2, 3 the middle voxel gives 3 - 1 = 2
    // and the last one 0 - 2 = -2.
    if (x < 0 || y < 0 || z < 0 || x >= W || y >= H || z >= D) return 0.0f;
    return volume->getValue(x, y, z, 0, 0);
  };
  float* o = out;
  for (int z = 0; z < D; ++z)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        *o++ = v(x + 1, y, z) - v(x - 1, y, z);
        *o++ = v(x, y + 1, z) - v(x, y - 1, z);
        *o++ = v(x, y, z + 1) - v(x, y, z - 1);
      }
}

// Averages each pair over a 5 x 5 window and stores the result in place. In scan order, the window
// of a pixel therefore includes pairs that earlier pixels have already replaced.
void smoothVectorField(float* pairs, int width, int height) {
  if (!pairs || width <= 0 || height <= 0) return;
  const size_t w = size_t(width);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      float s0 = 0.0f, s1 = 0.0f;
      int count = 0;
      for (int j = -2; j <= 2; ++j) {
        const int yy = y + j;
        // The window is clipped at the field's edges and divided by the pairs actually added, 9 in
        // a corner of a large field and 25 inside. The pixel itself is always counted, so the
        // divisor is at least 1.
        if (yy < 0 || yy >= height) continue;
        for (int i = -2; i <= 2; ++i) {
          const int xx = x + i;
          if (xx < 0 || xx >= width) continue;
          const float* p = pairs + 2 * (size_t(yy) * w + size_t(xx));
          s0 += p[0];
          s1 += p[1];
          ++count;
        }
      }
      float* p = pairs + 2 * (size_t(y) * w + size_t(x));
      p[0] = s0 / float(count);
      p[1] = s1 / float(count);
    }
}

// Returns rows * cols weights in row order that sum to 1, up to rounding, in an array the caller
// has to release with delete[]. A size that is not positive gives null.
float* gaussianKernel(int rows, int cols, float sigma) {
  if (rows <= 0 || cols <= 0) return nullptr;
  const size_t n = size_t(rows) * size_t(cols);
  float* k = new float[n];
  // For an even size the centre falls between samples, at 1.5 for 4 rows.
  const float cy = float(rows - 1) * 0.5f, cx = float(cols - 1) * 0.5f;
  auto squaredDistance = [&](int i, int j) {
    const float dy = float(i) - cy, dx = float(j) - cx;
    return dx * dx + dy * dy;
  };
  if (sigma != 0.0f) {
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j)
        k[size_t(i) * cols + j] = std::exp(-squaredDistance(i, j) / (2.0f * sigma * sigma));
  }
  float sum = 0.0f;
  for (size_t i = 0; i < n; ++i)
    if (sigma != 0.0f) sum += k[i];
  // The negated comparison catches a NaN sum as well as 0. For a sigma of 0 the array is still
  // unset at this point and is filled by this branch.
  if (sigma == 0.0f || !(sum > 0.0f) || !std::isfinite(sum)) {
    // The limit of a vanishing sigma (or a kernel whose weights all
    // underflowed): equal weights on the samples nearest the centre.
    float nearest = squaredDistance(0, 0);
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j)
        if (squaredDistance(i, j) < nearest) nearest = squaredDistance(i, j);
    sum = 0.0f;
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) {
        // The exact comparison works because both sides come from the same calculation. A 3 x 3
        // kernel gets a single 1, a 4 x 4 kernel four equal samples that become 0.25 each.
        const float v = squaredDistance(i, j) == nearest ? 1.0f : 0.0f;
        k[size_t(i) * cols + j] = v;
        sum += v;
      }
  }
  for (size_t i = 0; i < n; ++i) k[i] /= sum;
  return k;
}

void eigenSystem2D(VARO::Image* tensor, VARO::Image* values, VARO::Image* major,
                   VARO::Image* minor) {
  // The three channels are the entries a, b, c of the symmetric matrix with rows (a, b) and (b,
  // c). All images are walked by their cursors in step, so the outputs have to be set up
  // beforehand with two channels and the tensor's extents.
  if (!tensor || !values || tensor->getNumberOfChannels() != 3) return;
  tensor->resetCursor();
  values->resetCursor();
  // minor is derived from major and is ignored when major is null.
  if (major) {
    major->resetCursor();
    if (minor) minor->resetCursor();
  }
  float a, b, c;
  while (tensor->getNextValue(a) && tensor->getNextValue(b) && tensor->getNextValue(c)) {
    const float s = std::sqrt((a - c) * (a - c) + 4.0f * b * b);
    // The larger eigenvalue is stored first. For a = 3, b = 0, c = 1, s is 2 and the values are 3
    // and 1.
    values->setNextValue((a + c + s) / 2.0f);
    values->setNextValue((a + c - s) / 2.0f);
    if (major) {
      const float l1 = (a + c + s) / 2.0f;
      float u = (c - a - s) / 2.0f, v = -b;
      float n = std::sqrt(u * u + v * v);
      if (!(double(n) > 1e-16)) {
        // (c - l1, -b) vanishes for a diagonal tensor with c > a; the other
        // form of the same eigenvector, (-b, a - l1), does not. Only a
        // multiple of the identity leaves no direction at all.
        u = -b;
        v = a - l1;
        n = std::sqrt(u * u + v * v);
      }
      // For a = 1, b = 0, c = 3 the first form is zero and the second gives (0, -2), normalised to
      // (0, -1). When both forms vanish, the zero vector is stored instead of dividing by zero.
      if (double(n) > 1e-16) {
        u /= n;
        v /= n;
      } else {
        u = 0.0f;
        v = 0.0f;
      }
      major->setNextValue(u);
      major->setNextValue(v);
      if (minor) {
        // The eigenvectors of a symmetric matrix are perpendicular, so the second is the first
        // turned by a right angle and needs no normalising of its own.
        minor->setNextValue(v);
        minor->setNextValue(-u);
      }
    }
  }
  values->computeMinMax();
  if (major) {
    major->computeMinMax();
    if (minor) minor->computeMinMax();
  }
}

// Both overloads share one implementation and mark edges with 255 in the element type of the map,
// which has to hold width * height elements.
void cannyEdges(VARO::Image* image, float low, unsigned char* edges) {
  cannyEdgesImpl(image, low, edges);
}

void cannyEdges(VARO::Image* image, float low, float* edges) {
  cannyEdgesImpl(image, low, edges);
}

}  // namespace Tools
