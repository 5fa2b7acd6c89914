#pragma once
// Clip-space out-codes. Bit 0 left, 1 right, 2 bottom, 3 top, 4 near, 5 far; a point
// inside the (widened) frustum has code 0, and a point on a plane is inside.
#include "engine/math/Matrix4x4.h"
#include "engine/math/Vector.h"

class MatrixEx {
public:
    // projection * pos, summed in the order of the engine's matrix product (so the codes
    // agree with it bit for bit), but inline: the trees ask for millions of these.
    static engine::Vector4 Transform(const engine::Matrix4x4& m, const engine::Vector4& p)
    {
        const float* a = m.m.data();
        return {a[0] * p.x + a[4] * p.y + a[8] * p.z + a[12] * p.w, a[1] * p.x + a[5] * p.y + a[9] * p.z + a[13] * p.w,
                a[2] * p.x + a[6] * p.y + a[10] * p.z + a[14] * p.w,
                a[3] * p.x + a[7] * p.y + a[11] * p.z + a[15] * p.w};
    }

    // `pos` is a homogeneous point (callers pass w = 1); the code of projection * pos.
    static int ComputeOutCode(const engine::Vector4& pos, const engine::Matrix4x4& projection)
    {
        engine::Vector4 v = Transform(projection, pos);
        int code = 0;
        if (v.x < -v.w) code |= 1;
        if (v.x > v.w) code |= 2;
        if (v.y < -v.w) code |= 4;
        if (v.y > v.w) code |= 8;
        if (v.z < -v.w) code |= 16;
        if (v.z > v.w) code |= 32;
        return code;
    }

    // The same with the left, right, bottom and top planes moved outwards by margins in
    // normalised device units (leftex and downex 0 or negative, rightex and upex 0 or
    // positive). Near and far stay.
    static int ComputeOutCodeEx(const engine::Vector4& pos, const engine::Matrix4x4& projection, float leftex,
                                float rightex, float downex, float upex)
    {
        engine::Vector4 v = Transform(projection, pos);
        int code = 0;
        if (v.x < (leftex - 1.0f) * v.w) code |= 1;
        if (v.x > (rightex + 1.0f) * v.w) code |= 2;
        if (v.y < (downex - 1.0f) * v.w) code |= 4;
        if (v.y > (upex + 1.0f) * v.w) code |= 8;
        if (v.z < -v.w) code |= 16;
        if (v.z > v.w) code |= 32;
        return code;
    }
};
