/*
 * Runs the game frame by frame and owns the objects, scenes, systems and clock. Step advances the
 * clock, loads a waiting scene, then visits the behaviours pass by pass, with physics and
 * rendering in between, and ends by flushing destroyed objects. Each pass has its own list, sorted
 * by the order in which behaviours were attached. Joining a list takes effect at once, while
 * leaving is only queued until Sweep, so a running visit never loses entries. The Time functions
 * read the same clock, so their answers depend on the stage of the frame.
 */
#include "engine/World.h"

#include <algorithm>
#include <chrono>
#include <utility>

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
// Must match the name GameObject::DontDestroyOnLoad writes, or a scene load would destroy the kept
// objects.
constexpr const char* kKeptScene = "DontDestroyOnLoad";

// A pass asks early for the behaviours a few turns ahead of it: they lie apart in memory,
// and a hook is soon done compared with a read from main memory. What it asks for is the
// start of each, the engine's own state and the first fields of the derived class.
constexpr std::size_t kPrefetchAhead = 4;
constexpr std::size_t kPrefetchBytes = 160;
inline void Prefetch(const void* object)
{
    const char* p = static_cast<const char*>(object);
    // Touches offsets 0, 64 and 128; the last byte is asked for separately because the object need
    // not start on a cache line. Starting 48 bytes into a 64-byte line, the range ends at byte
    // 207, in a fourth line that the loop alone would miss.
    for (std::size_t at = 0; at < kPrefetchBytes; at += 64) __builtin_prefetch(p + at);
    __builtin_prefetch(p + kPrefetchBytes - 1);
}
}  // namespace

World& World::Instance()
{
    static World* world = new World;  // never destroyed: objects may outlive static teardown
    return *world;
}

World::World() { clock_.startNanos = NowNanos(); }

void World::LogGuardError(const char* what) { Log::Error(what); }

// Calls fn for the live entries of one pass in attach order. Visits can nest when a hook runs a
// frame itself, so each keeps its cursor on the stack, linked to the outer one, where Listen can
// reach and adjust them all.
template <class Fn>
void World::Visit(PassId pass, Fn&& fn)
{
    PassList& list = passes_[pass];
    // Behaviours attached while a pass runs take part from the next pass on.
    const std::uint64_t limit = nextOrder_;
    PassCursor cursor{0, list.cursors};
    list.cursors = &cursor;
    ++visiting_;
    // A destructor does the clean-up, so it also happens when fn throws.
    struct Restore {
        World& world;
        PassList& list;
        PassCursor& cursor;
        std::size_t scopes;
        ~Restore()
        {
            list.cursors = cursor.outer;
            --world.visiting_;
            // Ends only the scopes that joined during this visit, newest first. With two on the
            // stack at the start and four now, the fourth and then the third get EndPass. Each is
            // popped before its call, so EndPass may itself start a visit.
            while (world.passScopes_.size() > scopes) {
                PassScope* scope = world.passScopes_.back();
                world.passScopes_.pop_back();
                scope->EndPass();
            }
        }
    } restore{*this, list, cursor, passScopes_.size()};
    while (cursor.next < list.entries.size()) {
        if (cursor.next + kPrefetchAhead < list.entries.size())
            Prefetch(list.entries[cursor.next + kPrefetchAhead].behaviour.get());
        // The cursor moves on before the hook runs, so it points just past the current entry.
        // While index 2 is visited, next is 3: an insertion at 2 shifts the current entry to 3 and
        // Listen raises next to 4, so nothing is visited twice. An insertion at 3 needs no change
        // and still gets its turn.
        const PassEntry& entry = list.entries[cursor.next++];
        // The list is sorted by order, so everything after this entry is too new as well.
        if (entry.order >= limit) break;
        // A copy of the pointer: the pass may add to the list and move it.
        Behaviour* b = entry.behaviour.get();
        // The list's shared_ptr keeps the behaviour alive during its hook, since Sweep leaves a
        // list alone while it has a cursor.
        if (!b->IsDestroyed()) fn(*b);
    }
}

