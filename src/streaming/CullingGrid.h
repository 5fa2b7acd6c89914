#pragma once
// The out-codes of the grid of points that a tree cell's children share during a
// frustum traversal: three values per divided axis (minimum, centre, maximum), and for a
// full-height quadtree cell only the bottom and top in y. The cell's own eight corners
// come from its parent; the other points are asked of the detector the first time a
// child needs them, so children that are never visited cost nothing.
#include <cstdint>

#include "streaming/DetectorProbe.h"
#include "streaming/IDetector.h"
#include "streaming/TreeCullingCode.h"

namespace streaming {

// NY is 3 for a cell divided in y (octree), 2 for a full-height column; Probe is one of
// the detector probes.
template <int NY, class Probe = VirtualProbe>
class CullingGrid {
    static_assert(NY == 2 || NY == 3);

public:
    CullingGrid(Probe& probe, const TreeCullingCode& corners, const float (&x)[3], const float (&y)[NY],
                const float (&z)[3])
        : probe_(probe)
    {
        for (int i = 0; i < 3; ++i) xs_[i] = x[i], zs_[i] = z[i];
        for (int i = 0; i < NY; ++i) ys_[i] = y[i];
        for (int cx = 0; cx < 2; ++cx)
            for (int cy = 0; cy < 2; ++cy)
                for (int cz = 0; cz < 2; ++cz) {
                    int idx = Index(cx * 2, cy * (NY - 1), cz * 2);
                    codes_[idx] = corners[4 * cx + 2 * cy + cz];
                    known_ |= 1u << idx;
                }
    }

    // Every point at once, as the plain recursion does.
    void ComputeAll()
    {
        for (int gx = 0; gx < 3; ++gx)
            for (int gy = 0; gy < NY; ++gy)
                for (int gz = 0; gz < 3; ++gz) At(gx, gy, gz);
    }

    // The corner codes of the child on sides (xs, ys, zs); ys is always 0 for a column.
    TreeCullingCode Child(int xs, int ys, int zs)
    {
        TreeCullingCode c;
        c.leftbottomback = At(xs, ys, zs);
        c.leftbottomforward = At(xs, ys, zs + 1);
        c.lefttopback = At(xs, ys + 1, zs);
        c.lefttopforward = At(xs, ys + 1, zs + 1);
        c.rightbottomback = At(xs + 1, ys, zs);
        c.rightbottomforward = At(xs + 1, ys, zs + 1);
        c.righttopback = At(xs + 1, ys + 1, zs);
        c.righttopforward = At(xs + 1, ys + 1, zs + 1);
        return c;
    }

private:
    static constexpr int Index(int gx, int gy, int gz) { return (gx * NY + gy) * 3 + gz; }
    int At(int gx, int gy, int gz)
    {
        int idx = Index(gx, gy, gz);
        if (!(known_ & (1u << idx))) {
            codes_[idx] = probe_.Code(xs_[gx], ys_[gy], zs_[gz], true);
            known_ |= 1u << idx;
        }
        return codes_[idx];
    }

    Probe& probe_;
    float xs_[3], ys_[NY], zs_[3];
    int codes_[3 * NY * 3];
    std::uint32_t known_ = 0;
};

// The codes of the eight corners of the box [mn, mx], in the field order of
// TreeCullingCode.
template <class Probe>
TreeCullingCode ProbeCornerCodes(Probe& probe, const engine::Vector3& mn, const engine::Vector3& mx)
{
    TreeCullingCode c;
    c.leftbottomback = probe.Code(mn.x, mn.y, mn.z, true);
    c.leftbottomforward = probe.Code(mn.x, mn.y, mx.z, true);
    c.lefttopback = probe.Code(mn.x, mx.y, mn.z, true);
    c.lefttopforward = probe.Code(mn.x, mx.y, mx.z, true);
    c.rightbottomback = probe.Code(mx.x, mn.y, mn.z, true);
    c.rightbottomforward = probe.Code(mx.x, mn.y, mx.z, true);
    c.righttopback = probe.Code(mx.x, mx.y, mn.z, true);
    c.righttopforward = probe.Code(mx.x, mx.y, mx.z, true);
    return c;
}
inline TreeCullingCode CornerCodes(IDetector& detector, const engine::Vector3& mn, const engine::Vector3& mx)
{
    VirtualProbe probe(detector);
    return ProbeCornerCodes(probe, mn, mx);
}

}  // namespace streaming
