// Euler rotations, rigid and affine transforms, homogeneous matrices and the
// single-precision 4x4 matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Matrix.h"
#include "Common/ToolsTransform.h"

namespace {

// Rounded to float this is slightly more than pi/2, so its cosine is about -4e-8, not 0. Results
// that depend on it are therefore compared with a tolerance, not for equality.
const float kHalfPi = 1.57079632679489662f;

// Everything the call writes to standard output.
std::string captureStdout(const std::function<void()>& f) {
  // Works by lending std::cout the buffer of a local string stream while f runs, so text sent
  // through std::cout lands in out.
  std::ostringstream out;
  std::streambuf* old = std::cout.rdbuf(out.rdbuf());
  f();
  // The old buffer has to be back before out is destroyed; otherwise std::cout would keep a
  // pointer into a dead stream.
  std::cout.rdbuf(old);
  return out.str();
}

void expectPoint(const float* p, float x, float y, float z, float tol = 1e-6f) {
  EXPECT_NEAR(p[0], x, tol);
  EXPECT_NEAR(p[1], y, tol);
  EXPECT_NEAR(p[2], z, tol);
}

// Indices 0, 5, 10 and 15 are the multiples of 5 and form the diagonal, whether the 16 values are
// read by rows or by columns. A tolerance of 0 demands exact values.
void expectIdentity(const float* M, float tol) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(M[i], (i % 5 == 0) ? 1.0f : 0.0f, tol) << i;
}

// A few parameter sets with |beta| < pi/2 and the other angles in (-pi, pi].
const float kParams[][6] = {
    {0, 0, 0, 0, 0, 0},
    {1, -2, 3, 0.3f, -0.7f, 1.1f},
    {-5, 0.5f, 2, -2.9f, 1.4f, 3.0f},
    {0.25f, 7, -1, 2.0f, -1.2f, -0.4f},
};

}  // namespace