void World::Step(float dt)
{
    if (dt < 0) dt = 0;
    clock_.frameCount.fetch_add(1);
    clock_.unscaledDeltaTime = dt;
    // A frame of 0.02 seconds at a time scale of 0.5 advances game time by 0.01; a scale of zero
    // freezes it while unscaled time still reports 0.02.
    clock_.deltaTime = dt * clock_.timeScale;
    clock_.time += clock_.deltaTime;

    if (!pendingScene_.empty()) {
        // Emptied before loading, so a LoadScene call made by the new scene's own callbacks waits
        // for the next frame.
        std::string name = std::exchange(pendingScene_, {});
        LoadSceneNow(name);
    }

    Visit(kStartPass, [this](Behaviour& b) {
        if (b.live_ && !b.started_) {
            // Set before the call, so a frame run from inside Start does not start the behaviour
            // again.
            b.started_ = true;
            Guard([&] { b.Start(); });
        }
        // Only a request to leave: Sweep asks Belongs again, so a behaviour disabled here but
        // enabled before the frame ends keeps its place.
        if (b.started_ || !b.live_) passes_[kStartPass].leaving.push_back(&b);
    });

    // The cap bounds the catch-up after a long frame. With a maximum of 0.25 and a step of 0.0625,
    // a frame of one second adds only 0.25, which is four steps from an empty accumulator. What is
    // left below one step carries over to the next frame.
    clock_.fixedAccumulator += std::min(clock_.deltaTime, clock_.maximumDeltaTime);
    // Read once, so a new fixed step set by a hook takes effect in the loop from the next frame. A
    // step of zero or less runs no fixed steps.
    const double step = clock_.fixedDeltaTime;
    while (step > 0 && clock_.fixedAccumulator + 1e-9 >= step) {
        clock_.fixedAccumulator -= step;
        clock_.fixedTime += step;
        // While this is set, Time::time and Time::deltaTime give the fixed values, to hooks and
        // physics systems alike.
        clock_.inFixedStep = true;
        Visit(kFixedUpdatePass, [](Behaviour& b) {
            if (b.live_ && b.started_ && (b.frameHooks_ & Behaviour::kFixedUpdate)) Guard([&] { b.FixedUpdate(); });
        });
        // By index: a system may register another one while it runs.
        for (std::size_t i = 0; i < systems_.size(); ++i) {
            // A copy of the shared_ptr, which stays valid if registering a system moves the
            // vector.
            auto s = systems_[i];
            Guard([&] { s->PhysicsStep(static_cast<float>(step)); });
        }
        clock_.inFixedStep = false;
    }

    Visit(kUpdatePass, [](Behaviour& b) {
        if (b.live_ && b.started_ && (b.frameHooks_ & Behaviour::kUpdate)) Guard([&] { b.Update(); });
    });
    // Used twice a frame, after Update and at the end of the frame; the phase tells a routine
    // which of the two it is being offered.
    auto resume = [this](RoutinePhase phase) {
        Visit(kRoutinePass, [this, phase](Behaviour& b) {
            b.ResumeRoutines(phase);
            if (!b.HasRoutines()) passes_[kRoutinePass].leaving.push_back(&b);
        });
    };
    resume(RoutinePhase::Update);
    Visit(kInvokePass, [this](Behaviour& b) {
        b.RunInvokes();
        if (!b.HasInvokes()) passes_[kInvokePass].leaving.push_back(&b);
    });
    Visit(kLateUpdatePass, [](Behaviour& b) {
        if (b.live_ && b.started_ && (b.frameHooks_ & Behaviour::kLateUpdate)) Guard([&] { b.LateUpdate(); });
    });
    for (std::size_t i = 0; i < systems_.size(); ++i) {
        auto s = systems_[i];
        Guard([&] { s->Render(); });
    }

    GUI::BeginFrame();
    Visit(kGUIPass, [](Behaviour& b) {
        if (b.live_ && b.started_ && (b.frameHooks_ & Behaviour::kOnGUI)) Guard([&] { b.OnGUI(); });
    });

    clock_.inEndOfFrame = true;
    resume(RoutinePhase::EndOfFrame);
    clock_.inEndOfFrame = false;

    // Comes after the last pass, when this frame has no list under a visit, so the lists can be
    // swept.
    FlushDestroyed();
}

bool World::JoinPass(PassScope& scope)
{
    // Outside a visit there is no pass end to wait for: the scope is not kept and EndPass will not
    // be called. On true, the caller must keep the scope alive until EndPass, as only its address
    // is stored.
    if (visiting_ == 0) return false;
    passScopes_.push_back(&scope);
    return true;
}

void World::Add(const std::shared_ptr<GameObject>& obj)
{
    obj->scene_ = activeScene_;
    objects_.push_back(obj);
}

void World::AddBehaviour(const std::shared_ptr<Behaviour>& b)
{
    // Zero means not yet attached. The number is given once and never changes, so a second call
    // does nothing.
    if (b->order_ != 0) return;
    b->order_ = nextOrder_++;
    static constexpr std::pair<std::uint8_t, PassId> kHooks[] = {{Behaviour::kFixedUpdate, kFixedUpdatePass},
                                                                 {Behaviour::kUpdate, kUpdatePass},
                                                                 {Behaviour::kLateUpdate, kLateUpdatePass},
                                                                 {Behaviour::kOnGUI, kGUIPass}};
    for (auto [hook, pass] : kHooks)
        if (b->frameHooks_ & hook) Listen(*b, pass);
}

