#pragma once
// Streams a level's objects around a moving detector: every object sits in one spatial
// tree; when the detector has moved, at most once per refresh interval, the tree reports
// the detected objects; new ones are shown, those still detected gain weight, and those
// no longer detected wait, still shown, in a pre-destroy queue. Only when that queue has
// grown and the detector keeps moving is the surplus hidden, highest weight first.
// Showing and hiding happen at once or, in asynchronous mode, one piece of real work per
// end-of-frame wait of a step routine.
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Routine.h"
#include "engine/math/Vector.h"
#include "streaming/BlockStore.h"
#include "streaming/Comparer.h"
#include "streaming/IDetector.h"
#include "streaming/ISeparateTree.h"
#include "streaming/PriorityQueue.h"
#include "streaming/SceneObject.h"

enum class TreeType : std::int32_t {
    LinearQuadTree = 0,
    LinearOcTree = 1,
    QuadTree = 2,
    OcTree = 3,
};

class SceneObjectLoadController : public engine::Behaviour {
public:
    // Orders the pre-destroy queue: the heaviest (longest detected) object on top.
    class SceneObjectWeightComparer : public streaming::IComparer<SceneObject*> {
    public:
        int Compare(SceneObject* const& x, SceneObject* const& y) const override;
    };

    // `size` is the full size of the level box; `quadTreeDepth` the maximum depth of the
    // tree of any kind. Only the first call takes effect.
    void Init(engine::Vector3 center, engine::Vector3 size, bool asyn, int maxCreateCount, int minCreateCount,
              float maxRefreshTime, float maxDestroyTime, TreeType treeType, int quadTreeDepth);
    void Init(engine::Vector3 center, engine::Vector3 size, bool asyn, TreeType treeType);
    void Init(engine::Vector3 center, engine::Vector3 size, bool asyn, int maxCreateCount, int minCreateCount,
              TreeType treeType);

    void AddSceneBlockObject(const std::shared_ptr<ISceneObject>& obj);
    // AddSceneBlockObject of each in turn, with the tree filled in one pass; the objects
    // the last detector sees are shown, in order, once all are in the tree. The objects
    // are read before anything is shown (and so before any script runs).
    template <class Obj>
    void AddSceneBlockObjects(std::span<const std::shared_ptr<Obj>> objs)
    {
        if (!m_IsInitialized || !m_Tree) return;
        const std::size_t from = m_SceneObjects.size();
        m_SceneObjects.reserve(from + objs.size());
        for (const auto& obj : objs)
            if (obj) m_SceneObjects.push_back(&m_Elements.emplace_back(obj));
        AddWrappers(from);
    }
    void AddSceneBlockObjects(const std::vector<std::shared_ptr<ISceneObject>>& objs)
    {
        AddSceneBlockObjects(std::span<const std::shared_ptr<ISceneObject>>(objs));
    }
    // The per-frame entry.
    void RefreshDetector(const std::shared_ptr<IDetector>& detector);

    // What the controller holds, for tools and tests.
    bool IsInitialized() const { return m_IsInitialized; }
    ISeparateTree<SceneObject>* Tree() const { return m_Tree.get(); }
    const PriorityQueue<SceneObject*>* PreDestroyQueue() const { return m_PreDestroyObjectQueue.get(); }
    // The shown objects counted as in range, front first.
    std::vector<SceneObject*> LoadedObjects() const;
    // Entries waiting for the step routine, cancelled ones included.
    std::size_t PendingTaskCount() const { return m_ProcessTaskQueue ? m_ProcessTaskQueue->size() : 0; }
    bool IsTaskRunning() const { return m_IsTaskRunning; }
    // Every wrapper made by AddSceneBlockObject, in the order of the calls.
    const std::vector<SceneObject*>& SceneObjects() const { return m_SceneObjects; }
    int MaxCreateCount() const { return m_MaxCreateCount; }
    int MinCreateCount() const { return m_MinCreateCount; }
    float MaxRefreshTime() const { return m_MaxRefreshTime; }
    float MaxDestroyTime() const { return m_MaxDestroyTime; }
    bool Asyn() const { return m_Asyn; }

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    // The oldest controller attached and not destroyed, or null: how tools that watch the
    // world find the scene's controller without walking the scene every frame.
    static engine::Ref<SceneObjectLoadController> FirstAttached();

protected:
    void OnAttached() override;

private:
    class BusyScope;

    // Fills the tree with the wrappers from m_SceneObjects[from] on and shows the detected.
    void AddWrappers(std::size_t from);
    void TriggerHandle(SceneObject* data);
    void DoCreateInternal(SceneObject* data);
    void MarkOutofBoundsObjs();
    void DestroyOutOfBoundsObjs();
    void CreateObject(SceneObject* obj, bool asyn);
    void DestroyObject(SceneObject* obj, bool asyn);
    void CreateObjectSync(SceneObject* obj);
    void DestroyObjectSync(SceneObject* obj);
    void ProcessObjectAsyn(SceneObject* obj, bool create);
    engine::Routine AsynTaskProcess();
    void CleanUp();

    // The wrappers are owned here, in blocks of several rather than one allocation each;
    // the trees, lists and queues refer to them. They never move.
    streaming::BlockStore<SceneObject> m_Elements;
    std::vector<SceneObject*> m_SceneObjects;
    std::unique_ptr<ISeparateTree<SceneObject>> m_Tree;
    float m_RefreshTime = 0;
    float m_DestroyRefreshTime = 0;
    engine::Vector3 m_OldRefreshPosition;
    engine::Vector3 m_OldDestroyRefreshPosition;
    std::unique_ptr<std::deque<SceneObject*>> m_ProcessTaskQueue;
    // Kept with its front at the back: new entries are pushed there, and the marking pass
    // walks it backwards, so neither needs a node per entry.
    std::vector<SceneObject*> m_LoadedObjectLinkedList;
    std::unique_ptr<PriorityQueue<SceneObject*>> m_PreDestroyObjectQueue;
    ::TriggerHandle<SceneObject> m_TriggerHandle;
    bool m_IsTaskRunning = false;
    bool m_IsInitialized = false;
    int m_MaxCreateCount = 0;
    int m_MinCreateCount = 0;
    float m_MaxRefreshTime = 0;
    float m_MaxDestroyTime = 0;
    bool m_Asyn = false;
    std::weak_ptr<IDetector> m_CurrentDetector;

    // A clean-up asked for while the tree or the loaded list is being walked (a script
    // called from a show or hide destroyed the controller) waits until the walk is over.
    int m_Busy = 0;
    bool m_CleanUpPending = false;
    bool m_Marking = false;
    std::vector<SceneObject*> m_MarkWalk;
    std::vector<SceneObject*> m_MarkKept;
};
