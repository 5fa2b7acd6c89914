#pragma once
// How a tree traversal asks its detector: which children of a cell it can meet (Code)
// and whether an element's box is detected (Detects).
//
// The answers of the four detector components are pure functions of their state (the
// detection box, or the camera's culling matrix and the margins), and that state does not
// change while a tree runs (see ISeparateTree::Trigger). A probe for one of them reads
// the state once and evaluates the same float expressions inline, so every answer is the
// one the detector would give, without two virtual calls, a transform and a camera lookup
// per element. Any other detector, including classes derived from the four, is asked
// through its virtual operations.
//
// The pure probes also tell which of their six tests (the faces of the detection box, the
// planes of the frustum) no box that reaches a given cell can fail (Covers): a cell that
// none can fail is reported whole, untested; in one that some cannot, the element tests
// skip those.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <typeinfo>

#include "engine/math/Bounds.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Vector.h"
#include "streaming/CellList.h"
#include "streaming/IDetector.h"
#include "streaming/ISeparateTree.h"
#include "streaming/MatrixEx.h"
#include "streaming/SceneCameraDetector.h"
#include "streaming/SceneTransformDetector.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The box tests are a few dozen vector operations each; a call around each would cost
// as much again.
#define STREAMING_INLINE __attribute__((always_inline))

namespace streaming {

// The six tests of a probe as bits: for a box, its faces at minimum x, maximum x,
// minimum y, maximum y, minimum z, maximum z; for a frustum, the planes in out-code order.
constexpr int kAllTests = 0x3F;

// Asks the detector itself.
class VirtualProbe {
public:
    // Whether the answers depend on nothing but state read in Prepare, so that a cell's
    // boxes may be tested before any of its elements is reported, and Covers exists.
    static constexpr bool kPure = false;

    explicit VirtualProbe(IDetector& detector) : detector_(detector) {}
    // Probes that read the detector's state do it here, at the point where the
    // traversal first asks the detector, so a traversal that asks nothing reads nothing.
    void Prepare() {}
    // How far from the origin the coordinates of the boxes asked about may lie (see
    // Reach); the pure probes bound rounding errors with it. Infinite unless told.
    void SetReach(float) {}
    bool Detects(const engine::Bounds& box) { return detector_.IsDetected(box); }
    int Code(float x, float y, float z, bool ignoreY) { return detector_.GetDetectedCode(x, y, z, ignoreY); }
    IDetector& Detector() const { return detector_; }

private:
    IDetector& detector_;
};

// SceneTransformDetector and SceneTransformExDetector: the detection box.
class BoxProbe {
public:
    static constexpr bool kPure = true;