void World::Listen(Behaviour& b, PassId pass)
{
    const auto bit = static_cast<std::uint8_t>(1u << pass);
    // A behaviour queued to leave still has its bit set, so joining again adds no second entry.
    // Sweep then finds that it belongs and keeps the old one.
    if (b.order_ == 0 || (b.listed_ & bit) || b.IsDestroyed()) return;
    PassList& list = passes_[pass];
    auto& entries = list.entries;
    // Mostly the newest behaviour, at the end; an older one goes to its place in the order.
    std::size_t at = entries.size();
    // With orders 3, 5 and 9 listed, a behaviour of order 7 stops at 9 and goes in at index 2.
    if (!entries.empty() && entries.back().order > b.order_)
        at = static_cast<std::size_t>(
            std::upper_bound(entries.begin(), entries.end(), b.order_,
                             [](std::uint64_t order, const PassEntry& e) { return order < e.order; }) -
            entries.begin());
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at),
                   PassEntry{std::static_pointer_cast<Behaviour>(b.shared_from_this()), b.order_});
    b.listed_ |= bit;
    // A running visit has its turn for the new entry still ahead only when it comes
    // after the one being visited.
    for (PassCursor* c = list.cursors; c; c = c->outer)
        if (at < c->next) ++c->next;
}

void World::Leave(Behaviour& b)
{
    // The lists stay as they are until Sweep, so this can be called from inside a hook.
    for (int pass = 0; pass < kPassCount; ++pass)
        if (b.listed_ & (1u << pass)) passes_[pass].leaving.push_back(&b);
}

void World::FrameHooksChanged(Behaviour& b, std::uint8_t before)
{
    static constexpr std::pair<std::uint8_t, PassId> kHooks[] = {{Behaviour::kFixedUpdate, kFixedUpdatePass},
                                                                 {Behaviour::kUpdate, kUpdatePass},
                                                                 {Behaviour::kLateUpdate, kLateUpdatePass},
                                                                 {Behaviour::kOnGUI, kGUIPass}};
    // A hook switched on joins its list at once. One switched off stays listed until Sweep, but
    // the visits test frameHooks_ again, so it is not called in the meantime.
    for (auto [hook, pass] : kHooks) {
        const bool had = before & hook, has = b.frameHooks_ & hook;
        if (has && !had)
            Listen(b, pass);
        else if (had && !has && (b.listed_ & (1u << pass)))
            passes_[pass].leaving.push_back(&b);
    }
}

// Decides at sweep time whether an entry stays. For the hook passes it ignores live_: a disabled
// behaviour keeps its entry and is passed over by the visit, so toggling it costs no list work.
bool World::Belongs(const Behaviour& b, PassId pass)
{
    if (b.IsDestroyed()) return false;
    switch (pass) {
        case kStartPass:
            return b.live_ && !b.started_;
        case kFixedUpdatePass:
            return b.frameHooks_ & Behaviour::kFixedUpdate;
        case kUpdatePass:
            return b.frameHooks_ & Behaviour::kUpdate;
        case kLateUpdatePass:
            return b.frameHooks_ & Behaviour::kLateUpdate;
        case kGUIPass:
            return b.frameHooks_ & Behaviour::kOnGUI;
        case kRoutinePass:
            return b.HasRoutines();
        case kInvokePass:
            return b.HasInvokes();
        case kPassCount:
            break;
    }
    return false;
}

// Removes the queued behaviours that no longer belong, in a single walk over the list. When a
// visit is under way it returns with the queue untouched, and a later sweep handles it.
void World::Sweep(PassId pass)
{
    PassList& list = passes_[pass];
    // Not under a running visit of the list (a frame run from inside a hook).
    if (list.leaving.empty() || list.cursors) return;
    // Every behaviour in leaving is still on the list: entries leave only here.
    auto leaving = std::exchange(list.leaving, {});
    // Sorted by address only to bring duplicates together; one behaviour may have been queued
    // several times in a frame.
    std::sort(leaving.begin(), leaving.end());
    leaving.erase(std::unique(leaving.begin(), leaving.end()), leaving.end());
    std::vector<std::uint64_t> gone;
    const auto bit = static_cast<std::uint8_t>(1u << pass);
    for (Behaviour* b : leaving)
        if (!Belongs(*b, pass)) {
            b->listed_ &= static_cast<std::uint8_t>(~bit);
            gone.push_back(b->order_);
        }
    if (gone.empty()) return;
    // Now in the same order as the list, so both can be walked side by side.
    std::sort(gone.begin(), gone.end());
    // The entries let go last: a behaviour's release must not find the list half-swept.
    std::vector<std::shared_ptr<Behaviour>> released;
    released.reserve(gone.size());
    auto& entries = list.entries;
    std::size_t out = 0, g = 0;
    // With orders 1, 2, 4 and 6 listed and 2 and 4 gone, 1 stays, 2 and 4 move to released, and 6
    // slides down to index 1. The list is then cut to two entries.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        while (g < gone.size() && gone[g] < entries[i].order) ++g;
        if (g < gone.size() && gone[g] == entries[i].order)
            released.push_back(std::move(entries[i].behaviour));
        else if (out != i)
            entries[out++] = std::move(entries[i]);
        else
            ++out;
    }
    entries.resize(out);
}

