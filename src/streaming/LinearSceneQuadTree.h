#pragma once
// The linear quadtree: x and z are divided; every cell is a column of the tree's full
// height. Centres and sizes of cells travel as (x, z) pairs.
#include <cstdint>
#include <span>

#include "streaming/CullingGrid.h"
#include "streaming/LinearSceneTree.h"

template <SceneTreeElement T>
class LinearSceneQuadTree : public LinearSceneTree<T> {
    using Base = LinearSceneTree<T>;

public:
    // Depths above 16 would overflow the 32-bit codes and are treated as 16.
    LinearSceneQuadTree(engine::Vector3 center, engine::Vector3 size, int maxDepth)
        : Base(center, size, maxDepth, 16, 2)
    {
        m_DeltaWidth = size.x / this->m_Cols;
        m_DeltaHeight = size.z / this->m_Cols;
        this->CheckAxis(0, m_DeltaWidth);
        this->CheckAxis(2, m_DeltaHeight);
    }

    // The low 16 bits of n spread to the even bit positions.
    static constexpr std::uint32_t Part1By1(std::uint32_t n)
    {
        n = (n ^ (n << 8)) & 0x00FF00FFu;
        n = (n | (n << 4)) & 0x0F0F0F0Fu;
        n = (n | (n << 2)) & 0x33333333u;
        n = (n | (n << 1)) & 0x55555555u;
        return n;
    }
    // x in the even bits, y in the odd bits.
    static constexpr std::uint32_t Morton2(std::uint32_t x, std::uint32_t y)
    {
        return Part1By1(x) + (Part1By1(y) << 1);
    }
    std::uint32_t Morton2FromWorldPos(float x, float z) const
    {
        const engine::Vector3 mn = this->m_Bounds.min();
        return Morton2(static_cast<std::uint32_t>(Base::FloorToInt((x - mn.x) / m_DeltaWidth)),
                       static_cast<std::uint32_t>(Base::FloorToInt((z - mn.z) / m_DeltaHeight)));
    }

    float DeltaWidth() const { return m_DeltaWidth; }
    float DeltaHeight() const { return m_DeltaHeight; }

    // Stores the element in every leaf cell its box touches; elements wholly outside the
    // tree's box are not stored. Adding an element twice stores it twice.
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
        const engine::Vector3 c = this->m_Bounds.center, s = this->m_Bounds.size();
        auto store = [&](std::uint32_t code) { item->SetLinkedListNode(code, this->LeafAt(code).Insert(item, box)); };
        InsertToNode(store, box.min(), box.max(), 0, c.x, c.z, s.x, s.z, 0);
    }

    // A world's objects at once, in one pass over the leaves (see FillLeaves).
    void AddRange(std::span<T* const> items) override
    {
        const engine::Vector3 c = this->m_Bounds.center, s = this->m_Bounds.size();
        this->FillLeaves(items, [&](const engine::Bounds& box, auto&& emit) {
            if (this->m_MaxDepth == 0)
                emit(0u);
            else
                InsertToNode(emit, box.min(), box.max(), 0, c.x, c.z, s.x, s.z, 0);
        });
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
                TriggerToNodeByCamera<M>(probe, handle, 0, code, c.x, c.z, s.x, s.z, 0, 0);
                return;
            }
            if (this->m_MaxDepth == 0) {
                if (auto* leaf = this->FindLeaf(0)) Base::template VisitLeaf<M>(probe, leaf, handle);
                return;
            }
            if (this->template VisitBoxLeaves<M>(probe, handle)) return;
            const engine::Vector3 mn = this->m_Bounds.min(), mx = this->m_Bounds.max();
            TriggerToNode<M>(probe, handle, 0, c.x, c.z, s.x, s.z, 0, mn.x, mx.x, mn.z, mx.z);
        });
    }

