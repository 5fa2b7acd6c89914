#pragma once
// The pointer tree: a quadtree (x and z split, every child keeps the full height) or an
// octree. An element is stored in the deepest node whose child box wholly contains it;
// nodes are made on demand and never removed.
#include <array>
#include <cmath>
#include <memory>

#include "engine/math/Bounds.h"
#include "engine/math/Vector.h"
#include "streaming/BoundsEx.h"
#include "streaming/CellList.h"
#include "streaming/CullingGrid.h"
#include "streaming/DetectorProbe.h"
#include "streaming/ISeparateTree.h"
#include "streaming/LinkedList.h"

template <SceneTreeElement T>
class SceneTreeNode {
public:
    SceneTreeNode(const engine::Bounds& bounds, int depth, int childCount, const void* owner = nullptr)
        : m_CurrentDepth(depth), m_ChildCount(childCount == 8 ? 8 : 4), m_Bounds(bounds)
    {
        engine::Vector3 size = bounds.size();
        m_HalfSize = engine::Vector3(size.x * 0.5f, m_ChildCount == 8 ? size.y * 0.5f : size.y, size.z * 0.5f);
        m_ObjectList.SetOwner(owner);
    }
    SceneTreeNode(const SceneTreeNode&) = delete;
    SceneTreeNode& operator=(const SceneTreeNode&) = delete;

    int CurrentDepth() const { return m_CurrentDepth; }
    const engine::Bounds& Bounds() const { return m_Bounds; }
    const streaming::LinkedList<T>& ObjectList() const { return m_ObjectList; }
    int ChildCount() const { return m_ChildCount; }
    SceneTreeNode* Child(int index) const
    {
        return index >= 0 && index < m_ChildCount ? m_ChildNodes[index].get() : nullptr;
    }

    // Stores `obj` in the deepest node below this one that can hold it and returns that
    // node; an element already in the node its box leads to stays where it is.
    SceneTreeNode* Insert(T* obj, int depth, int maxDepth)
    {
        if (!obj) return nullptr;
        const engine::Bounds box = obj->Bounds();
        // Where the element is stored already, it is tested with the box it has now.
        if (!streaming::CellList<T>::RefreshBoxes(obj, box)) RefreshBoxes(obj, box);
        SceneTreeNode* node = this;
        for (;;) {
            if (Holds(node->m_ObjectList, obj)) return node;
            if (depth < maxDepth) {
                if (SceneTreeNode* child = node->ContainerFor(box, depth)) {
                    node = child;
                    ++depth;
                    continue;
                }
            }
            obj->SetLinkedListNode(0, node->m_ObjectList.AddFirst(obj, box, node->PartOf(box)));
            return node;
        }
    }

    // The child that can hold `obj`, made if needed; null when none can.
    SceneTreeNode* GetContainerNode(T* obj, int depth) { return obj ? ContainerFor(obj->Bounds(), depth) : nullptr; }

    // The child in `slot` if its box contains `obj`'s box; an empty slot gets a new child
    // with the given box when that box would contain it.
    SceneTreeNode* CreateNode(std::unique_ptr<SceneTreeNode>& slot, int depth, engine::Vector3 centerPos,
                              engine::Vector3 size, T* obj)
    {
        return obj ? CreateFor(slot, depth, centerPos, size, obj->Bounds()) : nullptr;
    }

    // Searches depth first for the node whose list holds the element's node under code 0.
    void Remove(T* obj)
    {
        if (!obj) return;
        auto* node = obj->template GetLinkedListNode<T>(0);
        if (node && node->List() == &m_ObjectList) {
            m_ObjectList.Remove(node);
            if (auto* nodes = obj->GetNodes()) nodes->Clear();
            return;
        }
        for (int i = 0; i < m_ChildCount; ++i)
            if (m_ChildNodes[i]) m_ChildNodes[i]->Remove(obj);
    }

    bool Contains(T* obj) const
    {
        for (int i = 0; i < m_ChildCount; ++i)
            if (m_ChildNodes[i] && m_ChildNodes[i]->Contains(obj)) return true;
        return m_ObjectList.Contains(obj);
    }

    // Empties every list below and in this node; the nodes stay, and the elements' node
    // maps are left alone.
    void Clear()
    {
        for (int i = 0; i < m_ChildCount; ++i)
            if (m_ChildNodes[i]) m_ChildNodes[i]->Clear();
        m_ObjectList.Clear();
    }

    // A node on its own does not know how far its boxes reach (see streaming::Reach): its
    // frustum traversals test every element.
    template <class Handle>
    void Trigger(IDetector& detector, Handle&& handle)
    {
        if (IsEmptyHandle(handle)) return;
        const bool camera = detector.UseCameraCulling();
        streaming::WithProbe(detector, [&](auto& probe) {
            if (camera) {
                probe.Prepare();
                CameraWalk(probe, handle, streaming::ProbeCornerCodes(probe, m_Bounds.min(), m_Bounds.max()), 0);
            } else {
                BoxWalk(probe, handle);
            }
        });
    }