void World::DestroyLater(const std::shared_ptr<Object>& obj)
{
    if (std::dynamic_pointer_cast<Transform>(obj)) {
        Log::Error("Destroying the transform component is not permitted. Destroy the GameObject instead.");
        return;
    }
    // Marked at once, so visits skip it for the rest of the frame; its closing callbacks wait for
    // FlushDestroyed.
    obj->MarkDestroyed();
    objectsDestroyed_ = true;
    pendingDestroy_.push_back(obj);
}

void World::DestroyNow(const std::shared_ptr<Object>& obj)
{
    if (std::dynamic_pointer_cast<Transform>(obj)) {
        Log::Error("Destroying the transform component is not permitted. Destroy the GameObject instead.");
        return;
    }
    obj->MarkDestroyed();
    // Runs OnDisable and OnDestroy before returning, unlike DestroyLater.
    obj->Finalize();
    std::erase_if(objects_, [](const auto& o) { return o->IsDestroyed(); });
}

void World::FlushDestroyed()
{
    // Callbacks may destroy more objects; those go in the same sweep.
    while (!pendingDestroy_.empty()) {
        // Swapped out first, so a callback that destroys something appends to a fresh vector and
        // not to the one being walked.
        auto batch = std::exchange(pendingDestroy_, {});
        for (auto& obj : batch) obj->Finalize();
    }
    // Most frames destroy nothing: no walk over every object then.
    if (std::exchange(objectsDestroyed_, false))
        std::erase_if(objects_, [](const auto& o) { return o->IsDestroyed(); });
    // After the finalizing, so behaviours that its callbacks queued to leave go in the same frame.
    for (int pass = 0; pass < kPassCount; ++pass) Sweep(static_cast<PassId>(pass));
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
    // Loaded at the start of the next Step. Of several requests made before then, the last one
    // wins.
    pendingScene_ = name;
}

void World::LoadSceneNow(const std::string& name)
{
    auto it = scenes_.find(name);
    if (it == scenes_.end()) {
        Log::Error("Scene '" + name + "' couldn't be loaded because it has not been added to the build settings.");
        return;
    }
    // RootObjects returns its own vector, so DestroyNow can erase from objects_ during the loop.
    // Children go with their roots.
    for (auto& root : RootObjects())
        if (root->scene() != kKeptScene) DestroyNow(root.shared());
    // Set before the build function runs, because Add stamps new objects with the active scene.
    activeScene_ = name;
    Guard(it->second);
    // A copy, so a callback can register another one; the new one first hears of the next load.
    auto callbacks = sceneLoaded_;
    for (auto& cb : callbacks) Guard([&] { cb(name); });
}

void World::Boot(const std::string& firstScene)
{
    LoadSceneNow(firstScene);
    // These run once the first scene is built and its loaded callbacks are done. Hooks added from
    // here on are not called.
    auto hooks = afterFirstScene_;
    for (auto& h : hooks) Guard(h);
}

void World::AddAfterFirstSceneLoad(std::function<void()> hook) { afterFirstScene_.push_back(std::move(hook)); }

void World::AddSceneLoaded(std::function<void(const std::string&)> cb) { sceneLoaded_.push_back(std::move(cb)); }

void World::AddSystem(std::shared_ptr<WorldSystem> system) { systems_.push_back(std::move(system)); }

std::vector<Ref<GameObject>> World::Objects() const
{
    std::vector<Ref<GameObject>> out;
    // Marked objects stay in objects_ until the flush, so they are filtered out here. The result
    // is a snapshot that callers can walk while creating or destroying objects.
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
    // Fixed time moves in whole steps and can differ from frame time, so a time kept from one
    // stage should not be compared with a reading from the other.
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
    // Subtracted as whole nanoseconds before the division, which keeps precision: 1,500,000,000
    // becomes 1.5. The time scale has no effect on it.
    return static_cast<float>((NowNanos() - World::Instance().clock().startNanos) / 1e9);
}

}  // namespace engine