    explicit BoxProbe(SceneTransformDetector& detector) : detector_(detector) {}
    STREAMING_INLINE void Prepare()
    {
        if (!ready_) ReadDetector();
    }
    // The box comparisons are exact: no rounding to bound.
    void SetReach(float) {}
    // Inclusive intersection, as Bounds::Intersects.
    STREAMING_INLINE bool Detects(const engine::Bounds& box) const
    {
        const engine::Vector3 a = box.min(), b = box.max();
        return a.x <= mx_.x && b.x >= mn_.x && a.y <= mx_.y && b.y >= mn_.y && a.z <= mx_.z && b.z >= mn_.z;
    }
    // The lanes of a block whose boxes are detected, comparing only along the axes
    // with a face in `tests`; lanes outside `live` may come out either way.
    template <class Block>
    STREAMING_INLINE std::uint32_t Select(const Block& b, std::uint32_t live, int tests) const
    {
#if defined(__SSE2__)
        static_assert(Block::kLanes == 8);
        const __m128 all = _mm_castsi128_ps(_mm_set1_epi32(-1));
        __m128 m0 = all, m1 = all;
        // Inclusive overlap along one axis: min <= the detection box's max and max >= its
        // min, for both halves of the block.
        auto axis = [&](const float* c, const float* e, int a) STREAMING_INLINE {
            const __m128 c0 = _mm_load_ps(c), e0 = _mm_load_ps(e), c1 = _mm_load_ps(c + 4), e1 = _mm_load_ps(e + 4);
            m0 = _mm_and_ps(
                m0, _mm_and_ps(_mm_cmple_ps(_mm_sub_ps(c0, e0), high_[a]), _mm_cmpge_ps(_mm_add_ps(c0, e0), low_[a])));
            m1 = _mm_and_ps(
                m1, _mm_and_ps(_mm_cmple_ps(_mm_sub_ps(c1, e1), high_[a]), _mm_cmpge_ps(_mm_add_ps(c1, e1), low_[a])));
        };
        if (tests & 3) axis(b.cx, b.ex, 0);
        if (tests & 12) axis(b.cy, b.ey, 1);
        if (tests & 48) axis(b.cz, b.ez, 2);
        return static_cast<std::uint32_t>(_mm_movemask_ps(m0) | (_mm_movemask_ps(m1) << 4));
#else
        std::uint32_t mask = 0;
        for (int lane = 0; lane < Block::kLanes; ++lane)
            if (((live >> lane) & 1u) && Detects(b.Box(lane))) mask |= 1u << lane;
        return mask;
#endif
    }
    // The corners of the detection box that Code and the tests compare with.
    const engine::Vector3& BoxMin() const { return mn_; }
    const engine::Vector3& BoxMax() const { return mx_; }
    // The child mask of SceneTransformDetector::GetDetectedCode.
    STREAMING_INLINE int Code(float x, float y, float z, bool ignoreY) const
    {
        const bool lx = x >= mn_.x, ux = x <= mx_.x;
        const bool lz = z >= mn_.z, uz = z <= mx_.z;
        if (ignoreY) return (lx && lz ? 1 : 0) | (lx && uz ? 2 : 0) | (ux && lz ? 4 : 0) | (ux && uz ? 8 : 0);
        const bool ly = y >= mn_.y, uy = y <= mx_.y;
        return (lx && ly && lz ? 1 : 0) | (lx && ly && uz ? 2 : 0) | (lx && uy && lz ? 4 : 0) |
               (lx && uy && uz ? 8 : 0) | (ux && ly && lz ? 16 : 0) | (ux && ly && uz ? 32 : 0) |
               (ux && uy && lz ? 64 : 0) | (ux && uy && uz ? 128 : 0);
    }
    // Whether no box within [lo, hi] meets the detection box.
    STREAMING_INLINE bool Misses(const engine::Vector3& lo, const engine::Vector3& hi) const
    {
        return !(lo.x <= mx_.x && hi.x >= mn_.x && lo.y <= mx_.y && hi.y >= mn_.y && lo.z <= mx_.z && hi.z >= mn_.z);
    }
    // The faces of the detection box beyond the box [lo, hi]: a box that meets [lo, hi]
    // (inclusively) passes their tests.
    STREAMING_INLINE int Covers(const engine::Vector3& lo, const engine::Vector3& hi) const
    {
#if defined(__SSE2__)
        // The three comparisons of each side at once; their bits 0, 1, 2 go to 0, 2, 4.
        static constexpr std::uint8_t kSpread[8] = {0, 1, 4, 5, 16, 17, 20, 21};
        const int low = _mm_movemask_ps(_mm_cmple_ps(min_, _mm_setr_ps(lo.x, lo.y, lo.z, 0))) & 7;
        const int high = _mm_movemask_ps(_mm_cmpge_ps(max_, _mm_setr_ps(hi.x, hi.y, hi.z, 0))) & 7;
        return kSpread[low] | kSpread[high] << 1;
#else
        return CoversAlong(0, lo.x, hi.x) | CoversAlong(1, lo.y, hi.y) | CoversAlong(2, lo.z, hi.z);
#endif
    }
    // The same for the faces along one axis (0 to 2) and the box's [lo, hi] on it.
    STREAMING_INLINE int CoversAlong(int axis, float lo, float hi) const
    {
        return ((mn_[axis] <= lo ? 1 : 0) | (mx_[axis] >= hi ? 2 : 0)) << (2 * axis);
    }

private:
    void ReadDetector()
    {
        // The detector rebuilds its box before every answer; so does this, once.
        const engine::Bounds& b = detector_.RefreshedBounds();
        mn_ = b.min();
        mx_ = b.max();
#if defined(__SSE2__)
        min_ = _mm_setr_ps(mn_.x, mn_.y, mn_.z, 0);
        max_ = _mm_setr_ps(mx_.x, mx_.y, mx_.z, 0);
        for (int a = 0; a < 3; ++a) {
            low_[a] = _mm_set1_ps(mn_[a]);
            high_[a] = _mm_set1_ps(mx_[a]);
        }
#endif
        ready_ = true;
    }

