#pragma once
// The world: every scene object, the registered scenes, simulated time and the frame
// loop. One per process.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Object.h"

namespace engine {

class Entity;
class Behaviour;
struct BehaviourSlot;

// An engine module that takes part in the frame (physics, rendering, audio, ...).
class WorldSystem {
public:
    virtual ~WorldSystem() = default;
    // After each fixed step's FixedUpdate calls, with the fixed delta.
    virtual void PhysicsStep(float dt) {}
    // The animation update, after Update, the step routines and the repeating invokes and
    // before LateUpdate, with the frame's delta.
    virtual void AnimationUpdate(float dt) {}
    // The render pass, after LateUpdate.
    virtual void Render() {}
};

// What a run of direct hooks shares (see Behaviour::SetDirectHook), set up once for the
// run rather than once per call: a script runtime keeps its error handler on its stack.
// A run lasts while a pass calls direct hooks one after another; it ends before the pass
// calls anything else, and when the pass ends.
class DirectRunScope {
public:
    virtual void EndRun() noexcept = 0;

protected:
    ~DirectRunScope() = default;
};

class World {
public:
    static World& Instance();

    // Runs one frame with the given delta in seconds:
    //   scene load requested last frame; Start of new behaviours; fixed steps (each
    //   FixedUpdate then the physics step); Update; routines; invokes; the animation
    //   update; LateUpdate; render; GUI; end-of-frame routines; deferred destroys.
    void Step(float deltaTime);

    // Scenes are code that builds scene objects, registered by name.
    void RegisterScene(const std::string& name, std::function<void()> build);
    bool HasScene(const std::string& name) const;
    // Loads at the start of the next frame, destroying every object not kept.
    void LoadScene(const std::string& name);
    const std::string& activeScene() const { return activeScene_; }
    // Loads the first scene now and then runs the after-first-scene hooks.
    void Boot(const std::string& firstScene);
    void AddAfterFirstSceneLoad(std::function<void()> hook);
    void AddSceneLoaded(std::function<void(const std::string&)> callback);

    void AddSystem(std::shared_ptr<WorldSystem> system);
    template <class T>
    std::shared_ptr<T> GetSystem() const
    {
        for (auto& s : systems_)
            if (auto t = std::dynamic_pointer_cast<T>(s)) return t;
        return nullptr;
    }

    // Live scene objects in creation order.
    std::vector<Ref<Entity>> Objects() const;
    // The first live object, in creation order, that `match` takes; null when none. No list
    // is copied, so `match` must neither make nor destroy objects.
    Ref<Entity> FindObject(const std::function<bool(const Entity&)>& match) const;
    std::vector<Ref<Entity>> RootObjects() const;

    // Calls fn, logging what it throws as an error instead of letting it escape the
    // frame loop. A template, so that the per-hook calls of a frame cost no allocation.
    template <class Fn>
    static void Guard(Fn&& fn)
    {
        try {
            fn();
        } catch (const std::exception& e) {
            LogGuardError(e.what());
        } catch (...) {
            LogGuardError("unknown exception");
        }
    }

    // Ends the scope with the run of direct hooks going on now (in the innermost pass,
    // while a frame runs inside a hook); false when no pass runs.
    bool JoinDirectRun(DirectRunScope& scope)
    {
        if (visiting_ == 0) return false;
        directRuns_.push_back(&scope);
        return true;
    }

    // Time state read through engine::Time.
    struct Clock {
        float deltaTime = 0;
        float unscaledDeltaTime = 0;
        double time = 0;
        float fixedDeltaTime = 0.02f;
        double fixedTime = 0;
        float timeScale = 1;
        float maximumDeltaTime = 1.0f / 3.0f;
        double fixedAccumulator = 0;
        std::atomic<std::int64_t> frameCount{0};
        std::atomic<double> frameTime{0};  // `time` for readers on other threads (the log)
        bool inFixedStep = false;
        bool inEndOfFrame = false;
        std::int64_t startNanos = 0;
    };
    Clock& clock() { return clock_; }

