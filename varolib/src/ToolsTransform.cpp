// Rotations, rigid and affine transforms and homogeneous matrices.
#include <Common/ToolsTransform.h>

#include <Common/Matrix.h>

#include <cmath>
#include <iostream>

namespace Tools {
namespace {

// A 3x3 rotation row by row, element (r, c) at 3r + c.
template <typename F>
struct Rot {
  F m[9];
  F operator()(int r, int c) const { return m[3 * r + c]; }
};

// The order is passed on to rotationFromCosSin unchanged. This file uses 0 for R_xyz and 2 for
// R_zyx.
template <typename F>
Rot<F> rotationOfOrder(F alpha, F beta, F gamma, int order) {
  Rot<F> R;
  MatrixDetail::rotationFromCosSin(std::cos(alpha), std::sin(alpha), std::cos(beta),
                                   std::sin(beta), std::cos(gamma), std::sin(gamma), order, R.m);
  return R;
}

// R_xyz = Rx(alpha)·Ry(beta)·Rz(gamma).
template <typename F>
Rot<F> rotationXYZ(F alpha, F beta, F gamma) {
  return rotationOfOrder(alpha, beta, gamma, 0);
}

// R_zyx = Rz(gamma)·Ry(beta)·Rx(alpha).
template <typename F>
Rot<F> rotationZYX(F alpha, F beta, F gamma) {
  return rotationOfOrder(alpha, beta, gamma, 2);
}

// For a rotation the transpose is also the inverse, so transposing R_xyz gives
// Rz(-gamma)·Ry(-beta)·Rx(-alpha).
template <typename F>
Rot<F> transposed(const Rot<F>& r) {
  return Rot<F>{{r(0, 0), r(1, 0), r(2, 0), r(0, 1), r(1, 1), r(2, 1), r(0, 2), r(1, 2), r(2, 2)}};
}

// p := R·p, each coordinate from the old x, y, z.
template <typename F>
void rotate(const Rot<F>& R, F* p) {
  const F x = p[0], y = p[1], z = p[2];
  for (int r = 0; r < 3; ++r) p[r] = R(r, 0) * x + R(r, 1) * y + R(r, 2) * z;
}

// Works in place: mode 0 gives R·p + t, mode 1 gives R·(p + t), and other modes rotate without
// translating. t is params[0..2].
void transformWith(const Rot<float>& R, float* point, const float* params, int mode) {
  if (!point || !params) return;
  if (mode == 1)
    for (int i = 0; i < 3; ++i) point[i] += params[i];
  rotate(R, point);
  if (mode == 0)
    for (int i = 0; i < 3; ++i) point[i] += params[i];
}

// Column-major homogeneous matrix of R with the translation of the mode.
template <typename F>
void writeHom(const Rot<F>& R, const F* params, F* M, int mode) {
  // Rotating a copy leaves params unchanged. R·(p + t) equals R·p + R·t, so translating first
  // becomes a stored translation of R·t. Here every nonzero mode is handled like mode 1.
  F t[3] = {params[0], params[1], params[2]};
  if (mode != 0) rotate(R, t);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) M[4 * c + r] = R(r, c);
  M[3] = M[7] = M[11] = F(0);
  M[12] = t[0];
  M[13] = t[1];
  M[14] = t[2];
  M[15] = F(1);
}

// Undoes writeHom for R_zyx in mode 0. gamma comes from the first column, (cos gamma·cos beta, sin
// gamma·cos beta, -sin beta). Turning the columns back by gamma then leaves cos beta, sin alpha
// and cos alpha on their own, so alpha stays defined even where cos beta is near 0. beta comes out
// within ±90 degrees. p must not overlap M, because p[0..2] is written before the rotation is
// read.
template <typename F>
void hom2eulerZYXImpl(const F* M, F* p) {
  p[0] = M[12];
  p[1] = M[13];
  p[2] = M[14];
  const F gamma = std::atan2(M[1], M[0]);
  const F s = std::sin(gamma), c = std::cos(gamma);
  p[5] = gamma;
  p[4] = std::atan2(-M[2], s * M[1] + c * M[0]);
  p[3] = std::atan2(s * M[8] - c * M[9], c * M[5] - s * M[4]);
}

// The callers print this before their null checks, so a call with null arguments is reported too.
void warnOld(const char* name) {
  std::cout << "Warning: The bloody old Tools::" << name << " method was called!" << std::endl;
}

}  // namespace