// The two pi/2 cases tell the angle orders apart. For XYZ, (1, 0, 0) is turned by beta to (0, 0,
// -1) and then by alpha to (0, 1, 0). For ZYX, alpha comes first and leaves the x axis alone, so
// the result stays (0, 0, -1).
TEST(PointTransforms, WorkedExamplesInEachMode) {
  typedef void (*Transform)(float*, const float*, int);
  struct Case {
    const char* what;
    Transform f;
    // Translation first, then alpha, beta and gamma in radians.
    float params[6];
    int mode;
    float in[3];
    float out[3];
  } cases[] = {
      {"no rotation, mode 0 adds t", Tools::transformPoint, {1, 2, 3, 0, 0, 0}, 0, {1, 1, 1}, {2, 3, 4}},
      {"no rotation, mode 1 adds t", Tools::transformPoint, {1, 2, 3, 0, 0, 0}, 1, {1, 1, 1}, {2, 3, 4}},
      {"no rotation, mode 2 ignores t", Tools::transformPoint, {1, 2, 3, 0, 0, 0}, 2, {1, 1, 1}, {1, 1, 1}},
      {"XYZ, alpha = beta = pi/2", Tools::transformPointXYZ, {0, 0, 0, kHalfPi, kHalfPi, 0}, 2,
       {1, 0, 0}, {0, 1, 0}},
      {"ZYX, alpha = beta = pi/2", Tools::transformPoint, {0, 0, 0, kHalfPi, kHalfPi, 0}, 2,
       {1, 0, 0}, {0, 0, -1}},
      {"ZYX, gamma = pi/2, mode 1: R(p + t)", Tools::transformPoint, {1, 0, 0, 0, 0, kHalfPi}, 1,
       {0, 0, 0}, {0, 1, 0}},
      {"ZYX, gamma = pi/2, mode 0: Rp + t", Tools::transformPoint, {1, 0, 0, 0, 0, kHalfPi}, 0,
       {0, 0, 0}, {1, 0, 0}},
      {"XYZ, gamma = pi/2, mode 7 ignores t", Tools::transformPointXYZ, {5, 5, 5, 0, 0, kHalfPi}, 7,
       {1, 0, 0}, {0, 1, 0}},
      {"transposed XYZ, alpha = beta = pi/2", Tools::rigidTransform, {0, 0, 0, kHalfPi, kHalfPi, 0},
       2, {0, 1, 0}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    float p[3] = {c.in[0], c.in[1], c.in[2]};
    // The functions change the point in place, hence the copy in p. The capture is here for
    // rigidTransform, which prints a warning; the text is dropped.
    captureStdout([&] { c.f(p, c.params, c.mode); });
    expectPoint(p, c.out[0], c.out[1], c.out[2]);
  }
}

// Mode 2 leaves the translation out of both calls, so what is tested is that the transposed
// rotation cancels the rotation. Two rounded float steps need the wider tolerance of 1e-5.
TEST(PointTransforms, RigidTransformUndoesTheXYZRotation) {
  for (const auto& params : kParams) {
    float p[3] = {0.5f, -3.0f, 2.0f};
    Tools::transformPointXYZ(p, params, 2);
    captureStdout([&] { Tools::rigidTransform(p, params, 2); });
    expectPoint(p, 0.5f, -3.0f, 2.0f, 1e-5f);
  }
}

TEST(HomogeneousMatrices, MatrixTransformsAgreeWithThePointTransforms) {
  typedef void (*ToMatrix)(const float*, float*, int);
  typedef void (*Transform)(float*, const float*, int);
  const struct {
    ToMatrix toMatrix;
    Transform transform;
  } pairs[] = {{Tools::euler2homXYZ, Tools::transformPointXYZ},
               {Tools::euler2homZYX, Tools::transformPoint}};
  for (const auto& pair : pairs)
    for (const auto& params : kParams)
      for (int mode : {0, 1}) {
        float M[16];
        pair.toMatrix(params, M, mode);
        // The matrices are stored by columns: indices 3, 7, 11 and 15 are the bottom row (0, 0, 0,
        // 1), and the translation sits at 12 to 14.
        EXPECT_EQ(M[3], 0.0f);
        EXPECT_EQ(M[7], 0.0f);
        EXPECT_EQ(M[11], 0.0f);
        EXPECT_EQ(M[15], 1.0f);
        float viaMatrix[3] = {1.5f, -2.0f, 0.25f}, direct[3] = {1.5f, -2.0f, 0.25f};
        // The mode was already used up in building M, whose translation column is t or R·t.
        // Applying the matrix therefore takes mode 0 in both rounds, while the direct call still
        // needs the mode itself.
        Tools::transformPointByHom(viaMatrix, M, 0);
        pair.transform(direct, params, mode);
        expectPoint(viaMatrix, direct[0], direct[1], direct[2], 1e-5f);
        // Any other mode of transformPointByHom leaves the translation out.
        float rotated[3] = {1.5f, -2.0f, 0.25f}, rotatedDirect[3] = {1.5f, -2.0f, 0.25f};
        Tools::transformPointByHom(rotated, M, 3);
        pair.transform(rotatedDirect, params, 2);
        expectPoint(rotated, rotatedDirect[0], rotatedDirect[1], rotatedDirect[2], 1e-5f);
      }
  // The older conversion writes the transposed rotation, translation t in mode 0.
  for (const auto& params : kParams) {
    float xyz[16], old[16];
    Tools::euler2homXYZ(params, xyz, 0);
    captureStdout([&] { Tools::euler2hom(params, old, 0); });
    // Swapping the row and column index on one side compares old with the transpose of xyz, for
    // the rotation block only.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(old[4 * r + c], xyz[4 * c + r]);
    // The translation and the corner are not transposed, and mode 0 stores t unrotated, so they
    // must match exactly.
    for (int i = 12; i < 16; ++i) EXPECT_EQ(old[i], xyz[i]);
    // Mode 1 translates by R_xyzᵀ·t, so the matrix maps p to R_xyzᵀ·(p + t).
    float mode1[16];
    captureStdout([&] { Tools::euler2hom(params, mode1, 1); });
    float a[3] = {2, 1, -1}, b[3] = {2, 1, -1};
    Tools::transformPointByHom(a, mode1, 0);
    captureStdout([&] { Tools::rigidTransform(b, params, 1); });
    expectPoint(a, b[0], b[1], b[2], 1e-5f);
  }
}

// The round trip relies on |beta| staying below pi/2: at pi/2 itself only a combination of alpha
// and gamma is determined, and the single angles could not be recovered. Angles such as -2.9 and
// 3.0 also require the conversion back to find the right quadrant.
TEST(HomogeneousMatrices, EulerConversionsRoundTrip) {
  for (const auto& params : kParams) {
    SCOPED_TRACE(testing::Message() << params[3] << " " << params[4] << " " << params[5]);
    float M[16], back[6];
    Tools::euler2homZYX(params, M, 0);
    Tools::hom2eulerZYX(M, back);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], params[i], 1e-5f) << i;

    // The double overloads start from the widened float values. A tolerance of 1e-12 would fail if
    // a step in between went through float, which loses digits from about 1e-7 on.
    double pd[6], Md[16], backd[6];
    for (int i = 0; i < 6; ++i) pd[i] = params[i];
    Tools::euler2homZYX(pd, Md, 0);
    Tools::hom2eulerZYX(Md, backd);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(backd[i], pd[i], 1e-12) << i;

    // The old pair has to be used together: euler2hom writes the transposed rotation, and
    // hom2euler reads the angles from that layout.
    captureStdout([&] {
      Tools::euler2hom(params, M, 0);
      Tools::hom2euler(M, back);
    });
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], params[i], 1e-5f) << i;

    // hom2eulerXYZ reads alpha and gamma of an R_xyz matrix back; its beta
    // is asin(-M[8]), the negated angle.
    Tools::euler2homXYZ(params, M, 0);
    Tools::hom2eulerXYZ(M, back);
    // Index 4 is left out because beta changes sign: -0.7 in the second set comes back as 0.7,
    // which the next check covers.
    for (int i : {0, 1, 2, 3, 5}) EXPECT_NEAR(back[i], params[i], 1e-5f) << i;
    EXPECT_NEAR(back[4], -params[4], 1e-5f);
  }
}

