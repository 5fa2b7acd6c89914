#include "engine/World.h"

#include <algorithm>
#include <chrono>

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/Gui.h"
#include "engine/Log.h"
#include "engine/Time.h"

namespace engine {

namespace {
std::int64_t NowNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
constexpr const char* kKeptScene = "DontDestroyOnLoad";
}  // namespace

World& World::Instance()
{
    static World* world = new World;  // never destroyed: objects may outlive static teardown
    return *world;
}

World::World() { clock_.startNanos = NowNanos(); }

void World::LogGuardError(const char* what) { Log::Error(what); }

template <class Fn>
void World::ForEachBehaviour(Fn&& fn)
{
    // Behaviours added while a pass runs take part from the next pass on.
    const std::size_t n = behaviours_.size();
    for (std::size_t i = 0; i < n; ++i) {
        // A copy of the pointer: the pass may append to the list and move it.
        Behaviour* b = behaviours_[i].get();
        if (!b->IsDestroyed()) fn(*b);
    }
}

void World::Step(float dt)
{
    if (dt < 0) dt = 0;
    clock_.frameCount.fetch_add(1);
    clock_.unscaledDeltaTime = dt;
    clock_.deltaTime = dt * clock_.timeScale;
    clock_.time += clock_.deltaTime;

    if (!pendingScene_.empty()) {
        std::string name = std::exchange(pendingScene_, {});
        LoadSceneNow(name);
    }

    ForEachBehaviour([](Behaviour& b) {
        if (b.live_ && !b.started_) {
            b.started_ = true;
            Guard([&] { b.Start(); });
        }
    });

    clock_.fixedAccumulator += std::min(clock_.deltaTime, clock_.maximumDeltaTime);
    const double step = clock_.fixedDeltaTime;
    while (step > 0 && clock_.fixedAccumulator + 1e-9 >= step) {
        clock_.fixedAccumulator -= step;
        clock_.fixedTime += step;
        clock_.inFixedStep = true;
        ForEachBehaviour([](Behaviour& b) {
            if (b.live_ && b.started_) Guard([&] { b.FixedUpdate(); });
        });
        // By index: a system may register another one while it runs.
        for (std::size_t i = 0; i < systems_.size(); ++i) {
            auto s = systems_[i];
            Guard([&] { s->PhysicsStep(static_cast<float>(step)); });
        }
        clock_.inFixedStep = false;
    }

    ForEachBehaviour([](Behaviour& b) {
        if (b.live_ && b.started_) Guard([&] { b.Update(); });
    });
    ForEachBehaviour([](Behaviour& b) { b.ResumeRoutines(RoutinePhase::Update); });
    ForEachBehaviour([](Behaviour& b) { b.RunInvokes(); });
    ForEachBehaviour([](Behaviour& b) {
        if (b.live_ && b.started_) Guard([&] { b.LateUpdate(); });
    });
    for (std::size_t i = 0; i < systems_.size(); ++i) {
        auto s = systems_[i];
        Guard([&] { s->Render(); });
    }

    GUI::BeginFrame();
    ForEachBehaviour([](Behaviour& b) {
        if (b.live_ && b.started_) Guard([&] { b.OnGUI(); });
    });

    clock_.inEndOfFrame = true;
    ForEachBehaviour([](Behaviour& b) { b.ResumeRoutines(RoutinePhase::EndOfFrame); });
    clock_.inEndOfFrame = false;

    FlushDestroyed();
}

void World::Add(const std::shared_ptr<GameObject>& obj)
{
    obj->scene_ = activeScene_;
    objects_.push_back(obj);
}

void World::AddBehaviour(const std::shared_ptr<Behaviour>& b) { behaviours_.push_back(b); }

void World::DestroyLater(const std::shared_ptr<Object>& obj)
{
    if (std::dynamic_pointer_cast<Transform>(obj)) {
        Log::Error("Destroying the transform component is not permitted. Destroy the GameObject instead.");
        return;
    }
    obj->MarkDestroyed();
    pendingDestroy_.push_back(obj);
}

void World::DestroyNow(const std::shared_ptr<Object>& obj)
{
    if (std::dynamic_pointer_cast<Transform>(obj)) {
        Log::Error("Destroying the transform component is not permitted. Destroy the GameObject instead.");
        return;
    }
    obj->MarkDestroyed();
    obj->Finalize();
    std::erase_if(objects_, [](const auto& o) { return o->IsDestroyed(); });
}

void World::FlushDestroyed()
{
    // Callbacks may destroy more objects; those go in the same sweep.
    while (!pendingDestroy_.empty()) {
        auto batch = std::exchange(pendingDestroy_, {});
        for (auto& obj : batch) obj->Finalize();
    }
    std::erase_if(objects_, [](const auto& o) { return o->IsDestroyed(); });
    std::erase_if(behaviours_, [](const auto& b) { return b->IsDestroyed(); });
}

void World::RegisterScene(const std::string& name, std::function<void()> build) { scenes_[name] = std::move(build); }

bool World::HasScene(const std::string& name) const { return scenes_.count(name) != 0; }

void World::LoadScene(const std::string& name)
{
    if (!HasScene(name)) {
        Log::Error("Scene '" + name +
                   "' couldn't be loaded because it has not been added to the build settings or the AssetBundle "
                   "has not been loaded.");
        return;
    }
    pendingScene_ = name;
}

void World::LoadSceneNow(const std::string& name)
{
    auto it = scenes_.find(name);
    if (it == scenes_.end()) {
        Log::Error("Scene '" + name + "' couldn't be loaded because it has not been added to the build settings.");
        return;
    }
    for (auto& root : RootObjects())
        if (root->scene() != kKeptScene) DestroyNow(root.shared());
    activeScene_ = name;
    Guard(it->second);
    auto callbacks = sceneLoaded_;
    for (auto& cb : callbacks) Guard([&] { cb(name); });
}

void World::Boot(const std::string& firstScene)
{
    LoadSceneNow(firstScene);
    auto hooks = afterFirstScene_;
    for (auto& h : hooks) Guard(h);
}

void World::AddAfterFirstSceneLoad(std::function<void()> hook) { afterFirstScene_.push_back(std::move(hook)); }

void World::AddSceneLoaded(std::function<void(const std::string&)> cb) { sceneLoaded_.push_back(std::move(cb)); }

void World::AddSystem(std::shared_ptr<WorldSystem> system) { systems_.push_back(std::move(system)); }

std::vector<Ref<GameObject>> World::Objects() const
{
    std::vector<Ref<GameObject>> out;
    for (auto& o : objects_)
        if (!o->IsDestroyed()) out.emplace_back(o);
    return out;
}

std::vector<Ref<GameObject>> World::RootObjects() const
{
    std::vector<Ref<GameObject>> out;
    for (auto& o : objects_)
        if (!o->IsDestroyed() && !o->transform()->parent()) out.emplace_back(o);
    return out;
}

// Time reads the world's clock.
float Time::deltaTime()
{
    return World::Instance().clock().inFixedStep ? fixedDeltaTime() : World::Instance().clock().deltaTime;
}
float Time::unscaledDeltaTime() { return World::Instance().clock().unscaledDeltaTime; }
float Time::time() { return static_cast<float>(timeAsDouble()); }
double Time::timeAsDouble()
{
    auto& c = World::Instance().clock();
    return c.inFixedStep ? c.fixedTime : c.time;
}
float Time::fixedDeltaTime() { return World::Instance().clock().fixedDeltaTime; }
void Time::SetFixedDeltaTime(float s) { World::Instance().clock().fixedDeltaTime = s; }
float Time::fixedTime() { return static_cast<float>(World::Instance().clock().fixedTime); }
float Time::timeScale() { return World::Instance().clock().timeScale; }
void Time::SetTimeScale(float s) { World::Instance().clock().timeScale = s < 0 ? 0 : s; }
std::int64_t Time::frameCount() { return World::Instance().clock().frameCount.load(); }
bool Time::inFixedTimeStep() { return World::Instance().clock().inFixedStep; }
bool Time::inEndOfFrame() { return World::Instance().clock().inEndOfFrame; }
float Time::realtimeSinceStartup()
{
    return static_cast<float>((NowNanos() - World::Instance().clock().startNanos) / 1e9);
}

}  // namespace engine