    // While a hierarchy is being assembled (Instantiate, templates), components attach
    // without their creation hooks; the hooks run for the whole hierarchy at the end.
    class ActivationPause {
    public:
        ActivationPause() { ++World::Instance().activationPaused_; }
        ~ActivationPause() { --World::Instance().activationPaused_; }
    };
    bool activationPaused() const { return activationPaused_ > 0; }

private:
    static void LogGuardError(const char* what);
    friend class Object;
    friend class Context;
    friend class Entity;
    friend class Behaviour;

    // The behaviours a pass of the frame visits. Each attached behaviour has a record in
    // the world (BehaviourSlot, kept in dense blocks) holding what the passes read; a pass
    // list holds the records of the behaviours that may take part in its pass, in
    // attachment order (the order every pass keeps), and each visit still checks that
    // the behaviour takes part now; so a list may hold a few that no longer do, which
    // leave it at the end of the frame.
    enum PassId : std::uint8_t {
        kStartPass,        // live and not yet started
        kFixedUpdatePass,  // the frame hooks, by declaration
        kUpdatePass,
        kLateUpdatePass,
        kGUIPass,
        kRoutinePass,  // with step routines
        kInvokePass,   // with pending invokes
        kPassCount
    };
    // Where a running visit of a list is; lists may grow under it.
    struct PassCursor {
        std::size_t next;
        PassCursor* outer;
    };
    struct PassList {
        std::vector<BehaviourSlot*> entries;
        // Listed behaviours that may no longer belong, checked at the next sweep.
        std::vector<BehaviourSlot*> leaving;
        PassCursor* cursors = nullptr;
    };

    World();
    ~World();
    void Add(const std::shared_ptr<Entity>& obj);
    void AddBehaviour(const std::shared_ptr<Behaviour>& b);
    void DestroyLater(const std::shared_ptr<Object>& obj);
    void DestroyNow(const std::shared_ptr<Object>& obj);
    void LoadSceneNow(const std::string& name);
    // Destroys every object, kept ones included, and drops the systems (the context ends).
    void Shutdown();
    void FlushDestroyed();
    // Puts a behaviour on a pass list (nothing when it is on it already).
    void Listen(Behaviour& b, PassId pass);
    // A destroyed behaviour leaves every list it is on, and the world lets it go once it
    // is on none.
    void Leave(Behaviour& b);
    void FrameHooksChanged(Behaviour& b, std::uint8_t before);
    static void Mirror(Behaviour& b);
    static bool Belongs(const BehaviourSlot& slot, PassId pass);
    void Sweep(PassId pass);
    void ReleaseSlots();
    // Calls a frame hook of a behaviour that runs it.
    void CallHook(BehaviourSlot& slot, std::uint8_t hook);
    // Before the running pass calls anything but a direct hook.
    void EndDirectRun()
    {
        if (directRuns_.size() > runMark_) EndDirectRuns(runMark_);
    }
    void EndDirectRuns(std::size_t mark) noexcept;
    BehaviourSlot* NewSlot();
    template <class Fn>
    void Visit(PassId pass, Fn&& fn);

    std::vector<std::shared_ptr<Entity>> objects_;
    bool objectsDestroyed_ = false;  // objects_ holds destroyed ones to drop
    std::array<PassList, kPassCount> passes_;
    std::uint64_t nextOrder_ = 1;
    std::vector<std::unique_ptr<BehaviourSlot[]>> slotBlocks_;
    std::size_t slotsUsed_ = 0;  // of the last block
    std::vector<BehaviourSlot*> freeSlots_;
    // Destroyed behaviours whose records go once they are on no list.
    std::vector<BehaviourSlot*> releasing_;
    int visiting_ = 0;  // passes running, nested when a hook runs a frame
    std::vector<DirectRunScope*> directRuns_;
    std::size_t runMark_ = 0;  // where the innermost pass's runs begin in directRuns_
    std::vector<std::shared_ptr<Object>> pendingDestroy_;
    std::map<std::string, std::function<void()>> scenes_;
    std::string activeScene_;
    std::string pendingScene_;
    std::vector<std::function<void()>> afterFirstScene_;
    std::vector<std::function<void(const std::string&)>> sceneLoaded_;
    std::vector<std::shared_ptr<WorldSystem>> systems_;
    Clock clock_;
    int activationPaused_ = 0;
};

}  // namespace engine