    // Frustum traversal: a node whose eight corners all lie beyond one plane is skipped
    // with everything below it; otherwise its own elements are tested before its
    // children.
    template <class Handle>
    void TriggerByCamera(IDetector& detector, Handle&& handle, const TreeCullingCode& code)
    {
        streaming::WithProbe(detector, [&](auto& probe) { CameraWalk(probe, handle, code, 0); });
    }

    // Box traversal: the children that the detector's child mask selects, then the
    // node's own elements, of which those tests are skipped that no box in this node's
    // box can fail (see DetectorProbe.h). A child's box is this box's half only up to
    // rounding, so each node asks for itself.
    template <class Probe, class Handle>
    void BoxWalk(Probe& probe, Handle& handle)
    {
        if (IsEmptyHandle(handle)) return;
        if (HasChildren()) {
            const engine::Vector3 c = m_Bounds.center;
            probe.Prepare();
            const int mask = probe.Code(c.x, c.y, c.z, m_ChildCount == 4);
            for (int i = 0; i < m_ChildCount; ++i)
                if (m_ChildNodes[i] && (mask & (1 << i))) m_ChildNodes[i]->BoxWalk(probe, handle);
        }
        if (m_ObjectList.EntryCount() != 0)
            streaming::ReportDetected(probe, m_ObjectList, handle, Covered(probe), true);
    }

    // Frustum traversal. `known`: the planes that no box in this node's box can be culled
    // by (CameraProbe::Covers, whose margin also holds for the children's boxes); with all
    // six known, no point below has a code bit, no node is culled, and `code` is not
    // looked at.
    template <class Probe, class Handle>
    void CameraWalk(Probe& probe, Handle& handle, const TreeCullingCode& code, int known)
    {
        if (IsEmptyHandle(handle)) return;
        if (known != streaming::kAllTests) {
            if (code.IsCulled()) return;
            known |= Covered(probe);
        }
        streaming::ReportDetected(probe, m_ObjectList, handle, known, true);
        if (known == streaming::kAllTests) {
            for (int i = 0; i < m_ChildCount; ++i)
                if (m_ChildNodes[i]) m_ChildNodes[i]->CameraWalk(probe, handle, TreeCullingCode{}, known);
            return;
        }
        if (!HasChildren()) return;
        const engine::Vector3 c = m_Bounds.center, h = m_Bounds.extents;
        const float xs[3] = {c.x - h.x, c.x, c.x + h.x};
        const float zs[3] = {c.z - h.z, c.z, c.z + h.z};
        probe.Prepare();
        if (m_ChildCount == 8) {
            const float ys[3] = {c.y - h.y, c.y, c.y + h.y};
            streaming::CullingGrid<3, Probe> grid(probe, code, xs, ys, zs);
            for (int i = 0; i < 8; ++i)
                if (m_ChildNodes[i])
                    m_ChildNodes[i]->CameraWalk(probe, handle, grid.Child(i >> 2, (i >> 1) & 1, i & 1), known);
        } else {
            const float ys[2] = {c.y - h.y, c.y + h.y};
            streaming::CullingGrid<2, Probe> grid(probe, code, xs, ys, zs);
            for (int i = 0; i < 4; ++i)
                if (m_ChildNodes[i]) m_ChildNodes[i]->CameraWalk(probe, handle, grid.Child(i >> 1, 0, i & 1), known);
        }
    }

    // Whether the element is linked in `list`, without a search when its node map tells
    // (see ListNodeMap::HasUntracked).
    static bool Holds(const streaming::LinkedList<T>& list, const T* obj)
    {
        const streaming::ListNodeMap* nodes = obj->GetNodes();
        if (!nodes) return false;
        for (auto& [code, node] : *nodes)
            if (node && node->List() == &list) return true;
        return nodes->HasUntracked() && list.Contains(obj);
    }

private:
    // The part of the node's list an element's box goes into (see CellList): the centre
    // plane it crosses, x, z or (in an octree) y, or none. No child holds an element of an
    // inner node, so unless it lies outside the root box it crosses one of them.
    int PartOf(const engine::Bounds& box) const
    {
        const engine::Vector3 c = m_Bounds.center, mn = box.min(), mx = box.max();
        if (mn.x <= c.x && mx.x >= c.x) return 1;
        if (mn.z <= c.z && mx.z >= c.z) return 2;
        if (m_ChildCount == 8 && mn.y <= c.y && mx.y >= c.y) return 3;
        return 0;
    }

    bool HasChildren() const
    {
        for (int i = 0; i < m_ChildCount; ++i)
            if (m_ChildNodes[i]) return true;
        return false;
    }