    SceneTransformDetector& detector_;
    engine::Vector3 mn_, mx_;
#if defined(__SSE2__)
    __m128 low_[3], high_[3];  // mn_ and mx_ per axis in every lane
    __m128 min_, max_;         // mn_ and mx_, x to z
#endif
    bool ready_ = false;
};

// SceneCameraDetector (Ex false) and SceneCameraExDetector (Ex true): the culling
// matrix and the margins.
template <bool Ex>
class CameraProbe {
public:
    static constexpr bool kPure = true;

    explicit CameraProbe(SceneCameraDetector& detector) : detector_(detector) {}
    void SetReach(float reach) { reach_ = reach; }
    STREAMING_INLINE void Prepare()
    {
        if (!ready_) ReadDetector();
    }
    STREAMING_INLINE int Code(float x, float y, float z, bool) const
    {
        if (!hasCamera_) return 0;
        const engine::Vector4 p(x, y, z, 1.0f);
        if constexpr (Ex)
            return MatrixEx::ComputeOutCodeEx(p, matrix_, leftex_, rightex_, downex_, upex_);
        else
            return MatrixEx::ComputeOutCode(p, matrix_);
    }
    // The planes that no box reaching the box [lo, hi] has all its corners beyond, and
    // that no point of [lo, hi] is beyond. A box whose corners all lie inside a plane may
    // still touch it, where rounding decides; so a plane counts only with a margin beyond
    // every rounding error that the codes and tests of points with coordinates up to
    // the reach (SetReach) in magnitude can make, and the answer never differs from the
    // tests'.
    //
    // Plane k is the set D_k(p) = 0 of an affine function that is negative outside; a
    // point's code has bit k when the float evaluation of its clip coordinates puts it
    // outside. That evaluation is off from the exact D_k by at most a few units in the
    // last place of S_k = sum of |coefficient| * |coordinate|, and the cell corners the
    // trees pass down are off from the cells' exact borders by a few dozen units in the
    // last place of the coordinates. With the least exact value of D_k over [lo, hi]
    // above 128 ulp of S_k, no box reaching [lo, hi] has all its corners evaluated
    // outside plane k, and no point of [lo, hi] either.
    int Covers(const engine::Vector3& lo, const engine::Vector3& hi) const
    {
        if (!hasCamera_) return 0;
        int planes = 0;
        for (int k = 0; k < 6; ++k) {
            const float* q = plane_[k];
            const float least = std::min(q[0] * lo.x, q[0] * hi.x) + std::min(q[1] * lo.y, q[1] * hi.y) +
                                std::min(q[2] * lo.z, q[2] * hi.z) + q[3];
            if (least > cellMargin_[k]) planes |= 1 << k;  // NaN and an infinite reach never count
        }
        return planes;
    }
    // Whether every box within [lo, hi] has all its corners beyond one plane, with the
    // margin of Covers.
    bool Misses(const engine::Vector3& lo, const engine::Vector3& hi) const
    {
        if (!hasCamera_) return true;
        for (int k = 0; k < 6; ++k) {
            const float* q = plane_[k];
            const float most = std::max(q[0] * lo.x, q[0] * hi.x) + std::max(q[1] * lo.y, q[1] * hi.y) +
                               std::max(q[2] * lo.z, q[2] * hi.z) + q[3];
            if (most < -cellMargin_[k]) return true;  // NaN and an infinite reach never count
        }
        return false;
    }
    // BoundsEx::IsBoundsInCamera(Ex): not all eight corners beyond one plane. Only the
    // planes in `tests` are looked at.
    bool Detects(const engine::Bounds& box, int tests = kAllTests) const
    {
        if (!hasCamera_) return false;
        const engine::Vector3 c = box.center, s = box.size();
        const float hx = s.x * 0.5f, hy = s.y * 0.5f, hz = s.z * 0.5f;
        const float x0 = c.x + hx, x1 = c.x - hx, y0 = c.y + hy, y1 = c.y - hy, z0 = c.z + hz, z1 = c.z - hz;
#if defined(__SSE2__)
        // Four corners per register (x +, -, +, - and y +, +, -, -), once for each z; the
        // sums run in MatrixEx::Transform's order, so every lane is bit for bit the
        // scalar product.
        const float* a = matrix_.m.data();
        const __m128 X = _mm_setr_ps(x0, x1, x0, x1), Y = _mm_setr_ps(y0, y0, y1, y1);
        auto row = [&](int r, __m128& v0, __m128& v1) {
            const __m128 xy = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(a[r]), X), _mm_mul_ps(_mm_set1_ps(a[4 + r]), Y));
            const __m128 w = _mm_set1_ps(a[12 + r]);
            v0 = _mm_add_ps(_mm_add_ps(xy, _mm_set1_ps(a[8 + r] * z0)), w);
            v1 = _mm_add_ps(_mm_add_ps(xy, _mm_set1_ps(a[8 + r] * z1)), w);
        };
        // Whether all eight corners pass the comparison.
        auto all = [](__m128 m0, __m128 m1) { return _mm_movemask_ps(_mm_and_ps(m0, m1)) == 0xF; };
        const __m128 sign = _mm_set1_ps(-0.0f);
        __m128 w0, w1;
        row(3, w0, w1);
        const __m128 negW0 = _mm_xor_ps(w0, sign), negW1 = _mm_xor_ps(w1, sign);
        // The widened planes compare with (margin -/+ 1) * w, the plain ones with -w and w.
        auto scaled = [&](float k, __m128 w, __m128 plain) { return Ex ? _mm_mul_ps(_mm_set1_ps(k), w) : plain; };
        bool culled = false;
        if (tests & 3) {
            __m128 v0, v1;
            row(0, v0, v1);
            if (tests & 1)
                culled |= all(_mm_cmplt_ps(v0, scaled(leftex_ - 1.0f, w0, negW0)),
                              _mm_cmplt_ps(v1, scaled(leftex_ - 1.0f, w1, negW1)));
            if (tests & 2)
                culled |= all(_mm_cmpgt_ps(v0, scaled(rightex_ + 1.0f, w0, w0)),
                              _mm_cmpgt_ps(v1, scaled(rightex_ + 1.0f, w1, w1)));
        }
        if (tests & 12) {
            __m128 v0, v1;
            row(1, v0, v1);
            if (tests & 4)
                culled |= all(_mm_cmplt_ps(v0, scaled(downex_ - 1.0f, w0, negW0)),
                              _mm_cmplt_ps(v1, scaled(downex_ - 1.0f, w1, negW1)));
            if (tests & 8)
                culled |=
                    all(_mm_cmpgt_ps(v0, scaled(upex_ + 1.0f, w0, w0)), _mm_cmpgt_ps(v1, scaled(upex_ + 1.0f, w1, w1)));
        }
        if (tests & 48) {
            __m128 v0, v1;
            row(2, v0, v1);
            if (tests & 16) culled |= all(_mm_cmplt_ps(v0, negW0), _mm_cmplt_ps(v1, negW1));
            if (tests & 32) culled |= all(_mm_cmpgt_ps(v0, w0), _mm_cmpgt_ps(v1, w1));
        }
        return !culled;
#else
        int codes = ~0;
        for (float z : {z0, z1})
            for (float y : {y0, y1})
                for (float x : {x0, x1}) codes &= Code(x, y, z, true);
        return (codes & tests) == 0;
#endif
    }
    // The lanes of `live` in a block whose boxes are detected, looking at the planes in
    // `tests`.
    // Per box and plane, the value of D_k (see Covers) at the box's most inside corner is
    // bounded from the centre and the extents; with that bound beyond the margin on
    // either side, the plane's verdict on the eight corners is certain, and only a box
    // whose most inside corner lies within the margin of a plane gets the exact test of
    // its eight corners (Detects).
    template <class Block>
    std::uint32_t Select(const Block& b, std::uint32_t live, int tests) const
    {
        if (!hasCamera_) return 0;
        std::uint32_t culled = 0, unsure = 0;
#if defined(__SSE2__)
        const __m128 half = _mm_set1_ps(0.5f), two = _mm_set1_ps(2.0f), sign = _mm_set1_ps(-0.0f);
        for (int h = 0; h < Block::kLanes; h += 4) {
            if (!((live >> h) & 0xFu)) continue;
            const __m128 cx = _mm_load_ps(b.cx + h), cy = _mm_load_ps(b.cy + h), cz = _mm_load_ps(b.cz + h);
            // The corners lie at centre +/- (extents * 2) * 0.5.
            auto reach = [&](const float* e) STREAMING_INLINE {
                return _mm_andnot_ps(sign, _mm_mul_ps(_mm_mul_ps(_mm_load_ps(e + h), two), half));
            };
            const __m128 hx = reach(b.ex), hy = reach(b.ey), hz = reach(b.ez);
            __m128 out = _mm_setzero_ps(), doubt = _mm_setzero_ps();
#pragma GCC unroll 6
            for (int k = 0; k < 6; ++k) {
                if (!(tests & (1 << k))) continue;
                const __m128* q = planeVectors_[k];
                const __m128 centre = _mm_add_ps(
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(q[0], cx), _mm_mul_ps(q[1], cy)), _mm_mul_ps(q[2], cz)), q[3]);
                const __m128 spread =
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(q[4], hx), _mm_mul_ps(q[5], hy)), _mm_mul_ps(q[6], hz));
                const __m128 most = _mm_add_ps(centre, spread);
                const __m128 beyond = _mm_cmplt_ps(most, q[8]), within = _mm_cmpgt_ps(most, q[7]);
                out = _mm_or_ps(out, beyond);
                doubt =
                    _mm_or_ps(doubt, _mm_andnot_ps(_mm_or_ps(beyond, within), _mm_castsi128_ps(_mm_set1_epi32(-1))));
            }
            culled |= static_cast<std::uint32_t>(_mm_movemask_ps(out)) << h;
            unsure |= static_cast<std::uint32_t>(_mm_movemask_ps(doubt)) << h;
        }