TEST(HomogeneousMatrices, RigidMatrixTimesItsInverseIsTheIdentity) {
  for (const auto& params : kParams)
    for (int mode : {0, 1}) {
      float M[16], inv[16];
      Tools::euler2homZYX(params, M, mode);
      Tools::invertRigidHom(M, inv);
      float overA[16], overB[16], keepA[16], keepB[16];
      for (int i = 0; i < 16; ++i) {
        // multiplyHom writes its result over one of its operands, so both products work on copies,
        // and M and inv remain as references for the comparisons.
        overA[i] = keepA[i] = M[i];
        overB[i] = keepB[i] = inv[i];
      }
      Tools::multiplyHom(overA, keepB, 0);  // result over A, B kept
      expectIdentity(overA, 1e-5f);
      for (int i = 0; i < 16; ++i) EXPECT_EQ(keepB[i], inv[i]);
      Tools::multiplyHom(keepA, overB, 1);  // result over B, A kept
      expectIdentity(overB, 1e-5f);
      for (int i = 0; i < 16; ++i) EXPECT_EQ(keepA[i], M[i]);
      // In place as well.
      Tools::invertRigidHom(M, M);
      // Exact equality shows that inverting in place does not read entries it has already
      // overwritten.
      for (int i = 0; i < 16; ++i) EXPECT_EQ(M[i], inv[i]);
    }
  // A·B applies B first: a translation after a quarter turn about z.
  float T[16], R[16];
  const float translate[6] = {1, 0, 0, 0, 0, 0}, turn[6] = {0, 0, 0, 0, 0, kHalfPi};
  Tools::euler2homZYX(translate, T, 0);
  Tools::euler2homZYX(turn, R, 0);
  Tools::multiplyHom(T, R, 0);
  float p[3] = {1, 0, 0};
  Tools::transformPointByHom(p, T, 0);
  // The turn takes (1, 0, 0) to (0, 1, 0) and the translation then gives (1, 1, 0). The opposite
  // order would give (0, 2, 0).
  expectPoint(p, 1, 1, 0);
}

TEST(AffineMatrix, AgreesWithTheDirectConstructionAndItsExamples) {
  // Twelve parameters: translation, angles, scales, then the shears h1 to h3.
  const float sets[][12] = {
      {0, 0, 0, 0, 0, 0, 2, 3, 4, 0, 0, 0},
      {1, 2, 3, 0.3f, -0.5f, 1.2f, 1, 1, 1, 0, 0, 0},
      {-1, 0.5f, 4, 1.0f, 0.2f, -2.5f, 0.5f, 2, 1.5f, 0.3f, -0.7f, 1.25f},
      {0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 0, 0},
  };
  for (const auto& p : sets) {
    float direct[16], composed[16];
    Tools::affine2hom(p, direct);
    Tools::affineMatrix(p, composed);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(composed[i], direct[i], 1e-5f) << i;
  }
  // Scales only: the diagonal plus the translation column.
  const float scales[12] = {7, 8, 9, 0, 0, 0, 2, 3, 4, 0, 0, 0};
  float M[16];
  Tools::affine2hom(scales, M);
  const float expected[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 7, 8, 9, 1};
  // With zero angles the sines and cosines are exactly 0 and 1, so no tolerance is needed.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(M[i], expected[i]) << i;

  struct Case {
    const char* what;
    float params[12];
    float in[3], out[3];
  } cases[] = {
      {"identity", {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0}, {1, 2, 3}, {1, 2, 3}},
      {"translation only", {4, 5, 6, 0, 0, 0, 1, 1, 1, 0, 0, 0}, {1, 2, 3}, {5, 7, 9}},
      {"alpha = pi/2", {0, 0, 0, kHalfPi, 0, 0, 1, 1, 1, 0, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"shear h1 = 2", {0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 0, 0}, {0, 1, 0}, {2, 1, 0}},
      {"shear h3 and scale", {0, 0, 0, 0, 0, 0, 2, 1, 1, 0, 0, 3}, {1, 0, 1}, {2, 3, 1}},
  };
  // In the shear cases h1 adds a multiple of y to x, so (0, 1, 0) becomes (2, 1, 0). h3 adds a
  // multiple of z to y: (1, 0, 1) gets y = 3·1, and x is doubled by its scale.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    float A[16];
    Tools::affineMatrix(c.params, A);
    float q[3] = {c.in[0], c.in[1], c.in[2]};
    Tools::transformPointByHom(q, A, 0);
    expectPoint(q, c.out[0], c.out[1], c.out[2]);
  }
  float I[16];
  Tools::affineMatrix(cases[0].params, I);
  expectIdentity(I, 0.0f);
}