private:
    using Walk = typename Base::Walk;

    // Child index 2*xs + zs; the Morton digit of the same child puts x in the low bit.
    static std::uint32_t ChildPath(std::uint32_t path, int xs, int zs)
    {
        return (path << 2) | static_cast<std::uint32_t>(xs | (zs << 1));
    }

    // Calls store(code) for every leaf cell the box [mn, mx] reaches.
    template <class Store>
    bool InsertToNode(Store& store, const engine::Vector3& mn, const engine::Vector3& mx, int depth, float centerx,
                      float centerz, float sizex, float sizez, std::uint32_t path)
    {
        // Most boxes lie within one cell of every level: down to where the box meets
        // several children (if it does), the descent needs no call.
        int mask;
        for (;;) {
            if (depth == this->m_MaxDepth) {
                // On an exact grid the path is the code the cell centre gives.
                store(this->GridIsExact() ? path : Morton2FromWorldPos(centerx, centerz));
                return true;
            }
            mask = (centerx >= mn.x && centerz >= mn.z ? 1 : 0) | (centerx >= mn.x && centerz <= mx.z ? 2 : 0) |
                   (centerx <= mx.x && centerz >= mn.z ? 4 : 0) | (centerx <= mx.x && centerz <= mx.z ? 8 : 0);
            if (mask == 0 || (mask & (mask - 1)) != 0) break;
            const int xs = __builtin_ctz(mask) >> 1, zs = __builtin_ctz(mask) & 1;
            const float csx = Base::ChildSize(sizex), csz = Base::ChildSize(sizez);
            centerx = Base::ChildCenter(centerx, csx, xs);
            centerz = Base::ChildCenter(centerz, csz, zs);
            sizex = csx;
            sizez = csz;
            path = ChildPath(path, xs, zs);
            ++depth;
        }
        const float csx = Base::ChildSize(sizex), csz = Base::ChildSize(sizez);
        bool stored = false;
        for (int i = 0; i < 4; ++i) {
            if (!(mask & (1 << i))) continue;
            const int xs = i >> 1, zs = i & 1;
            stored |= InsertToNode(store, mn, mx, depth + 1, Base::ChildCenter(centerx, csx, xs),
                                   Base::ChildCenter(centerz, csz, zs), csx, csz, ChildPath(path, xs, zs));
        }
        return stored;
    }

    // Skipping walks know the leaf's code from their path; the others compute it from
    // the cell centre, as written.
    template <Walk M>
    typename Base::Leaf* LeafOf(float centerx, float centerz, std::uint32_t path) const
    {
        if constexpr (M == Walk::Skip)
            return this->FindLeaf(path);
        else
            return this->FindLeafInMap(Morton2FromWorldPos(centerx, centerz));
    }

    // Box traversal. [lox, hix] x [loz, hiz] is the cell as the element tests of the
    // insertion saw it: the centres of the cells above it, or the tree box's faces. An
    // element stored below reaches into it, so a detection box that covers it (and the
    // tree's height) detects every such element.
    template <Walk M, class Probe, class Handle>
    void TriggerToNode(Probe& probe, Handle& handle, int depth, float centerx, float centerz, float sizex, float sizez,
                       std::uint32_t path, float lox, float hix, float loz, float hiz)
    {
        if (depth == this->m_MaxDepth) {
            // The leaf's own faces: every face an ancestor's cell has inside the detection
            // box, the leaf's has too.
            if (auto* leaf = LeafOf<M>(centerx, centerz, path))
                Base::template VisitLeaf<M>(probe, leaf, handle,
                                            this->template Covered<M>(probe, Low(lox, loz), High(hix, hiz)));
            return;
        }
        int occupied = 0xF;
        if constexpr (M == Walk::Skip) {
            occupied = this->OccupiedChildren(depth + 1, path);
            if (!occupied) return;
        }
        probe.Prepare();
        const int mask = probe.Code(centerx, this->m_Bounds.center.y, centerz, true) & occupied;
        if (M == Walk::Skip && depth + 1 == this->m_MaxDepth) this->PrefetchLeaves(path, mask);
        const float csx = Base::ChildSize(sizex), csz = Base::ChildSize(sizez);
        for (int i = 0; i < 4; ++i) {
            if (!(mask & (1 << i))) continue;
            const int xs = i >> 1, zs = i & 1;
            TriggerToNode<M>(probe, handle, depth + 1, Base::ChildCenter(centerx, csx, xs),
                             Base::ChildCenter(centerz, csz, zs), csx, csz, ChildPath(path, xs, zs), xs ? centerx : lox,
                             xs ? hix : centerx, zs ? centerz : loz, zs ? hiz : centerz);
        }
    }

    // Frustum traversal. `known`: the planes that no box reaching the cell can be culled
    // by (CameraProbe::Covers); with all six known, no point of the cell has a code bit,
    // no cell below is culled, and `code` is not looked at.
    template <Walk M, class Probe, class Handle>
    void TriggerToNodeByCamera(Probe& probe, Handle& handle, int depth, const TreeCullingCode& code, float centerx,
                               float centerz, float sizex, float sizez, std::uint32_t path, int known)
    {
        const float hx = sizex / 2, hz = sizez / 2;
        if (known != streaming::kAllTests) {
            if (code.IsCulled()) return;
            known |=
                this->template Covered<M>(probe, Low(centerx - hx, centerz - hz), High(centerx + hx, centerz + hz));
        }
        if (depth == this->m_MaxDepth) {
            if (auto* leaf = LeafOf<M>(centerx, centerz, path)) Base::template VisitLeaf<M>(probe, leaf, handle, known);
            return;
        }
        const float csx = Base::ChildSize(sizex), csz = Base::ChildSize(sizez);
        if (known == streaming::kAllTests) {
            const int occupied = this->OccupiedChildren(depth + 1, path);
            if (depth + 1 == this->m_MaxDepth) this->PrefetchLeaves(path, occupied);
            for (int i = 0; i < 4; ++i) {
                const int sx = i >> 1, sz = i & 1;
                const std::uint32_t childPath = ChildPath(path, sx, sz);
                if (!((occupied >> i) & 1)) continue;
                TriggerToNodeByCamera<M>(probe, handle, depth + 1, code, Base::ChildCenter(centerx, csx, sx),
                                         Base::ChildCenter(centerz, csz, sz), csx, csz, childPath, known);
            }
            return;
        }
        const float xs[3] = {centerx - hx, centerx, centerx + hx};
        const float zs[3] = {centerz - hz, centerz, centerz + hz};
        const float ys[2] = {this->m_Bounds.min().y, this->m_Bounds.max().y};
        streaming::CullingGrid<2, Probe> grid(probe, code, xs, ys, zs);
        int occupied = 0xF;
        if constexpr (M == Walk::Skip) {
            occupied = this->OccupiedChildren(depth + 1, path);
            if (depth + 1 == this->m_MaxDepth) this->PrefetchLeaves(path, occupied);
        } else {
            grid.ComputeAll();
        }
        for (int i = 0; i < 4; ++i) {
            const int sx = i >> 1, sz = i & 1;
            const std::uint32_t childPath = ChildPath(path, sx, sz);
            if (!(occupied & (1 << i))) continue;
            TriggerToNodeByCamera<M>(probe, handle, depth + 1, grid.Child(sx, 0, sz),
                                     Base::ChildCenter(centerx, csx, sx), Base::ChildCenter(centerz, csz, sz), csx, csz,
                                     childPath, false);
        }
    }

    // A column's corners: the tree's full height.
    engine::Vector3 Low(float x, float z) const { return {x, this->m_Bounds.min().y, z}; }
    engine::Vector3 High(float x, float z) const { return {x, this->m_Bounds.max().y, z}; }

    float m_DeltaWidth = 0;
    float m_DeltaHeight = 0;
};