#else
        for (std::uint32_t lanes = live; lanes; lanes &= lanes - 1) {
            const int lane = __builtin_ctz(lanes);
            const float c[3] = {b.cx[lane], b.cy[lane], b.cz[lane]};
            const float e[3] = {b.ex[lane], b.ey[lane], b.ez[lane]};
            for (int k = 0; k < 6; ++k) {
                if (!(tests & (1 << k))) continue;
                float most = plane_[k][3], spread = 0;
                for (int i = 0; i < 3; ++i) {
                    most += plane_[k][i] * c[i];
                    spread += size_[k][i] * std::fabs(e[i] * 2.0f * 0.5f);
                }
                most += spread;
                if (most < -boxMargin_[k])
                    culled |= 1u << lane;
                else if (!(most > boxMargin_[k]))
                    unsure |= 1u << lane;
            }
        }
#endif
        std::uint32_t mask = live & ~culled;
        std::uint32_t doubtful = mask & unsure;
        mask &= ~unsure;
        for (; doubtful; doubtful &= doubtful - 1) {
            const int lane = __builtin_ctz(doubtful);
            if (Detects(b.Box(lane), tests)) mask |= 1u << lane;
        }
        return mask;
    }

private:
    void ReadDetector()
    {
        ready_ = true;
        const auto& camera = detector_.camera();
        hasCamera_ = static_cast<bool>(camera);
        if (!hasCamera_) return;
        matrix_ = camera->cullingMatrix();
        if constexpr (Ex) {
            auto& ex = static_cast<SceneCameraExDetector&>(detector_);
            leftex_ = ex.LeftEx();
            rightex_ = ex.RightEx();
            downex_ = ex.DownEx();
            upex_ = ex.UpEx();
        }
        PreparePlanes();
#if defined(__SSE2__)
        for (int k = 0; k < 6; ++k) {
            __m128* q = planeVectors_[k];
            for (int i = 0; i < 4; ++i) q[i] = _mm_set1_ps(plane_[k][i]);
            for (int i = 0; i < 3; ++i) q[4 + i] = _mm_set1_ps(size_[k][i]);
            q[7] = _mm_set1_ps(boxMargin_[k]);
            q[8] = _mm_set1_ps(-boxMargin_[k]);
        }
#endif
    }
    // Margins in units of 2^-24 of S_k. A cell's margin also covers the distance between
    // its corners and its elements' true borders (Covers); a box's covers only the
    // rounding of its own corners' codes and of the bound from centre and extents, some
    // 18 units, twice over.
    static constexpr float kCellUlps = 128.0f / 16777216.0f;
    static constexpr float kBoxUlps = 32.0f / 16777216.0f;

    // D_k = s * (row r of the matrix) + t * (row 3): inside where D_k >= 0. The codes
    // test x < (leftex - 1) w, x > (rightex + 1) w, the same in y, and z < -w, z > w.
    void PreparePlanes()
    {
        const float* a = matrix_.m.data();
        const float lo = Ex ? leftex_ - 1.0f : -1.0f, hi = Ex ? rightex_ + 1.0f : 1.0f;
        const float down = Ex ? downex_ - 1.0f : -1.0f, up = Ex ? upex_ + 1.0f : 1.0f;
        const struct {
            int row;
            float s, t;
        } planes[6] = {{0, 1, -lo}, {0, -1, hi}, {1, 1, -down}, {1, -1, up}, {2, 1, 1}, {2, -1, 1}};
        for (int k = 0; k < 6; ++k) {
            const auto& p = planes[k];
            float spread = 0;
            for (int col = 0; col < 4; ++col) {
                const float primary = a[4 * col + p.row], w = a[4 * col + 3];
                plane_[k][col] = p.s * primary + p.t * w;
                const float size = std::fabs(primary) + std::fabs(p.t) * std::fabs(w);
                if (col < 3)
                    spread += size;
                else
                    offset_[k] = size;
            }
            const float sk = spread * reach_ + offset_[k];
            cellMargin_[k] = kCellUlps * sk;
            boxMargin_[k] = kBoxUlps * sk;
            for (int col = 0; col < 3; ++col) size_[k][col] = std::fabs(plane_[k][col]);
        }
    }

    SceneCameraDetector& detector_;
    engine::Matrix4x4 matrix_;
    float leftex_ = 0, rightex_ = 0, downex_ = 0, upex_ = 0;
    float plane_[6][4] = {};  // D_k's coefficients of x, y, z and 1
    float size_[6][3] = {};   // their magnitudes
    float offset_[6] = {};
    float cellMargin_[6] = {}, boxMargin_[6] = {};  // in D_k units, at the reach
    float reach_ = INFINITY;