    // The probe's tests that no box in this node's box can fail. None for the root,
    // which also holds the elements that lie outside its box.
    template <class Probe>
    int Covered(Probe& probe) const
    {
        if constexpr (!Probe::kPure) {
            return 0;
        } else {
            if (m_CurrentDepth == 0) return 0;
            probe.Prepare();
            return probe.Covers(m_Bounds.min(), m_Bounds.max());
        }
    }

    // The walk for elements whose node map lost track of some of their nodes.
    void RefreshBoxes(const T* obj, const engine::Bounds& box)
    {
        m_ObjectList.RefreshBox(obj, box);
        for (int i = 0; i < m_ChildCount; ++i)
            if (m_ChildNodes[i]) m_ChildNodes[i]->RefreshBoxes(obj, box);
    }

    SceneTreeNode* ContainerFor(const engine::Bounds& box, int depth)
    {
        const engine::Vector3 c = m_Bounds.center;
        int slot = 0;
        for (int sx = -1; sx <= 1; sx += 2) {
            const int ySigns = m_ChildCount == 8 ? 2 : 1;
            for (int yi = 0; yi < ySigns; ++yi) {
                const int sy = m_ChildCount == 8 ? (yi == 0 ? -1 : 1) : 0;
                for (int sz = -1; sz <= 1; sz += 2) {
                    engine::Vector3 center(c.x + sx * m_HalfSize.x * 0.5f, c.y + sy * m_HalfSize.y * 0.5f,
                                           c.z + sz * m_HalfSize.z * 0.5f);
                    if (SceneTreeNode* n = CreateFor(m_ChildNodes[slot], depth, center, m_HalfSize, box)) return n;
                    ++slot;
                }
            }
        }
        return nullptr;
    }

    SceneTreeNode* CreateFor(std::unique_ptr<SceneTreeNode>& slot, int depth, engine::Vector3 centerPos,
                             engine::Vector3 size, const engine::Bounds& box)
    {
        if (slot) return BoundsEx::IsBoundsContainsAnotherBounds(slot->m_Bounds, box) ? slot.get() : nullptr;
        engine::Bounds childBox(centerPos, size);
        if (!BoundsEx::IsBoundsContainsAnotherBounds(childBox, box)) return nullptr;
        slot = std::make_unique<SceneTreeNode>(childBox, depth + 1, m_ChildCount, m_ObjectList.Owner());
        return slot.get();
    }

    int m_CurrentDepth;
    engine::Vector3 m_HalfSize;
    streaming::CellList<T> m_ObjectList;
    std::array<std::unique_ptr<SceneTreeNode>, 8> m_ChildNodes;
    int m_ChildCount;
    engine::Bounds m_Bounds;
};

template <SceneTreeElement T>
class SceneTree : public ISeparateTree<T> {
public:
    SceneTree(engine::Vector3 center, engine::Vector3 size, int maxDepth, bool ocTree)
        : m_MaxDepth(maxDepth),
          m_Root(std::make_unique<SceneTreeNode<T>>(engine::Bounds(center, size), 0, ocTree ? 8 : 4, this))
    {
        m_Reach.Include(m_Root->Bounds());
    }

    engine::Bounds Bounds() const override { return m_Root ? m_Root->Bounds() : engine::Bounds(); }
    int MaxDepth() const override { return m_MaxDepth; }
    const SceneTreeNode<T>* Root() const { return m_Root.get(); }

    void Add(T* item) override
    {
        if (!item) return;
        m_Reach.Include(item->Bounds());
        m_Root->Insert(item, 0, m_MaxDepth);
    }
    void Clear() override { m_Root->Clear(); }

    bool Contains(T* item) const override
    {
        if (!item) return false;
        // The node map names every list the element is in unless it lost track of one.
        if (const streaming::ListNodeMap* nodes = item->GetNodes(); nodes && !nodes->HasUntracked()) {
            for (auto& [code, node] : *nodes)
                if (node && node->List() && node->List()->Owner() == this) return true;
            return false;
        }
        return m_Root->Contains(item);
    }

    // The depth-first search of the nodes ends at the one node whose list holds the
    // element's node, so looking at the node's list answers the same without the walk.
    void Remove(T* item) override
    {
        if (!item) return;
        auto* node = item->template GetLinkedListNode<T>(0);
        if (!node || !node->List() || node->List()->Owner() != this) return;
        node->Unlink();
        if (auto* nodes = item->GetNodes()) nodes->Clear();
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
        streaming::WithProbe(detector, [&](auto& probe) {
            probe.SetReach(m_Reach.Value());
            probe.Prepare();
            const engine::Bounds& box = m_Root->Bounds();
            if (camera)
                m_Root->CameraWalk(probe, handle, streaming::ProbeCornerCodes(probe, box.min(), box.max()), 0);
            else if (probe.Detects(box))
                m_Root->BoxWalk(probe, handle);
        });
    }

private:
    int m_MaxDepth;
    std::unique_ptr<SceneTreeNode<T>> m_Root;
    streaming::Reach m_Reach;  // of the root box and every box added
};
