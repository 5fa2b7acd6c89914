#include "streaming/SceneObjectLoadController.h"

#include <algorithm>

#include "engine/core/Context.h"
#include "engine/core/Entity.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "streaming/LinearSceneOcTree.h"
#include "streaming/LinearSceneQuadTree.h"
#include "streaming/SceneTree.h"

namespace {
// Positions are compared exactly: any movement counts.
bool Differs(const engine::Vector3& a, const engine::Vector3& b) { return a.x != b.x || a.y != b.y || a.z != b.z; }

// Every controller attached, oldest first; the gone and destroyed are dropped on reading.
engine::PerContext<std::vector<std::weak_ptr<SceneObjectLoadController>>> g_attached;
}  // namespace

void SceneObjectLoadController::OnAttached()
{
    g_attached->push_back(std::static_pointer_cast<SceneObjectLoadController>(shared_from_this()));
}

engine::Ref<SceneObjectLoadController> SceneObjectLoadController::FirstAttached()
{
    auto& attached = g_attached.get();
    while (!attached.empty()) {
        engine::Ref<SceneObjectLoadController> first = attached.front().lock();
        if (first) return first;
        attached.erase(attached.begin());
    }
    return nullptr;
}

class SceneObjectLoadController::BusyScope {
public:
    explicit BusyScope(SceneObjectLoadController& c)
        : c_(c), keep_(c.shared_from_this())  // a script may drop the last handle meanwhile
    {
        ++c_.m_Busy;
    }
    ~BusyScope()
    {
        if (--c_.m_Busy == 0 && c_.m_CleanUpPending) c_.CleanUp();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    SceneObjectLoadController& c_;
    std::shared_ptr<engine::Object> keep_;
};

int SceneObjectLoadController::SceneObjectWeightComparer::Compare(SceneObject* const& x, SceneObject* const& y) const
{
    float wx = x ? x->Weight() : 0.0f, wy = y ? y->Weight() : 0.0f;
    if (wx > wy) return 1;
    if (wx == wy) return 0;
    return -1;
}

void SceneObjectLoadController::Init(engine::Vector3 center, engine::Vector3 size, bool asyn, int maxCreateCount,
                                     int minCreateCount, float maxRefreshTime, float maxDestroyTime, TreeType treeType,
                                     int quadTreeDepth)
{
    if (m_IsInitialized) return;
    switch (treeType) {
        case TreeType::LinearOcTree:
            m_Tree = std::make_unique<LinearSceneOcTree<SceneObject>>(center, size, quadTreeDepth);
            break;
        case TreeType::QuadTree:
            m_Tree = std::make_unique<SceneTree<SceneObject>>(center, size, quadTreeDepth, false);
            break;
        case TreeType::OcTree:
            m_Tree = std::make_unique<SceneTree<SceneObject>>(center, size, quadTreeDepth, true);
            break;
        default:
            m_Tree = std::make_unique<LinearSceneQuadTree<SceneObject>>(center, size, quadTreeDepth);
            break;
    }
    m_LoadedObjectLinkedList.clear();
    m_PreDestroyObjectQueue =
        std::make_unique<PriorityQueue<SceneObject*>>(16, std::make_shared<SceneObjectWeightComparer>());
    m_TriggerHandle = [this](SceneObject* data) { TriggerHandle(data); };
    m_MaxCreateCount = std::max(0, maxCreateCount);
    m_MinCreateCount = std::clamp(minCreateCount, 0, m_MaxCreateCount);
    m_MaxRefreshTime = maxRefreshTime;
    m_MaxDestroyTime = maxDestroyTime;
    m_Asyn = asyn;
    m_IsInitialized = true;
    // The first frame in which the detector is away from the stored position refreshes.
    m_RefreshTime = maxRefreshTime;
}

void SceneObjectLoadController::Init(engine::Vector3 center, engine::Vector3 size, bool asyn, TreeType treeType)
{
    Init(center, size, asyn, 25, 15, 1.0f, 5.0f, treeType, 5);
}

void SceneObjectLoadController::Init(engine::Vector3 center, engine::Vector3 size, bool asyn, int maxCreateCount,
                                     int minCreateCount, TreeType treeType)
{
    Init(center, size, asyn, maxCreateCount, minCreateCount, 1.0f, 5.0f, treeType, 5);
}

void SceneObjectLoadController::AddSceneBlockObject(const std::shared_ptr<ISceneObject>& obj)
{
    if (!m_IsInitialized || !obj || !m_Tree) return;
    BusyScope busy(*this);
    SceneObject* so = &m_Elements.emplace_back(obj);
    m_SceneObjects.push_back(so);
    m_Tree->Add(so);
    // Objects added after the first refresh are shown at once when the last detector
    // sees them; earlier ones wait for the first refresh.
    auto detector = m_CurrentDetector.lock();
    if (IsDetectorAlive(detector.get()) && detector->IsDetected(so->Bounds())) DoCreateInternal(so);
}

void SceneObjectLoadController::AddWrappers(std::size_t from)
{
    BusyScope busy(*this);
    const std::size_t end = m_SceneObjects.size();
    m_Tree->AddRange(std::span<SceneObject* const>(m_SceneObjects).subspan(from));
    // By place: a show's script may add objects, which moves the list.
    for (std::size_t i = from; i < end; ++i) {
        SceneObject* so = m_SceneObjects[i];
        auto detector = m_CurrentDetector.lock();  // a show's script may refresh meanwhile
        if (IsDetectorAlive(detector.get()) && detector->IsDetected(so->Bounds())) DoCreateInternal(so);
    }
}

void SceneObjectLoadController::RefreshDetector(const std::shared_ptr<IDetector>& detector)
{
    if (!m_IsInitialized || !IsDetectorAlive(detector.get())) return;
    BusyScope busy(*this);
    const float dt = engine::Time::deltaTime();

    engine::Vector3 position = detector->Position();
    if (Differs(position, m_OldRefreshPosition)) {
        m_RefreshTime += dt;
        if (m_RefreshTime > m_MaxRefreshTime) {
            m_OldRefreshPosition = position;
            m_RefreshTime = 0;
            m_CurrentDetector = detector;
            if (m_Tree) m_Tree->Trigger(*detector, m_TriggerHandle);
            MarkOutofBoundsObjs();
        }
    }

    position = detector->Position();
    if (Differs(position, m_OldDestroyRefreshPosition) && m_PreDestroyObjectQueue &&
        m_PreDestroyObjectQueue->Count() >= m_MaxCreateCount && m_PreDestroyObjectQueue->Count() > m_MinCreateCount) {
        m_DestroyRefreshTime += dt;
        if (m_DestroyRefreshTime > m_MaxDestroyTime) {
            m_OldDestroyRefreshPosition = position;
            m_DestroyRefreshTime = 0;
            DestroyOutOfBoundsObjs();
        }
    }
}

std::vector<SceneObject*> SceneObjectLoadController::LoadedObjects() const
{
    return {m_LoadedObjectLinkedList.rbegin(), m_LoadedObjectLinkedList.rend()};
}

void SceneObjectLoadController::TriggerHandle(SceneObject* data)
{
    if (!data) return;
    switch (data->Flag) {
        case CreateFlag::None:
            DoCreateInternal(data);
            break;
        case CreateFlag::OutofBounds:
            // Still shown and still in the pre-destroy queue, where it will be skipped.
            data->Flag = CreateFlag::New;
            m_LoadedObjectLinkedList.push_back(data);
            break;
        case CreateFlag::Old:
            data->Flag = CreateFlag::New;
            data->SetWeight(data->Weight() + 1);
            break;
        case CreateFlag::New:
            break;  // reported again in the same refresh
    }
}

void SceneObjectLoadController::DoCreateInternal(SceneObject* data)
{
    m_LoadedObjectLinkedList.push_back(data);
    CreateObject(data, m_Asyn);
}

void SceneObjectLoadController::MarkOutofBoundsObjs()
{
    // Hides run scripts, which may show objects and so add to the list while it is
    // walked; such entries go to the front, which the walk has already passed. The walk
    // works on buffers kept from the last refresh (local ones if a script re-enters).
    const bool nested = m_Marking;
    m_Marking = true;
    std::vector<SceneObject*> localWalk, localKept;
    std::vector<SceneObject*>& walked = nested ? localWalk : m_MarkWalk;
    std::vector<SceneObject*>& kept = nested ? localKept : m_MarkKept;
    walked.clear();
    walked.swap(m_LoadedObjectLinkedList);
    kept.clear();
    for (auto it = walked.rbegin(); it != walked.rend(); ++it) {
        SceneObject* obj = *it;
        if (obj->Flag == CreateFlag::Old) {
            obj->Flag = CreateFlag::OutofBounds;
            if (m_MinCreateCount == 0)
                DestroyObject(obj, m_Asyn);
            else if (m_PreDestroyObjectQueue)
                m_PreDestroyObjectQueue->Push(obj);
        } else {
            obj->Flag = CreateFlag::Old;
            kept.push_back(obj);
        }
    }
    m_LoadedObjectLinkedList.insert(m_LoadedObjectLinkedList.begin(), kept.rbegin(), kept.rend());
    m_Marking = nested;
}

void SceneObjectLoadController::DestroyOutOfBoundsObjs()
{
    while (m_PreDestroyObjectQueue && m_PreDestroyObjectQueue->Count() > m_MinCreateCount) {
        SceneObject* obj = m_PreDestroyObjectQueue->Pop();
        // An entry that came back into range, or was destroyed already, is dropped.
        if (obj && obj->Flag == CreateFlag::OutofBounds) DestroyObject(obj, m_Asyn);
    }
}

void SceneObjectLoadController::CreateObject(SceneObject* obj, bool asyn)
{
    if (!obj || !obj->TargetObj() || obj->Flag != CreateFlag::None) return;
    if (asyn)
        ProcessObjectAsyn(obj, true);
    else
        CreateObjectSync(obj);
    obj->Flag = CreateFlag::New;
}

void SceneObjectLoadController::DestroyObject(SceneObject* obj, bool asyn)
{
    if (!obj || obj->Flag == CreateFlag::None || !obj->TargetObj()) return;
    if (asyn)
        ProcessObjectAsyn(obj, false);
    else
        DestroyObjectSync(obj);
    obj->Flag = CreateFlag::None;
}

void SceneObjectLoadController::CreateObjectSync(SceneObject* obj)
{
    if (obj->ProcessFlag == CreatingProcessFlag::IsPrepareDestroy)
        obj->ProcessFlag = CreatingProcessFlag::None;  // the pending hide is cancelled; it stays shown
    else
        obj->OnShow(transform());
}

void SceneObjectLoadController::DestroyObjectSync(SceneObject* obj)
{
    if (obj->ProcessFlag == CreatingProcessFlag::IsPrepareCreate)
        obj->ProcessFlag = CreatingProcessFlag::None;  // the pending show is cancelled
    else
        obj->OnHide();
}

void SceneObjectLoadController::ProcessObjectAsyn(SceneObject* obj, bool create)
{
    // A request opposite to a queued one cancels it; the cancelled entry stays queued and
    // is skipped when it comes up.
    if (create) {
        if (obj->ProcessFlag == CreatingProcessFlag::IsPrepareCreate) return;
        if (obj->ProcessFlag == CreatingProcessFlag::IsPrepareDestroy) {
            obj->ProcessFlag = CreatingProcessFlag::None;
            return;
        }
        obj->ProcessFlag = CreatingProcessFlag::IsPrepareCreate;
    } else {
        if (obj->ProcessFlag == CreatingProcessFlag::IsPrepareDestroy) return;
        if (obj->ProcessFlag == CreatingProcessFlag::IsPrepareCreate) {
            obj->ProcessFlag = CreatingProcessFlag::None;
            return;
        }
        obj->ProcessFlag = CreatingProcessFlag::IsPrepareDestroy;
    }
    if (!m_ProcessTaskQueue) m_ProcessTaskQueue = std::make_unique<std::deque<SceneObject*>>();
    m_ProcessTaskQueue->push_back(obj);
    if (!m_IsTaskRunning) StartRoutine(AsynTaskProcess());
}

engine::Routine SceneObjectLoadController::AsynTaskProcess()
{
    if (!m_ProcessTaskQueue) co_await engine::NextFrame{};
    m_IsTaskRunning = true;
    // The queue is looked up on every turn: a clean-up may drop it while a show runs.
    while (m_ProcessTaskQueue && !m_ProcessTaskQueue->empty()) {
        SceneObject* obj = m_ProcessTaskQueue->front();
        m_ProcessTaskQueue->pop_front();
        if (!obj) continue;
        if (obj->ProcessFlag == CreatingProcessFlag::IsPrepareCreate) {
            obj->ProcessFlag = CreatingProcessFlag::None;
            if (obj->OnShow(transform())) co_await engine::EndOfFrame{};
        } else if (obj->ProcessFlag == CreatingProcessFlag::IsPrepareDestroy) {
            obj->ProcessFlag = CreatingProcessFlag::None;
            obj->OnHide();
            co_await engine::EndOfFrame{};
        }
    }
    m_IsTaskRunning = false;
}

void SceneObjectLoadController::OnEnable()
{
    // Work queued while the object was inactive is picked up again.
    if (m_ProcessTaskQueue && !m_ProcessTaskQueue->empty() && !m_IsTaskRunning) StartRoutine(AsynTaskProcess());
}

void SceneObjectLoadController::OnDisable()
{
    // Deactivating the object (or destroying the component) stops the step routine; the
    // flag must not go on claiming that it runs, or nothing queued later would start it.
    auto go = entity();
    if (IsDestroyed() || !go || !go->activeInTree()) m_IsTaskRunning = false;
}

void SceneObjectLoadController::OnDestroy()
{
    if (m_Busy > 0) {
        m_CleanUpPending = true;
        return;
    }
    CleanUp();
}

void SceneObjectLoadController::CleanUp()
{
    // Shown objects are not hidden, and the pre-destroy queue keeps its entries.
    m_CleanUpPending = false;
    if (m_Tree) m_Tree->Clear();
    m_Tree.reset();
    if (m_ProcessTaskQueue) m_ProcessTaskQueue->clear();
    m_ProcessTaskQueue.reset();
    m_LoadedObjectLinkedList.clear();
    m_TriggerHandle = nullptr;
}
