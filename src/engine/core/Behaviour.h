#pragma once
// A component with a lifecycle: the world calls its hooks in the frame order
//   Awake, OnEnable (when created or activated), Start (before its first update),
//   FixedUpdate (each fixed step), Update, routines, invokes, OnAnimatorIK (beside an
//   animator), LateUpdate, OnGUI, end-of-frame routines, and OnDisable / OnDestroy.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Routine.h"

namespace engine {

// Handle of a started routine, for StopRoutine.
struct RoutineHandle {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
};

struct Collision;
class Collider;
struct BehaviourSlot;

class Behaviour : public Component {
public:
    // The per-frame hooks as flags. The frame loop keeps one list per hook of the
    // behaviours that declare it, so a pass visits only those.
    enum FrameHook : std::uint8_t {
        kFixedUpdate = 1 << 0,
        kUpdate = 1 << 1,
        kLateUpdate = 1 << 2,
        kOnGUI = 1 << 3,
        kNoFrameHooks = 0,
        kAllFrameHooks = kFixedUpdate | kUpdate | kLateUpdate | kOnGUI,
    };

    // What a direct hook reads (see SetDirectHook): a pointer and a few integers.
    struct HookWords {
        void* context = nullptr;
        std::int32_t word[6] = {};
    };
    using DirectHook = void (*)(Behaviour& self, FrameHook hook, const HookWords& words);

    bool enabled() const { return enabled_; }
    void SetEnabled(bool on);
    bool activeAndEnabled() const;

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnGUI() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    // Contacts and trigger overlaps found by a physics step, delivered right after it to
    // the behaviours of both objects involved (and of their rigid bodies' objects).
    virtual void OnCollisionEnter(const Collision& collision) {}
    virtual void OnCollisionStay(const Collision& collision) {}
    virtual void OnCollisionExit(const Collision& collision) {}
    virtual void OnTriggerEnter(const Ref<Collider>& other) {}
    virtual void OnTriggerStay(const Ref<Collider>& other) {}
    virtual void OnTriggerExit(const Ref<Collider>& other) {}
    // The render pass, for the behaviours of a renderer's object: the renderer came into
    // the view of some camera after being seen by none, left the view of the last camera
    // that saw it, or is about to be drawn for one camera (once per camera and frame).
    virtual void OnBecameVisible() {}
    virtual void OnBecameInvisible() {}
    virtual void OnWillRenderObject() {}
    // The animation update, for the behaviours of an animator's object: once per layer of
    // the animator in every frame, after the animators have advanced.
    virtual void OnAnimatorIK(int layerIndex) {}

    // Routines run while the scene object is active; deactivating it or destroying the
    // behaviour stops them. Starting one runs it at once up to its first wait.
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(RoutineHandle c);
    void StopAllRoutines();
    std::size_t RunningRoutines() const;
    // Whether the routine of this handle is still running (not finished, not stopped).
    bool IsRunning(RoutineHandle c) const;

    // Calls a method by name, after a delay or repeatedly. Methods are the ones the
    // behaviour's type has defined with DefineMethod.
    void Invoke(const std::string& method, float delay);
    void InvokeRepeating(const std::string& method, float delay, float repeatRate);
    void CancelInvoke();
    void CancelInvoke(const std::string& method);
    bool IsInvoking() const;
    bool IsInvoking(const std::string& method) const;
    // Calls a defined method now; false when there is none of that name.
    bool SendMessage(const std::string& method);

protected:
    // Declares which per-frame hooks this kind of behaviour overrides (all by default);
    // the frame loop calls no other. May change at any time, also while a pass runs: a
    // behaviour that gains a hook is called in the running pass when its turn is still
    // ahead, as if it had always had it.
    void SetFrameHooks(std::uint8_t hooks);
    std::uint8_t frameHooks() const { return frameHooks_; }
    // For a behaviour whose FixedUpdate, Update and LateUpdate only forward to something
    // a few words name (a script function): the frame loop then calls `hook` with the
    // words in their place, reading them from its own dense records instead of from the
    // behaviour, which a pass over many behaviours would otherwise fetch one by one from
    // all over memory. The hook must read the words before it does anything that may
    // change them. Null goes back to the virtual functions.
    void SetDirectHook(DirectHook hook, const HookWords& words);
    void DefineMethod(const std::string& name, std::function<void()> fn);
    void MarkDestroyed() override;
    void Finalize() override;

private:
    friend class World;
    friend class Entity;
    template <class T, class... Args>
    friend std::shared_ptr<T> MakeComponent(Args&&... args);
    // Narrows the hooks to those the behaviour's type overrides (see MakeComponent).
    void SetTypeHooks(std::uint8_t hooks);
    struct RunningRoutine {
        std::uint64_t id;
        Routine routine;
        bool stopped = false;
    };
    struct PendingInvoke {
        std::string method;
        double due;
        float rate;  // <= 0: once
    };
    // What most behaviours never use, made on first use: a behaviour stays small, so
    // that the passes over many of them read little memory.
    struct Schedule {
        int resuming = 0;
        std::uint64_t nextRoutineId = 1;
        // A deque: routines started by a running routine are appended without moving the
        // one that is running.
        std::deque<RunningRoutine> routines;
        std::vector<PendingInvoke> invokes;
        std::map<std::string, std::function<void()>, std::less<>> methods;
    };

