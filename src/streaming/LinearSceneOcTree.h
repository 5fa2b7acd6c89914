#pragma once
// The linear octree: x, y and z are divided. Centres and sizes of cells travel as
// (x, y, z) triples.
#include <cstdint>

#include "streaming/CullingGrid.h"
#include "streaming/LinearSceneTree.h"

template <SceneTreeElement T>
class LinearSceneOcTree : public LinearSceneTree<T> {
    using Base = LinearSceneTree<T>;

public:
    // Depths above 10 would overflow the 32-bit codes and are treated as 10.
    LinearSceneOcTree(engine::Vector3 center, engine::Vector3 size, int maxDepth) : Base(center, size, maxDepth, 10, 3)
    {
        m_DeltaX = size.x / this->m_Cols;
        m_DeltaY = size.y / this->m_Cols;
        m_DeltaZ = size.z / this->m_Cols;
        this->CheckAxis(0, m_DeltaX);
        this->CheckAxis(1, m_DeltaY);
        this->CheckAxis(2, m_DeltaZ);
    }

    // The low 10 bits of n spread to every third bit.
    static constexpr std::uint32_t Part1By2(std::uint32_t n)
    {
        n = (n ^ (n << 16)) & 0xFF0000FFu;
        n = (n | (n << 8)) & 0x0300F00Fu;
        n = (n | (n << 4)) & 0x030C30C3u;
        n = (n | (n << 2)) & 0x09249249u;
        return n;
    }
    // x in bits 0, 3, 6 ..., y in bits 1, 4, 7 ..., z in bits 2, 5, 8 ...
    static constexpr std::uint32_t Morton3(std::uint32_t x, std::uint32_t y, std::uint32_t z)
    {
        return Part1By2(x) + (Part1By2(y) << 1) + (Part1By2(z) << 2);
    }
    std::uint32_t Morton3FromWorldPos(float x, float y, float z) const
    {
        const engine::Vector3 mn = this->m_Bounds.min();
        return Morton3(static_cast<std::uint32_t>(Base::FloorToInt((x - mn.x) / m_DeltaX)),
                       static_cast<std::uint32_t>(Base::FloorToInt((y - mn.y) / m_DeltaY)),
                       static_cast<std::uint32_t>(Base::FloorToInt((z - mn.z) / m_DeltaZ)));
    }

    engine::Vector3 Delta() const { return {m_DeltaX, m_DeltaY, m_DeltaZ}; }

    void Add(T* item) override
    {
        if (!item) return;
        const engine::Bounds box = item->Bounds();
        if (!this->m_Bounds.Intersects(box)) return;
        this->RefreshBoxes(item, box);
        if (this->m_MaxDepth == 0) {
            item->SetLinkedListNode(0, this->LeafAt(0).Insert(item, box));
            return;
        }
        InsertToNode(item, box, box.min(), box.max(), 0, this->m_Bounds.center, this->m_Bounds.size(), 0);
    }

    void Trigger(IDetector& detector, const TriggerHandle<T>& handle) override
    {
        if (handle) TriggerInline(detector, handle);
    }
    // Trigger with any callable as the handle: a caller that knows the tree's class has
    // the handle inlined into the traversal instead of called per report.
    template <class Handle>
    void TriggerInline(IDetector& detector, Handle&& handle)
    {
        if (IsEmptyHandle(handle)) return;
        const bool camera = detector.UseCameraCulling();
        this->Dispatch(detector, [&](auto& probe, auto mode) {
            constexpr Walk M = decltype(mode)::value;
            const engine::Vector3 c = this->m_Bounds.center, s = this->m_Bounds.size();
            if (camera) {
                if (M == Walk::Skip && this->m_Nodes.empty()) return;
                probe.Prepare();
                TreeCullingCode code = streaming::ProbeCornerCodes(probe, this->m_Bounds.min(), this->m_Bounds.max());
                TriggerToNodeByCamera<M>(probe, handle, 0, code, c, s, 0, 0);
                return;
            }
            if (this->m_MaxDepth == 0) {
                if (auto* leaf = this->FindLeaf(0)) Base::template VisitLeaf<M>(probe, leaf, handle);
                return;
            }
            if (this->template VisitBoxLeaves<M>(probe, handle)) return;
            TriggerToNode<M>(probe, handle, 0, c, s, 0, this->m_Bounds.min(), this->m_Bounds.max());
        });
    }

private:
    using Walk = typename Base::Walk;