// The null check has to come before params[3] is read; the one in transformWith would be too late.
void transformPointXYZ(float* point, const float* params, int mode) {
  if (!point || !params) return;
  transformWith(rotationXYZ(params[3], params[4], params[5]), point, params, mode);
}

// The x rotation acts first. With gamma = 90 degrees, the other angles 0 and t = (5, 0, 0), the
// point (1, 0, 0) goes to (5, 1, 0) in mode 0 and to (0, 6, 0) in mode 1.
void transformPoint(float* point, const float* params, int mode) {
  if (!point || !params) return;
  transformWith(rotationZYX(params[3], params[4], params[5]), point, params, mode);
}

void rigidTransform(float* point, const float* params, int mode) {
  warnOld("rigidTransform");
  if (!point || !params) return;
  transformWith(transposed(rotationXYZ(params[3], params[4], params[5])), point, params, mode);
}

// Any mode but 0 drops the translation, as needed for direction vectors. The bottom row of M is
// not read and there is no division by w, so M must be affine.
void transformPointByHom(float* point, const float* M, int mode) {
  if (!point || !M) return;
  const float k = mode == 0 ? 1.0f : 0.0f;
  const float x = point[0], y = point[1], z = point[2];
  point[0] = M[0] * x + M[4] * y + M[8] * z + k * M[12];
  point[1] = M[1] * x + M[5] * y + M[9] * z + k * M[13];
  point[2] = M[2] * x + M[6] * y + M[10] * z + k * M[14];
}

// In modes 0 and 1 the matrix moves a point as transformPointXYZ does with the same params, when
// applied by transformPointByHom in mode 0.
void euler2homXYZ(const float* params, float* matrix, int mode) {
  if (!params || !matrix) return;
  writeHom(rotationXYZ(params[3], params[4], params[5]), params, matrix, mode);
}

void euler2homZYX(const float* params, float* matrix, int mode) {
  if (!params || !matrix) return;
  writeHom(rotationZYX(params[3], params[4], params[5]), params, matrix, mode);
}

void euler2homZYX(const double* params, double* matrix, int mode) {
  if (!params || !matrix) return;
  writeHom(rotationZYX(params[3], params[4], params[5]), params, matrix, mode);
}

void euler2hom(const float* params, float* matrix, int mode) {
  warnOld("euler2hom");
  if (!params || !matrix) return;
  writeHom(transposed(rotationXYZ(params[3], params[4], params[5])), params, matrix, mode);
}

void hom2eulerZYX(const float* matrix, float* params) {
  if (matrix && params) hom2eulerZYXImpl(matrix, params);
}

void hom2eulerZYX(const double* matrix, double* params) {
  if (matrix && params) hom2eulerZYXImpl(matrix, params);
}

void hom2eulerXYZ(const float* M, float* p) {
  if (!M || !p) return;
  p[0] = M[12];
  p[1] = M[13];
  p[2] = M[14];
  p[3] = std::atan2(-M[9], M[10]);
  p[4] = std::asin(-M[8]);
  p[5] = std::atan2(-M[4], M[0]);
}

// Counterpart of euler2hom in mode 0. The matrix holds the transpose of R_xyz, so sin beta is at
// M[2], and the factor cos beta cancels in both atan2 calls while beta is within ±90 degrees.
void hom2euler(const float* M, float* p) {
  warnOld("hom2euler");
  if (!M || !p) return;
  p[0] = M[12];
  p[1] = M[13];
  p[2] = M[14];
  p[3] = std::atan2(-M[6], M[10]);
  p[4] = std::asin(M[2]);
  p[5] = std::atan2(-M[1], M[0]);
}