    void ResumeRoutines(RoutinePhase phase);
    void RunInvokes();
    void RefreshState();
    // Copies what the frame loop reads into the world's record of this behaviour.
    void Mirror();
    Schedule& schedule();
    bool HasRoutines() const { return schedule_ && !schedule_->routines.empty(); }
    bool HasInvokes() const { return schedule_ && !schedule_->invokes.empty(); }

    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool live_ = false;                         // between OnEnable and OnDisable
    std::uint8_t frameHooks_ = kAllFrameHooks;  // declaredHooks_ & typeHooks_
    std::uint8_t declaredHooks_ = kAllFrameHooks;
    std::uint8_t typeHooks_ = kAllFrameHooks;
    DirectHook directHook_ = nullptr;
    HookWords hookWords_;
    // The world's record of this behaviour, from attachment until the world lets the
    // behaviour go after its destruction.
    BehaviourSlot* slot_ = nullptr;
    std::unique_ptr<Schedule> schedule_;
};

// A started routine as an operation to wait for (co_await, or a script's coroutine.www):
// done once the routine has finished or was stopped, or its behaviour is gone.
struct RoutineOperation {
    Ref<Behaviour> owner;
    RoutineHandle handle;
    bool IsDone() const { return !owner || !owner->IsRunning(handle); }
};

namespace detail {
// Whether T only inherits Behaviour's empty hook. An override that is not public cannot be
// named here and counts as an override, so the answer errs towards calling.
template <class T>
concept InheritsFixedUpdate = requires
{
    {
        &T::FixedUpdate
        } -> std::same_as<void (Behaviour::*)()>;
};
template <class T>
concept InheritsUpdate = requires
{
    {
        &T::Update
        } -> std::same_as<void (Behaviour::*)()>;
};
template <class T>
concept InheritsLateUpdate = requires
{
    {
        &T::LateUpdate
        } -> std::same_as<void (Behaviour::*)()>;
};
template <class T>
concept InheritsOnGUI = requires
{
    {
        &T::OnGUI
        } -> std::same_as<void (Behaviour::*)()>;
};
}  // namespace detail

// The per-frame hooks that behaviour type T (or a base between it and Behaviour) overrides.
template <class T>
constexpr std::uint8_t OverriddenFrameHooks()
{
    return (detail::InheritsFixedUpdate<T> ? 0 : Behaviour::kFixedUpdate) |
           (detail::InheritsUpdate<T> ? 0 : Behaviour::kUpdate) |
           (detail::InheritsLateUpdate<T> ? 0 : Behaviour::kLateUpdate) |
           (detail::InheritsOnGUI<T> ? 0 : Behaviour::kOnGUI);
}

// Makes a component. A behaviour made here is visited only by the frame passes whose hook
// its type overrides: a collider or a renderer costs the update passes nothing. (One made
// with a plain make_shared is visited by every pass it declares.)
template <class T, class... Args>
std::shared_ptr<T> MakeComponent(Args&&... args)
{
    auto c = std::make_shared<T>(std::forward<Args>(args)...);
    if constexpr (std::is_base_of_v<Behaviour, T>) c->Behaviour::SetTypeHooks(OverriddenFrameHooks<T>());
    return c;
}

}  // namespace engine
