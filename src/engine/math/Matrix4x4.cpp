/*
 * Builds transform and projection matrices, multiplies them with each other and with points, and
 * inverts them. The builders start from the identity or the all-zero default and set elements by
 * row and column, which hides the column-wise storage; SetColumn, SetRow and the inverse index the
 * flat array directly. Because vectors are columns, the right-hand factor of a product acts first.
 * The determinant and the inverse share one helper that computes their minors.
 */
#include "engine/math/Matrix4x4.h"

#include <cmath>

namespace engine {

Matrix4x4 Matrix4x4::identity()
{
    Matrix4x4 r;
    r(0, 0) = r(1, 1) = r(2, 2) = r(3, 3) = 1.0f;
    return r;
}

Matrix4x4 Matrix4x4::Translate(Vector3 t)
{
    Matrix4x4 r = identity();
    r(0, 3) = t.x;
    r(1, 3) = t.y;
    r(2, 3) = t.z;
    return r;
}

Matrix4x4 Matrix4x4::Rotate(Quaternion q)
{
    // The formulas below hold for unit length only; a zero quaternion normalises to the identity
    // and so gives no rotation.
    q = q.normalized();
    Matrix4x4 r = identity();
    float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    r(0, 0) = 1 - 2 * (yy + zz);
    r(0, 1) = 2 * (xy - wz);
    r(0, 2) = 2 * (xz + wy);
    r(1, 0) = 2 * (xy + wz);
    r(1, 1) = 1 - 2 * (xx + zz);
    r(1, 2) = 2 * (yz - wx);
    r(2, 0) = 2 * (xz - wy);
    r(2, 1) = 2 * (yz + wx);
    r(2, 2) = 1 - 2 * (xx + yy);
    return r;
}

Matrix4x4 Matrix4x4::Scale(Vector3 s)
{
    Matrix4x4 r = identity();
    r(0, 0) = s.x;
    r(1, 1) = s.y;
    r(2, 2) = s.z;
    return r;
}

Matrix4x4 Matrix4x4::TRS(Vector3 t, Quaternion q, Vector3 s)
{
    // Same result as Translate * Rotate * Scale without the two products: scaling a column of the
    // rotation scales that input axis before it is turned. Points are therefore scaled, then
    // rotated, then moved.
    Matrix4x4 r = Rotate(q);
    for (int row = 0; row < 3; ++row) {
        r(row, 0) *= s.x;
        r(row, 1) *= s.y;
        r(row, 2) *= s.z;
    }
    r(0, 3) = t.x;
    r(1, 3) = t.y;
    r(2, 3) = t.z;
    return r;
}

Matrix4x4 Matrix4x4::Perspective(float fov, float aspect, float n, float f)
{
    // Cotangent of half the vertical angle: 90 degrees gives 1.
    float c = 1.0f / std::tan(fov * MathUtil::Deg2Rad * 0.5f);
    Matrix4x4 r;
    r(0, 0) = c / aspect;
    r(1, 1) = c;
    // With n = 1 and f = 3 these two elements are -2 and -3. View z = -1 gives 2 - 3 = -1 over w =
    // 1, depth -1; z = -3 gives 6 - 3 = 3 over w = 3, depth 1. The planes must differ.
    r(2, 2) = -(f + n) / (f - n);
    r(2, 3) = -(2.0f * f * n) / (f - n);
    // Puts -z into the clip w, so the later division by w shrinks distant points.
    r(3, 2) = -1.0f;
    return r;
}

Matrix4x4 Matrix4x4::Ortho(float l, float rt, float b, float t, float n, float f)
{
    Matrix4x4 r = identity();
    // Each axis is scaled to a length of 2 and then shifted to centre on 0: for l = 0 and rt =
    // 800, x = 800 maps to 2 - 1 = 1. Opposite sides must differ. The last row stays (0, 0, 0, 1),
    // so w is unchanged.
    r(0, 0) = 2.0f / (rt - l);
    r(1, 1) = 2.0f / (t - b);
    r(2, 2) = -2.0f / (f - n);
    r(0, 3) = -(rt + l) / (rt - l);
    r(1, 3) = -(t + b) / (t - b);
    r(2, 3) = -(f + n) / (f - n);
    return r;
}

void Matrix4x4::SetColumn(int c, Vector4 v)
{
    // A column is four consecutive floats; a row, as in SetRow, takes every fourth one.
    for (int i = 0; i < 4; ++i) m[c * 4 + i] = v[i];
}

void Matrix4x4::SetRow(int r, Vector4 v)
{
    for (int i = 0; i < 4; ++i) m[i * 4 + r] = v[i];
}

Matrix4x4 Matrix4x4::operator*(const Matrix4x4& o) const
{
    // Collected in a separate matrix, so the operands stay intact while they are still being read,
    // even in a product of a matrix with itself.
    Matrix4x4 r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += (*this)(row, k) * o(k, col);
            r(row, col) = s;
        }
    return r;
}

Vector4 Matrix4x4::operator*(Vector4 v) const
{
    Vector4 r;
    for (int row = 0; row < 4; ++row)
        r[row] = (*this)(row, 0) * v.x + (*this)(row, 1) * v.y + (*this)(row, 2) * v.z + (*this)(row, 3) * v.w;
    return r;
}