// p holds the translation, three angles, three scales and three shears, in that order. The
// translation is stored as given, neither rotated nor scaled.
void affine2hom(const float* p, float* M) {
  if (!p || !M) return;
  const Rot<float> R = rotationZYX(p[3], p[4], p[5]);
  float A[3][3];
  for (int r = 0; r < 3; ++r)  // S·R: the scales multiply the rows
    for (int c = 0; c < 3; ++c) A[r][c] = p[6 + r] * R(r, c);
  for (int c = 0; c < 3; ++c) {  // H·(S·R)
    // Row 0 must be updated before row 1, since it needs the unsheared row 1. With column entries
    // 1, 2, 3 and all shears 1, row 0 becomes 6 and row 1 becomes 5.
    A[0][c] = A[0][c] + p[9] * A[1][c] + p[10] * A[2][c];
    A[1][c] = A[1][c] + p[11] * A[2][c];
  }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) M[4 * c + r] = A[r][c];
  M[3] = M[7] = M[11] = 0.0f;
  M[12] = p[0];
  M[13] = p[1];
  M[14] = p[2];
  M[15] = 1.0f;
}

void affineMatrix(const float* p, float* M) {
  if (!p || !M) return;
  Matrix4f rotation(p[3], p[4], p[5], 2);
  rotation.transpose();
  Matrix4f shear;
  shear.setIdentity();
  shear[0][1] = p[9];
  shear[0][2] = p[10];
  shear[1][2] = p[11];
  shear.transpose();
  Matrix4f scale;
  scale.setIdentity();
  scale[0][0] = p[6];
  scale[1][1] = p[7];
  scale[2][2] = p[8];
  // Rᵀ·S·Hᵀ = (H·S·R)ᵀ: read row by row, H·S·R column by column.
  Matrix4f product(rotation);
  product *= scale;
  product *= shear;
  for (int i = 0; i < 16; ++i) M[i] = product.data()[i];
  M[12] = p[0];
  M[13] = p[1];
  M[14] = p[2];
}

// Read column-major, the result is a·b, which applies b first and then a. It replaces b when overB
// is nonzero, else a; the local c keeps both inputs intact until the sum is complete.
void multiplyHom(float* a, float* b, int overB) {
  if (!a || !b) return;
  float c[16];
  for (int r = 0; r < 4; ++r)
    for (int col = 0; col < 4; ++col) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += b[4 * r + k] * a[4 * k + col];
      c[4 * r + col] = s;
    }
  float* out = overB ? b : a;
  for (int i = 0; i < 16; ++i) out[i] = c[i];
}

// Uses the transpose as the inverse rotation and -Rᵀ·t as the translation, so it holds only for
// matrices without scale or shear. out may be M itself, because the result is built in inv first.
void invertRigidHom(const float* M, float* out) {
  if (!M || !out) return;
  float inv[16];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) inv[4 * c + r] = M[4 * r + c];
  inv[12] = -(M[0] * M[12] + M[1] * M[13] + M[2] * M[14]);
  inv[13] = -(M[4] * M[12] + M[5] * M[13] + M[6] * M[14]);
  inv[14] = -(M[8] * M[12] + M[9] * M[13] + M[10] * M[14]);
  inv[3] = inv[7] = inv[11] = 0.0f;
  inv[15] = 1.0f;
  for (int i = 0; i < 16; ++i) out[i] = inv[i];
}

// Switches between column-major and row-major storage. The temporary allows source and destination
// to be the same array.
void transposeMatrix(const float* source, float* destination) {
  if (!source || !destination) return;
  float t[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) t[4 * j + i] = source[4 * i + j];
  for (int i = 0; i < 16; ++i) destination[i] = t[i];
}

}  // namespace Tools
