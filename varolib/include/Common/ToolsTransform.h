// Rotations from three Euler angles, rigid and affine transforms of points,
// and conversions between transform parameters and 4x4 homogeneous matrices.
//
// Six parameters: tx, ty, tz, alpha, beta, gamma (radians). Twelve
// parameters: the six, then the scale factors sx, sy, sz and the shear
// factors h1, h2, h3. A homogeneous matrix is sixteen values in OpenGL's
// column-major order (row r, column c at 4c + r), the translation in 12..14.
//
// The rotations: R_xyz = Rx(alpha)·Ry(beta)·Rz(gamma) and
// R_zyx = Rz(gamma)·Ry(beta)·Rx(alpha). The mode of a point transform says
// where the translation t acts: 0: R·p + t, 1: R·(p + t), anything else: R·p.
// The parameter-to-matrix conversions write t for mode 0 and R·t otherwise.
#ifndef VARO_COMMON_TOOLSTRANSFORM_H
#define VARO_COMMON_TOOLSTRANSFORM_H

namespace Tools {

// point (three floats, in place) by R_xyz with the mode.
void transformPointXYZ(float* point, const float* params, int mode);
// point by R_zyx with the mode.
void transformPoint(float* point, const float* params, int mode);
// Older entry point: point by the transpose of R_xyz; prints a warning line.
void rigidTransform(float* point, const float* params, int mode);
// point by the matrix; the translation counts for mode 0 only.
void transformPointByHom(float* point, const float* matrix, int mode);

// The homogeneous matrix of R_xyz (euler2homXYZ) or R_zyx (euler2homZYX).
void euler2homXYZ(const float* params, float* matrix, int mode);
void euler2homZYX(const float* params, float* matrix, int mode);
void euler2homZYX(const double* params, double* matrix, int mode);
// Older entry point: the matrix of the transpose of R_xyz; prints a warning line.
void euler2hom(const float* params, float* matrix, int mode);

// Six parameters back from a matrix: the inverse of euler2homZYX (mode 0,
// |beta| < pi/2).
void hom2eulerZYX(const float* matrix, float* params);
void hom2eulerZYX(const double* matrix, double* params);
// Translation from 12..14; alpha = atan2(-M[9], M[10]), beta = asin(-M[8]),
// gamma = atan2(-M[4], M[0]).
void hom2eulerXYZ(const float* matrix, float* params);
// Older entry point: the inverse of the rotation written by euler2hom;
// prints a warning line.
void hom2euler(const float* matrix, float* params);

// The matrix of p -> H·S·R_zyx·p + t from twelve parameters, H the unit
// upper-triangular shear with rows (1, h1, h2), (0, 1, h3), (0, 0, 1).
void affine2hom(const float* params, float* matrix);
// The same matrix composed from Matrix4f products.
void affineMatrix(const float* params, float* matrix);

// C = A·B in the column-major reading (B acts first), written over B when
// overB is not 0, else over A.
void multiplyHom(float* a, float* b, int overB);
// Inverse of a rotation plus translation (the 3x3 part is transposed). out
// may be the matrix itself.
void invertRigidHom(const float* matrix, float* out);
// Element 4i + j of source becomes element 4j + i of destination; the two
// may be the same array.
void transposeMatrix(const float* source, float* destination);

}  // namespace Tools

#endif