#if defined(__SSE2__)
    // Per plane in every lane: plane_ (4), size_ (3), the margin and its negative.
    __m128 planeVectors_[6][9];
#endif
    bool hasCamera_ = false;
    bool ready_ = false;
};

// How far from the origin any coordinate of the boxes a tree holds may lie; what
// CameraProbe::Covers needs to bound rounding errors. Infinite (which turns the bound
// off) once a box with a non-finite coordinate comes in.
class Reach {
public:
    float Value() const { return value_; }
    void Include(const engine::Bounds& b)
    {
        // The corners as the camera test forms them, and as min() and max() do.
        const engine::Vector3 c = b.center, e = b.extents, s = b.size();
        const float parts[3][3] = {{c.x, e.x, s.x * 0.5f}, {c.y, e.y, s.y * 0.5f}, {c.z, e.z, s.z * 0.5f}};
        for (const auto& p : parts) {
            const float far = std::fabs(p[0]) + std::max(std::fabs(p[1]), std::fabs(p[2]));
            if (!(far <= value_)) value_ = std::isnan(far) ? INFINITY : far;
        }
    }

private:
    float value_ = 0;
};

// Calls handle(element) for the elements of `list` that the probe detects, from the
// front of the list. `known`: the tests (kAllTests bits) that no element stored by its
// box can fail (see Covers); with all six known, nothing is tested. `byExtents`: whether
// the list's extents are worth asking about first, as they are where the list's boxes
// lie along planes of the cell (pointer-tree nodes); a linear tree's leaf holds the
// boxes that reach into the cell, whose extents tell no more than the cell.
template <class Probe, class T, class Handle>
void ReportDetected(Probe& probe, const CellList<T>& list, Handle& handle, int known = 0, bool byExtents = false)
{
    if (list.EntryCount() == 0) return;
    if constexpr (Probe::kPure) {
        // An entry whose box was changed by a later add need not reach the cell; the
        // list's extent holds every box, the changed ones too.
        int tests = list.HasStrays() ? kAllTests : ~known & kAllTests;
        probe.Prepare();
        if (tests && byExtents) {
            if (!list.AnyPart([&](const Extent& part) { return !probe.Misses(part.lo, part.hi); })) return;
            const Extent& extent = list.Bounds();
            tests &= ~probe.Covers(extent.lo, extent.hi);
        }
        list.ForEachSelected([&](const typename CellList<T>::Block& b,
                                 std::uint32_t live) { return tests ? probe.Select(b, live, tests) : ~0u; },
                             [&](T* e) { handle(e); });
    } else {
        list.ForEachEntry([&](T* e, const engine::Bounds& box) {
            if (!probe.Detects(box)) return false;
            handle(e);
            return true;
        });
    }
}

// Calls fn(probe) with the probe that fits the detector's class.
template <class Fn>
decltype(auto) WithProbe(IDetector& detector, Fn&& fn)
{
    const std::type_info& type = typeid(detector);
    if (type == typeid(SceneTransformDetector) || type == typeid(SceneTransformExDetector)) {
        BoxProbe probe(static_cast<SceneTransformDetector&>(detector));
        return fn(probe);
    }
    if (type == typeid(SceneCameraDetector)) {
        CameraProbe<false> probe(static_cast<SceneCameraDetector&>(detector));
        return fn(probe);
    }
    if (type == typeid(SceneCameraExDetector)) {
        CameraProbe<true> probe(static_cast<SceneCameraDetector&>(detector));
        return fn(probe);
    }
    VirtualProbe probe(detector);
    return fn(probe);
}

}  // namespace streaming
