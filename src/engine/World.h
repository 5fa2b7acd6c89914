#pragma once
// The world: every scene object, the registered scenes, simulated time and the frame
// loop. One per process.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Object.h"

namespace engine {

class GameObject;
class Behaviour;

// An engine module that takes part in the frame (physics, rendering, audio, ...).
class WorldSystem {
public:
    virtual ~WorldSystem() = default;
    // After each fixed step's FixedUpdate calls, with the fixed delta.
    virtual void PhysicsStep(float dt) {}
    // The render pass, after LateUpdate.
    virtual void Render() {}
};

class World {
public:
    static World& Instance();

    // Runs one frame with the given delta in seconds:
    //   scene load requested last frame; Start of new behaviours; fixed steps (each
    //   FixedUpdate then the physics step); Update; routines; invokes; LateUpdate;
    //   render; GUI; end-of-frame routines; deferred destroys.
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
    std::vector<Ref<GameObject>> Objects() const;
    std::vector<Ref<GameObject>> RootObjects() const;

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
    friend class GameObject;
    friend class Behaviour;
    World();
    void Add(const std::shared_ptr<GameObject>& obj);
    void AddBehaviour(const std::shared_ptr<Behaviour>& b);
    void DestroyLater(const std::shared_ptr<Object>& obj);
    void DestroyNow(const std::shared_ptr<Object>& obj);
    void LoadSceneNow(const std::string& name);
    void FlushDestroyed();
    template <class Fn>
    void ForEachBehaviour(Fn&& fn);

    std::vector<std::shared_ptr<GameObject>> objects_;
    // Held strongly so that a pass costs no lock per behaviour; destroyed ones leave at the
    // end of the frame with their objects.
    std::vector<std::shared_ptr<Behaviour>> behaviours_;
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