    // Child index 4*xs + 2*ys + zs; the Morton digit of the same child is xs + 2*ys + 4*zs.
    static std::uint32_t ChildPath(std::uint32_t path, int xs, int ys, int zs)
    {
        return (path << 3) | static_cast<std::uint32_t>(xs | (ys << 1) | (zs << 2));
    }
    static engine::Vector3 ChildSize(const engine::Vector3& s)
    {
        return {Base::ChildSize(s.x), Base::ChildSize(s.y), Base::ChildSize(s.z)};
    }
    static engine::Vector3 ChildCenter(const engine::Vector3& c, const engine::Vector3& cs, int xs, int ys, int zs)
    {
        return {Base::ChildCenter(c.x, cs.x, xs), Base::ChildCenter(c.y, cs.y, ys), Base::ChildCenter(c.z, cs.z, zs)};
    }

    bool InsertToNode(T* obj, const engine::Bounds& box, const engine::Vector3& mn, const engine::Vector3& mx,
                      int depth, const engine::Vector3& center, const engine::Vector3& size, std::uint32_t path)
    {
        if (depth == this->m_MaxDepth) {
            const std::uint32_t code = Morton3FromWorldPos(center.x, center.y, center.z);
            obj->SetLinkedListNode(code, this->LeafAt(code).Insert(obj, box));
            return true;
        }
        const bool lx = center.x >= mn.x, ux = center.x <= mx.x;
        const bool ly = center.y >= mn.y, uy = center.y <= mx.y;
        const bool lz = center.z >= mn.z, uz = center.z <= mx.z;
        const bool side[2][3] = {{lx, ly, lz}, {ux, uy, uz}};
        const engine::Vector3 cs = ChildSize(size);
        bool stored = false;
        for (int i = 0; i < 8; ++i) {
            const int xs = i >> 2, ys = (i >> 1) & 1, zs = i & 1;
            if (!(side[xs][0] && side[ys][1] && side[zs][2])) continue;
            stored |= InsertToNode(obj, box, mn, mx, depth + 1, ChildCenter(center, cs, xs, ys, zs), cs,
                                   ChildPath(path, xs, ys, zs));
        }
        return stored;
    }

    // Skipping walks know the leaf's code from their path; the others compute it from
    // the cell centre, as written.
    template <Walk M>
    typename Base::Leaf* LeafOf(const engine::Vector3& center, std::uint32_t path) const
    {
        if constexpr (M == Walk::Skip)
            return this->FindLeaf(path);
        else
            return this->FindLeafInMap(Morton3FromWorldPos(center.x, center.y, center.z));
    }