Vector3 Matrix4x4::MultiplyPoint(Vector3 p) const
{
    Vector4 r = *this * Vector4(p, 1.0f);
    // A point whose w is 0 has no finite image; the factor 0 turns it into the origin instead of
    // dividing by zero.
    float w = r.w != 0.0f ? 1.0f / r.w : 0.0f;
    return {r.x * w, r.y * w, r.z * w};
}

Vector3 Matrix4x4::MultiplyPoint3x4(Vector3 p) const
{
    const Matrix4x4& a = *this;
    return {a(0, 0) * p.x + a(0, 1) * p.y + a(0, 2) * p.z + a(0, 3),
            a(1, 0) * p.x + a(1, 1) * p.y + a(1, 2) * p.z + a(1, 3),
            a(2, 0) * p.x + a(2, 1) * p.y + a(2, 2) * p.z + a(2, 3)};
}

// Leaves out the translation column, so directions turn and scale but do not move.
Vector3 Matrix4x4::MultiplyVector(Vector3 v) const
{
    const Matrix4x4& a = *this;
    return {a(0, 0) * v.x + a(0, 1) * v.y + a(0, 2) * v.z, a(1, 0) * v.x + a(1, 1) * v.y + a(1, 2) * v.z,
            a(2, 0) * v.x + a(2, 1) * v.y + a(2, 2) * v.z};
}

Matrix4x4 Matrix4x4::transpose() const
{
    Matrix4x4 r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) r(row, col) = (*this)(col, row);
    return r;
}

namespace {
// 2x2 minors of the first two and the last two columns; the determinant and the
// inverse are both built from them.
struct Minors {
    // The order matters: inverse() unpacks these fields by position, and swapping two would still
    // compile.
    float s0, s1, s2, s3, s4, s5, c0, c1, c2, c3, c4, c5;
    explicit Minors(const std::array<float, 16>& a)
        : s0(a[0] * a[5] - a[4] * a[1]),
          s1(a[0] * a[6] - a[4] * a[2]),
          s2(a[0] * a[7] - a[4] * a[3]),
          s3(a[1] * a[6] - a[5] * a[2]),
          s4(a[1] * a[7] - a[5] * a[3]),
          s5(a[2] * a[7] - a[6] * a[3]),
          c0(a[8] * a[13] - a[12] * a[9]),
          c1(a[8] * a[14] - a[12] * a[10]),
          c2(a[8] * a[15] - a[12] * a[11]),
          c3(a[9] * a[14] - a[13] * a[10]),
          c4(a[9] * a[15] - a[13] * a[11]),
          c5(a[10] * a[15] - a[14] * a[11])
    {
    }
    float determinant() const { return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0; }
};
}  // namespace

float Matrix4x4::determinant() const { return Minors(m).determinant(); }

Matrix4x4 Matrix4x4::inverse() const
{
    const auto& a = m;
    const Minors n(a);
    const auto [s0, s1, s2, s3, s4, s5, c0, c1, c2, c3, c4, c5] = n;
    float det = n.determinant();
    // Singular or nearly singular matrices yield the zero matrix, which callers can test for. The
    // limit is absolute, so a uniform scale of 1e-7, with determinant 1e-21, is also treated as
    // singular.
    if (std::fabs(det) < 1e-20f) return zero();
    float inv = 1.0f / det;
    // The cofactor expansion works on the flat array, so it holds for either storage
    // order: the inverse of the transpose is the transpose of the inverse.
    Matrix4x4 r;
    auto& b = r.m;
    // Within each group of four, the first two entries use the c minors and the last two the s
    // minors. For a scale of (2, 4, 5), c5 is 5 and the determinant 40, so b[0] is 4 * 5 / 40 =
    // 0.5.
    b[0] = (a[5] * c5 - a[6] * c4 + a[7] * c3) * inv;
    b[1] = (-a[1] * c5 + a[2] * c4 - a[3] * c3) * inv;
    b[2] = (a[13] * s5 - a[14] * s4 + a[15] * s3) * inv;
    b[3] = (-a[9] * s5 + a[10] * s4 - a[11] * s3) * inv;
    b[4] = (-a[4] * c5 + a[6] * c2 - a[7] * c1) * inv;
    b[5] = (a[0] * c5 - a[2] * c2 + a[3] * c1) * inv;
    b[6] = (-a[12] * s5 + a[14] * s2 - a[15] * s1) * inv;
    b[7] = (a[8] * s5 - a[10] * s2 + a[11] * s1) * inv;
    b[8] = (a[4] * c4 - a[5] * c2 + a[7] * c0) * inv;
    b[9] = (-a[0] * c4 + a[1] * c2 - a[3] * c0) * inv;
    b[10] = (a[12] * s4 - a[13] * s2 + a[15] * s0) * inv;
    b[11] = (-a[8] * s4 + a[9] * s2 - a[11] * s0) * inv;
    b[12] = (-a[4] * c3 + a[5] * c1 - a[6] * c0) * inv;
    b[13] = (a[0] * c3 - a[1] * c1 + a[2] * c0) * inv;
    b[14] = (-a[12] * s3 + a[13] * s1 - a[14] * s0) * inv;
    b[15] = (a[8] * s3 - a[9] * s1 + a[10] * s0) * inv;
    return r;
}

bool Matrix4x4::operator==(const Matrix4x4& o) const
{
    // The tolerance is absolute per element, so it is loose for matrices of very small values.
    for (int i = 0; i < 16; ++i)
        if (std::fabs(m[i] - o.m[i]) > 1e-5f) return false;
    return true;
}

}  // namespace engine