TEST(TransposeMatrix, TwiceGivesTheSourceAndWorksInPlace) {
  float src[16], t[16], back[16];
  // The values 1, 4, 7 up to 46 are all different, so a misplaced element cannot go unnoticed.
  for (int i = 0; i < 16; ++i) src[i] = float(i * 3 + 1);
  Tools::transposeMatrix(src, t);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(t[4 * j + i], src[4 * i + j]);
  Tools::transposeMatrix(t, back);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(back[i], src[i]);
  Tools::transposeMatrix(back, back);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(back[i], t[i]);
}

TEST(OldEntryPoints, EachPrintsItsWarningLineExactly) {
  const float params[6] = {1, 2, 3, 0.1f, 0.2f, 0.3f};
  // Shared by the lambdas through reference capture and changed by them. The order of the cases
  // matters for M: euler2hom fills it before hom2euler reads it.
  float p[3] = {1, 2, 3}, M[16] = {}, out[6] = {};
  struct Case {
    const char* expected;
    std::function<void()> call;
  } cases[] = {
      {"Warning: The bloody old Tools::rigidTransform method was called!\n",
       [&] { Tools::rigidTransform(p, params, 0); }},
      {"Warning: The bloody old Tools::euler2hom method was called!\n",
       [&] { Tools::euler2hom(params, M, 0); }},
      {"Warning: The bloody old Tools::hom2euler method was called!\n",
       [&] { Tools::hom2euler(M, out); }},
      {"", [&] {
         Tools::transformPoint(p, params, 0);
         Tools::transformPointXYZ(p, params, 1);
         Tools::euler2homXYZ(params, M, 0);
         Tools::euler2homZYX(params, M, 1);
         Tools::hom2eulerZYX(M, out);
         Tools::hom2eulerXYZ(M, out);
       }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(captureStdout(c.call), c.expected);
    // Calling twice must print the line twice, so a warning shown only once per run would fail
    // here.
    EXPECT_EQ(captureStdout([&] { c.call(); c.call(); }), std::string(c.expected) + c.expected);
  }
}

TEST(Matrix4f, ConstructionProductsAndTranspose) {
  // Order 3 is unknown: only the corner is set.
  const Matrix4f unknown(0.3f, 0.4f, 0.5f, 3);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(unknown[r][c], (r == 3 && c == 3) ? 1.0f : 0.0f);

  // The angle orders agree with the double-precision rotation to single precision.
  for (int order : {0, 1, 2}) {
    const Matrix4f m(0.3f, -0.8f, 1.9f, order);
    const Matrix3d d(0.3f, -0.8f, 1.9f, order);
    for (int r = 0; r < 3; ++r) {
      // Both matrices get the same float angles, so the difference is only single-precision
      // rounding.
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(m[r][c], d[r][c], 1e-6) << order;
      EXPECT_EQ(m[r][3], 0.0f);
      EXPECT_EQ(m[3][r], 0.0f);
    }
    EXPECT_EQ(m[3][3], 1.0f);
  }
  // An unknown order leaves a Matrix3f untouched.
  float nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  Matrix3f keep(nine);
  keep.setFromAngles(1, 1, 1, -1);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(keep.data()[i], nine[i]);

  // Rotation block and translation column; the product applies the right factor first.
  Matrix3f R;
  R.setFromAngles(0, 0, kHalfPi, 0);  // quarter turn about z
  const Matrix4f rt(R, Vector3f(1, 2, 3));
  Matrix4f shift;
  shift.setIdentity();
  // Indexing is [row][column], so the translation is in column 3.
  shift[0][3] = 10;
  const Matrix4f both = rt * shift;  // shift first, then rotate and translate
  // Column 3 of both is R·(10, 0, 0) + (1, 2, 3) = (1, 12, 3).
  EXPECT_NEAR(both[0][3], 1.0f, 1e-5f);
  // The shift (10, 0, 0) is turned to (0, 10, 0) before 2 is added to y. With the factors swapped,
  // the column would be (11, 2, 3).
  EXPECT_NEAR(both[1][3], 12.0f, 1e-5f);
  EXPECT_NEAR(both[2][3], 3.0f, 1e-5f);
  Matrix4f t(both);
  t.transpose();
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(t[c][r], both[r][c]);
  Matrix4f f;
  f.fill(2.5f);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(f.data()[i], 2.5f);
}