    // Box traversal. [lo, hi] is the cell as the element tests of the insertion saw it:
    // the centres of the cells above it, or the tree box's faces. An element stored below
    // reaches into it, so a detection box that covers it detects every such element.
    template <Walk M, class Probe, class Handle>
    void TriggerToNode(Probe& probe, Handle& handle, int depth, const engine::Vector3& center,
                       const engine::Vector3& size, std::uint32_t path, const engine::Vector3& lo,
                       const engine::Vector3& hi)
    {
        if (depth == this->m_MaxDepth) {
            // The leaf's own faces: every face an ancestor's cell has inside the detection
            // box, the leaf's has too.
            if (auto* leaf = LeafOf<M>(center, path))
                Base::template VisitLeaf<M>(probe, leaf, handle, this->template Covered<M>(probe, lo, hi));
            return;
        }
        int occupied = 0xFF;
        if constexpr (M == Walk::Skip) {
            occupied = this->OccupiedChildren(depth + 1, path);
            if (!occupied) return;
        }
        probe.Prepare();
        const int mask = probe.Code(center.x, center.y, center.z, false) & occupied;
        if (M == Walk::Skip && depth + 1 == this->m_MaxDepth) this->PrefetchLeaves(path, mask);
        const engine::Vector3 cs = ChildSize(size);
        for (int i = 0; i < 8; ++i) {
            if (!(mask & (1 << i))) continue;
            const int xs = i >> 2, ys = (i >> 1) & 1, zs = i & 1;
            const engine::Vector3 childLo(xs ? center.x : lo.x, ys ? center.y : lo.y, zs ? center.z : lo.z);
            const engine::Vector3 childHi(xs ? hi.x : center.x, ys ? hi.y : center.y, zs ? hi.z : center.z);
            TriggerToNode<M>(probe, handle, depth + 1, ChildCenter(center, cs, xs, ys, zs), cs,
                             ChildPath(path, xs, ys, zs), childLo, childHi);
        }
    }

    // Frustum traversal. `known`: the planes that no box reaching the cell can be culled
    // by (CameraProbe::Covers); with all six known, no point of the cell has a code bit,
    // no cell below is culled, and `code` is not looked at.
    template <Walk M, class Probe, class Handle>
    void TriggerToNodeByCamera(Probe& probe, Handle& handle, int depth, const TreeCullingCode& code,
                               const engine::Vector3& center, const engine::Vector3& size, std::uint32_t path,
                               int known)
    {
        const float hx = size.x / 2, hy = size.y / 2, hz = size.z / 2;
        if (known != streaming::kAllTests) {
            if (code.IsCulled()) return;
            known |= this->template Covered<M>(probe, {center.x - hx, center.y - hy, center.z - hz},
                                               {center.x + hx, center.y + hy, center.z + hz});
        }
        if (depth == this->m_MaxDepth) {
            if (auto* leaf = LeafOf<M>(center, path)) Base::template VisitLeaf<M>(probe, leaf, handle, known);
            return;
        }
        const engine::Vector3 cs = ChildSize(size);
        if (known == streaming::kAllTests) {
            const int occupied = this->OccupiedChildren(depth + 1, path);
            if (depth + 1 == this->m_MaxDepth) this->PrefetchLeaves(path, occupied);
            for (int i = 0; i < 8; ++i) {
                const int sx = i >> 2, sy = (i >> 1) & 1, sz = i & 1;
                const std::uint32_t childPath = ChildPath(path, sx, sy, sz);
                if (!((occupied >> i) & 1)) continue;
                TriggerToNodeByCamera<M>(probe, handle, depth + 1, code, ChildCenter(center, cs, sx, sy, sz), cs,
                                         childPath, known);
            }
            return;
        }
        const float xs[3] = {center.x - hx, center.x, center.x + hx};
        const float ys[3] = {center.y - hy, center.y, center.y + hy};
        const float zs[3] = {center.z - hz, center.z, center.z + hz};
        streaming::CullingGrid<3, Probe> grid(probe, code, xs, ys, zs);
        int occupied = 0xFF;
        if constexpr (M == Walk::Skip) {
            occupied = this->OccupiedChildren(depth + 1, path);
            if (depth + 1 == this->m_MaxDepth) this->PrefetchLeaves(path, occupied);
        } else {
            grid.ComputeAll();
        }
        for (int i = 0; i < 8; ++i) {
            const int sx = i >> 2, sy = (i >> 1) & 1, sz = i & 1;
            const std::uint32_t childPath = ChildPath(path, sx, sy, sz);
            if (!(occupied & (1 << i))) continue;
            TriggerToNodeByCamera<M>(probe, handle, depth + 1, grid.Child(sx, sy, sz),
                                     ChildCenter(center, cs, sx, sy, sz), cs, childPath, known);
        }
    }

    float m_DeltaX = 0;
    float m_DeltaY = 0;
    float m_DeltaZ = 0;
};
