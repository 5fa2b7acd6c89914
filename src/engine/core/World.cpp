/*
 * Runs the frame loop and owns the scene objects, the systems and the records of attached
 * behaviours. Step advances the clock, loads a requested scene, then walks one list of records per
 * pass: starts, fixed steps, updates, routines, invokes, late updates, GUI. Lists stay sorted by
 * attachment order; Listen inserts at once, while departures are queued in leaving and taken out
 * by Sweep when FlushDestroyed ends the frame. Records copy the behaviour's flags, so Mirror has
 * to follow a change to them.
 */
#include "engine/core/World.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "engine/core/Behaviour.h"
#include "engine/core/Context.h"
#include "engine/core/Entity.h"
#include "engine/core/Gui.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace engine {

namespace {
// A steady clock never runs backwards when the system's date is adjusted, so differences between
// two readings hold.
std::int64_t NowNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
// LoadSceneNow spares root objects whose scene has this name.
constexpr const char* kKeptScene = "KeepAcrossScenes";
// Records are allocated in blocks that never move, so the raw pointers in behaviours and pass
// lists stay good while more are added.
constexpr std::size_t kSlotsPerBlock = 256;

// A pass asks early for the records a few turns ahead of it: a record freed and taken
// again by a newer behaviour lies elsewhere in memory than its neighbours in the list.
constexpr std::size_t kPrefetchAhead = 4;
}  // namespace

// What the passes read of one attached behaviour, apart from the behaviour itself: the
// behaviours lie all over memory, their records side by side.
struct BehaviourSlot {
    static constexpr std::uint8_t kLive = 1, kStarted = 2, kDestroyed = 4;

    std::uint64_t order = 0;  // attachment order, from 1
    Behaviour* behaviour = nullptr;
    // When set, CallHook uses it in place of the virtual hooks, except for OnGUI.
    Behaviour::DirectHook direct = nullptr;
    std::uint8_t state = 0;
    std::uint8_t hooks = 0;
    std::uint8_t listed = 0;  // the pass lists holding the record, one bit per list
    // Already queued in releasing_, so that a second Leave does not queue the record twice.
    bool releasing = false;
    Behaviour::HookWords words;
    // Strong: a pass costs no lock per behaviour, and one destroyed during the frame stays
    // valid until its record goes at the frame's end.
    std::shared_ptr<Behaviour> owner;

    bool destroyed() const { return state & kDestroyed; }
    // Whether the frame loop calls this per-frame hook now.
    bool Runs(std::uint8_t hook) const
    {
        // Live and started must both be set and destroyed clear: state 3 passes, while 1 (Start
        // has not run) and 7 (destroyed) fail.
        return (state & (kLive | kStarted | kDestroyed)) == (kLive | kStarted) && (hooks & hook);
    }
};

World& World::Instance() { return Context::Current().Get<World>(); }

World::World()
{
    clock_.startNanos = NowNanos();
    // The objects go first when the context ends, while everything they reach on their
    // way out (the log, the registries, the modules) is still there.
    Context::Current().AtEnd([this] { Shutdown(); });
}
World::~World() = default;

void World::Shutdown()
{
    // Nothing requested earlier may be built now. Systems are dropped last, after the objects' own
    // teardown has run.
    pendingScene_.clear();
    for (auto& root : RootObjects()) DestroyNow(root.shared());
    FlushDestroyed();
    systems_.clear();
}

void World::LogGuardError(const char* what) { Log::Error(what); }

template <class Fn>
void World::Visit(PassId pass, Fn&& fn)
{
    PassList& list = passes_[pass];
    // Behaviours attached while a pass runs take part from the next pass on.
    const std::uint64_t limit = nextOrder_;
    // The cursor lives on the stack and is linked into the list, so Listen can correct it when it
    // inserts an entry. A nested visit of the same list links in front and keeps the outer one
    // behind it.
    PassCursor cursor{0, list.cursors};
    list.cursors = &cursor;
    ++visiting_;
    struct Restore {
        World& world;
        PassList& list;
        PassCursor& cursor;
        std::size_t outerMark;
        ~Restore()
        {
            // Ends the direct runs opened during this visit, also when an exception leaves it.
            // This must come before the outer mark returns, or runs belonging to the outer visit
            // would be ended too.
            world.EndDirectRuns(world.runMark_);
            world.runMark_ = outerMark;
            list.cursors = cursor.outer;
            --world.visiting_;
        }
    } restore{*this, list, cursor, runMark_};
    runMark_ = directRuns_.size();
    while (cursor.next < list.entries.size()) {
        if (cursor.next + kPrefetchAhead < list.entries.size()) {
            const char* ahead = reinterpret_cast<const char*>(list.entries[cursor.next + kPrefetchAhead]);
            // Fetches the first and the last byte, as a record may span more than one cache line.
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + sizeof(BehaviourSlot) - 1);
        }
        // A copy of the pointer: the pass may add to the list and move it.
        BehaviourSlot* slot = list.entries[cursor.next++];
        // Entries are sorted by order, so the first one too new ends the pass. If nextOrder_ was 8
        // at the start, records up to 7 get their turn and one attached meanwhile, with order 8,
        // waits.
        if (slot->order >= limit) break;
        fn(*slot);
    }
}

// Runs one whole frame. The order of the passes is what hooks rely on: LateUpdate, for instance,
// comes after the updates, the routines, the invokes and the systems' AnimationUpdate.
void World::Step(float dt)
{
    if (dt < 0) dt = 0;
    clock_.frameCount.fetch_add(1);
    clock_.unscaledDeltaTime = dt;
    clock_.deltaTime = dt * clock_.timeScale;
    // Summed from scaled deltas, so a time scale of 0 holds it still. frameTime is a separate
    // atomic copy for readers on other threads.
    clock_.time += clock_.deltaTime;
    clock_.frameTime.store(clock_.time);

    if (!pendingScene_.empty()) {
        // Emptied before loading, so a LoadScene called while the scene is being built is kept for
        // the next frame.
        std::string name = std::exchange(pendingScene_, {});
        LoadSceneNow(name);
    }

    Visit(kStartPass, [this](BehaviourSlot& slot) {
        if (slot.destroyed()) return;
        Behaviour& b = *slot.behaviour;
        if (b.live_ && !b.started_) {
            // Set before the call, so Start runs once even if it throws or runs a frame itself.
            // The record's own bit is set beside it because the later passes of this frame read
            // the record.
            b.started_ = true;
            slot.state |= BehaviourSlot::kStarted;
            EndDirectRun();
            Guard([&] { b.Start(); });
        }
        // One switched off before its Start leaves as well; Sweep asks Belongs again and keeps it
        // if it is live by then.
        if (b.started_ || !b.live_) passes_[kStartPass].leaving.push_back(&slot);
    });

    // The cap limits how many fixed steps one long frame can cause. With steps of 0.02 and an
    // empty accumulator, a frame of 0.05 runs two and carries 0.01; the next such frame has 0.06
    // and runs three.
    clock_.fixedAccumulator += std::min(clock_.deltaTime, clock_.maximumDeltaTime);
    const double step = clock_.fixedDeltaTime;
    // A step of 0 would never drain the accumulator, hence the first test. The 1e-9 lets a sum
    // that rounding left a hair short still count as a full step.
    while (step > 0 && clock_.fixedAccumulator + 1e-9 >= step) {
        clock_.fixedAccumulator -= step;
        clock_.fixedTime += step;
        // While this is set, Time::deltaTime and Time::time answer with the fixed step's values.
        // fixedTime has already moved on, so hooks see the time at the end of their step.
        clock_.inFixedStep = true;
        Visit(kFixedUpdatePass, [this](BehaviourSlot& slot) {
            if (slot.Runs(Behaviour::kFixedUpdate)) CallHook(slot, Behaviour::kFixedUpdate);
        });
        // By index: a system may register another one while it runs.
        for (std::size_t i = 0; i < systems_.size(); ++i) {
            // A copy of the pointer, since registering a system may move the vector's storage
            // during the call.
            auto s = systems_[i];
            Guard([&] { s->PhysicsStep(static_cast<float>(step)); });
        }
        clock_.inFixedStep = false;
    }

    Visit(kUpdatePass, [this](BehaviourSlot& slot) {
        if (slot.Runs(Behaviour::kUpdate)) CallHook(slot, Behaviour::kUpdate);
    });
    auto resume = [this](RoutinePhase phase) {
        Visit(kRoutinePass, [this, phase](BehaviourSlot& slot) {
            if (slot.destroyed()) return;
            // Routines may run any code, so an open direct run is ended first, as before Start and
            // the invokes.
            EndDirectRun();
            slot.behaviour->ResumeRoutines(phase);
            if (!slot.behaviour->HasRoutines()) passes_[kRoutinePass].leaving.push_back(&slot);
        });
    };
    resume(RoutinePhase::Update);
    Visit(kInvokePass, [this](BehaviourSlot& slot) {
        if (slot.destroyed()) return;
        EndDirectRun();
        slot.behaviour->RunInvokes();
        if (!slot.behaviour->HasInvokes()) passes_[kInvokePass].leaving.push_back(&slot);
    });
    for (std::size_t i = 0; i < systems_.size(); ++i) {
        auto s = systems_[i];
        Guard([&] { s->AnimationUpdate(clock_.deltaTime); });
    }
    Visit(kLateUpdatePass, [this](BehaviourSlot& slot) {
        if (slot.Runs(Behaviour::kLateUpdate)) CallHook(slot, Behaviour::kLateUpdate);
    });
    for (std::size_t i = 0; i < systems_.size(); ++i) {
        auto s = systems_[i];
        Guard([&] { s->Render(); });
    }

    GUI::BeginFrame();
    Visit(kGUIPass, [this](BehaviourSlot& slot) {
        if (slot.Runs(Behaviour::kOnGUI)) CallHook(slot, Behaviour::kOnGUI);
    });

    clock_.inEndOfFrame = true;
    resume(RoutinePhase::EndOfFrame);
    clock_.inEndOfFrame = false;

    // Last, when this frame's own visits are over and the lists may be compacted.
    FlushDestroyed();
}

// A direct call leaves an open direct run standing, so neighbouring behaviours can share it. The
// virtual path ends the run before the hook's code executes. Both run under Guard.
void World::CallHook(BehaviourSlot& slot, std::uint8_t hook)
{
    Behaviour& b = *slot.behaviour;
    if (slot.direct && hook != Behaviour::kOnGUI) {
        Guard([&] { slot.direct(b, static_cast<Behaviour::FrameHook>(hook), slot.words); });
        return;
    }
    EndDirectRun();
    Guard([&] {
        switch (hook) {
            case Behaviour::kFixedUpdate:
                b.FixedUpdate();
                break;
            case Behaviour::kUpdate:
                b.Update();
                break;
            case Behaviour::kLateUpdate:
                b.LateUpdate();
                break;
            case Behaviour::kOnGUI:
                b.OnGUI();
                break;
            default:
                break;
        }
    });
}

void World::EndDirectRuns(std::size_t mark) noexcept
{
    while (directRuns_.size() > mark) {
        DirectRunScope* scope = directRuns_.back();
        // Taken off the stack before EndRun, so a call that comes back here does not meet the same
        // scope again. Scopes end newest first, down to the mark.
        directRuns_.pop_back();
        scope->EndRun();
    }
}

void World::Add(const std::shared_ptr<Entity>& obj)
{
    // Stamped with the scene active at this moment, which LoadSceneNow compares later.
    obj->scene_ = activeScene_;
    objects_.push_back(obj);
}

void World::AddBehaviour(const std::shared_ptr<Behaviour>& b)
{
    // A behaviour has one record at most; adding it again changes nothing.
    if (b->slot_) return;
    BehaviourSlot* slot = NewSlot();
    slot->order = nextOrder_++;
    slot->behaviour = b.get();
    slot->owner = b;
    b->slot_ = slot;
    // Must come before Listen, which reads the destroyed bit from the record.
    Mirror(*b);
    static constexpr std::pair<std::uint8_t, PassId> kHooks[] = {{Behaviour::kFixedUpdate, kFixedUpdatePass},
                                                                 {Behaviour::kUpdate, kUpdatePass},
                                                                 {Behaviour::kLateUpdate, kLateUpdatePass},
                                                                 {Behaviour::kOnGUI, kGUIPass}};
    for (auto [hook, pass] : kHooks)
        if (b->frameHooks_ & hook) Listen(*b, pass);
    if (b->HasInvokes()) Listen(*b, kInvokePass);  // asked for before it was attached
}

BehaviourSlot* World::NewSlot()
{
    if (!freeSlots_.empty()) {
        BehaviourSlot* slot = freeSlots_.back();
        freeSlots_.pop_back();
        return slot;
    }
    // slotsUsed_ counts within the newest block: with no freed record at hand, the 257th opens a
    // second block.
    if (slotBlocks_.empty() || slotsUsed_ == kSlotsPerBlock) {
        slotBlocks_.push_back(std::make_unique<BehaviourSlot[]>(kSlotsPerBlock));
        slotsUsed_ = 0;
    }
    return &slotBlocks_.back()[slotsUsed_++];
}

// Copies what the passes read from the behaviour into its record. Order, owner and list membership
// are left alone, and an unattached behaviour is ignored.
void World::Mirror(Behaviour& b)
{
    BehaviourSlot* slot = b.slot_;
    if (!slot) return;
    slot->state =
        static_cast<std::uint8_t>((b.live_ ? BehaviourSlot::kLive : 0) | (b.started_ ? BehaviourSlot::kStarted : 0) |
                                  (b.IsDestroyed() ? BehaviourSlot::kDestroyed : 0));
    slot->hooks = b.frameHooks_;
    slot->direct = b.directHook_;
    slot->words = b.hookWords_;
}

void World::Listen(Behaviour& b, PassId pass)
{
    BehaviourSlot* slot = b.slot_;
    const auto bit = static_cast<std::uint8_t>(1u << pass);
    // Calling twice is harmless: the bit shows that the record is already on this list, including
    // while it waits in leaving.
    if (!slot || (slot->listed & bit) || slot->destroyed()) return;
    PassList& list = passes_[pass];
    auto& entries = list.entries;
    // Mostly the newest behaviour, at the end; an older one goes to its place in the order.
    std::size_t at = entries.size();
    if (!entries.empty() && entries.back()->order > slot->order)
        at = static_cast<std::size_t>(
            std::upper_bound(entries.begin(), entries.end(), slot->order,
                             [](std::uint64_t order, const BehaviourSlot* e) { return order < e->order; }) -
            entries.begin());
    // For orders 2, 5, 9, a record of order 7 goes in at index 2. If 9 was being visited, next was
    // 3 and would now point at 9 again; the loop below moves it to 4, and 7 waits for the
    // following pass. Inserted at or after next, it still gets its turn in this one.
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), slot);
    slot->listed |= bit;
    // A running visit has its turn for the new entry still ahead only when it comes
    // after the one being visited.
    for (PassCursor* c = list.cursors; c; c = c->outer)
        if (at < c->next) ++c->next;
}

// Only queues the record. Its entries and the record itself stay valid until FlushDestroyed, so a
// running visit can call this freely.
void World::Leave(Behaviour& b)
{
    BehaviourSlot* slot = b.slot_;
    if (!slot) return;
    for (int pass = 0; pass < kPassCount; ++pass)
        if (slot->listed & (1u << pass)) passes_[pass].leaving.push_back(slot);
    if (!slot->releasing) {
        slot->releasing = true;
        releasing_.push_back(slot);
    }
}

void World::FrameHooksChanged(Behaviour& b, std::uint8_t before)
{
    // First, because Runs reads the record: a hook taken away stops being called at once, though
    // its entry stays until the sweep.
    Mirror(b);
    BehaviourSlot* slot = b.slot_;
    static constexpr std::pair<std::uint8_t, PassId> kHooks[] = {{Behaviour::kFixedUpdate, kFixedUpdatePass},
                                                                 {Behaviour::kUpdate, kUpdatePass},
                                                                 {Behaviour::kLateUpdate, kLateUpdatePass},
                                                                 {Behaviour::kOnGUI, kGUIPass}};
    for (auto [hook, pass] : kHooks) {
        const bool had = before & hook, has = b.frameHooks_ & hook;
        // Only differences count: going from Update to Update and LateUpdate joins one list. A
        // hook dropped and restored before the sweep is still listed, so Listen returns and
        // Belongs keeps the entry.
        if (has && !had)
            Listen(b, pass);
        else if (had && !has && (slot->listed & (1u << pass)))
            passes_[pass].leaving.push_back(slot);
    }
}

// Decides from the behaviour's present state. A place in leaving is therefore just a request to
// check, and a record that has become wanted again stays.
bool World::Belongs(const BehaviourSlot& slot, PassId pass)
{
    if (slot.destroyed()) return false;
    const Behaviour& b = *slot.behaviour;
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

void World::Sweep(PassId pass)
{
    PassList& list = passes_[pass];
    // Not under a running visit of the list (a frame run from inside a hook).
    if (list.leaving.empty() || list.cursors) return;
    // Every record in leaving is still on the list: entries leave only here.
    auto leaving = std::exchange(list.leaving, {});
    // Sorted by address merely to bring duplicates together; a record may be queued several times
    // before a sweep gets to run.
    std::sort(leaving.begin(), leaving.end());
    leaving.erase(std::unique(leaving.begin(), leaving.end()), leaving.end());
    const auto bit = static_cast<std::uint8_t>(1u << pass);
    auto& entries = list.entries;
    // Found by their order, so that a sweep reads only the records that leave.
    std::vector<std::size_t> gone;
    for (BehaviourSlot* slot : leaving) {
        if (Belongs(*slot, pass)) continue;
        slot->listed &= static_cast<std::uint8_t>(~bit);
        auto at = std::lower_bound(entries.begin(), entries.end(), slot->order,
                                   [](const BehaviourSlot* e, std::uint64_t order) { return e->order < order; });
        if (at != entries.end() && *at == slot) gone.push_back(static_cast<std::size_t>(at - entries.begin()));
    }
    if (gone.empty()) return;
    // The positions were found in address order, while the loop below needs them rising.
    std::sort(gone.begin(), gone.end());
    // Closes the gaps in one walk and keeps the order. From A, B, C, D, E with 1 and 3 gone, C
    // moves to 1 and E to 2, and the list is cut to three. Entries before the first gap are not
    // touched.
    std::size_t out = gone.front(), g = 0;
    for (std::size_t i = gone.front(); i < entries.size(); ++i) {
        if (g < gone.size() && gone[g] == i) {
            ++g;
            continue;
        }
        entries[out++] = entries[i];
    }
    entries.resize(out);
}

void World::ReleaseSlots()
{
    // The behaviours are let go last: what their release runs must not find the records
    // half-done.
    std::vector<std::shared_ptr<Behaviour>> released;
    // Taken out whole, so records that must wait can be queued again into the emptied list during
    // the loop.
    auto candidates = std::exchange(releasing_, {});
    for (BehaviourSlot* slot : candidates) {
        if (slot->listed != 0) {
            releasing_.push_back(slot);  // on a list that a running visit kept from its sweep
            continue;
        }
        // With no record, Mirror, Listen and Leave return early for this behaviour. Its owner
        // pointer is moved out next, as resetting the record would otherwise drop it here.
        slot->behaviour->slot_ = nullptr;
        released.push_back(std::move(slot->owner));
        *slot = BehaviourSlot{};
        freeSlots_.push_back(slot);
    }
}

void World::DestroyLater(const std::shared_ptr<Object>& obj)
{
    if (std::dynamic_pointer_cast<Transform>(obj)) {
        Log::Error("Destroying the transform component is not permitted. Destroy the Entity instead.");
        return;
    }
    // Marked at once, so searches skip the object from now on; Finalize waits for the frame's end,
    // and pendingDestroy_ keeps the object valid until then.
    obj->MarkDestroyed();
    objectsDestroyed_ = true;
    pendingDestroy_.push_back(obj);
}

void World::DestroyNow(const std::shared_ptr<Object>& obj)
{
    if (std::dynamic_pointer_cast<Transform>(obj)) {
        Log::Error("Destroying the transform component is not permitted. Destroy the Entity instead.");
        return;
    }
    obj->MarkDestroyed();
    obj->Finalize();
    // Drops whatever is marked, including objects still waiting in pendingDestroy_, which holds
    // its own pointers. Records of behaviours are not freed here but in FlushDestroyed.
    std::erase_if(objects_, [](const auto& o) { return o->IsDestroyed(); });
}

void World::FlushDestroyed()
{
    // Callbacks may destroy more objects; those go in the same sweep.
    while (!pendingDestroy_.empty()) {
        // Swapped out before the loop, since Finalize may push to pendingDestroy_ and move its
        // storage. The outer loop repeats until no new ones arrive.
        auto batch = std::exchange(pendingDestroy_, {});
        for (auto& obj : batch) obj->Finalize();
    }
    // Most frames destroy nothing: no walk over every object then.
    if (std::exchange(objectsDestroyed_, false))
        std::erase_if(objects_, [](const auto& o) { return o->IsDestroyed(); });
    // Sweeps come first: ReleaseSlots frees a record only once no list holds it.
    for (int pass = 0; pass < kPassCount; ++pass) Sweep(static_cast<PassId>(pass));
    ReleaseSlots();
}

void World::RegisterScene(const std::string& name, std::function<void()> build) { scenes_[name] = std::move(build); }

bool World::HasScene(const std::string& name) const { return scenes_.count(name) != 0; }

void World::LoadScene(const std::string& name)
{
    if (!HasScene(name)) {
        Log::Error("Scene '" + name + "' can't be loaded: no scene of that name is registered.");
        return;
    }
    // Remembered until the next Step begins; of several requests before then, the last wins.
    pendingScene_ = name;
}

void World::LoadSceneNow(const std::string& name)
{
    auto it = scenes_.find(name);
    if (it == scenes_.end()) {
        Log::Error("Scene '" + name + "' can't be loaded: no scene of that name is registered.");
        return;
    }
    // RootObjects returns a separate list, which DestroyNow needs because it erases from objects_.
    for (auto& root : RootObjects())
        if (root->scene() != kKeptScene) DestroyNow(root.shared());
    // Set before the builder runs, so that Add stamps the new objects with this scene's name.
    activeScene_ = name;
    Guard(it->second);
    // A copy, as a callback may register another; that one is first called at the next load.
    auto callbacks = sceneLoaded_;
    for (auto& cb : callbacks) Guard([&] { cb(name); });
}

void World::Boot(const std::string& firstScene)
{
    LoadSceneNow(firstScene);
    // Run after the first scene's builder and the scene-loaded callbacks. A hook added by one of
    // these hooks is not called here.
    auto hooks = afterFirstScene_;
    for (auto& h : hooks) Guard(h);
}

void World::AddAfterFirstSceneLoad(std::function<void()> hook) { afterFirstScene_.push_back(std::move(hook)); }

void World::AddSceneLoaded(std::function<void(const std::string&)> cb) { sceneLoaded_.push_back(std::move(cb)); }

void World::AddSystem(std::shared_ptr<WorldSystem> system) { systems_.push_back(std::move(system)); }

// A snapshot: the caller may create or destroy objects while walking it. Objects marked destroyed
// but not yet removed are left out.
std::vector<Ref<Entity>> World::Objects() const
{
    std::vector<Ref<Entity>> out;
    for (auto& o : objects_)
        if (!o->IsDestroyed()) out.emplace_back(o);
    return out;
}

// Returns the first match in the order of adding. It walks objects_ itself, so match must not add
// or destroy objects.
Ref<Entity> World::FindObject(const std::function<bool(const Entity&)>& match) const
{
    for (auto& o : objects_)
        if (!o->IsDestroyed() && match(*o)) return o;
    return nullptr;
}

std::vector<Ref<Entity>> World::RootObjects() const
{
    std::vector<Ref<Entity>> out;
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
// A float grows coarse as time rises: past 131072 seconds its steps are 1/64 of a second, where
// timeAsDouble stays fine.
float Time::time() { return static_cast<float>(timeAsDouble()); }
double Time::timeAsDouble()
{
    auto& c = World::Instance().clock();
    return c.inFixedStep ? c.fixedTime : c.time;
}
float Time::fixedDeltaTime() { return World::Instance().clock().fixedDeltaTime; }
// Stored as given; at 0 or below, Step runs no fixed steps.
void Time::SetFixedDeltaTime(float s) { World::Instance().clock().fixedDeltaTime = s; }
float Time::fixedTime() { return static_cast<float>(World::Instance().clock().fixedTime); }
float Time::timeScale() { return World::Instance().clock().timeScale; }
// Negative scales become 0, so game time never runs backwards. deltaTime is computed at the top of
// Step, so a change made in a hook shows from the next frame.
void Time::SetTimeScale(float s) { World::Instance().clock().timeScale = s < 0 ? 0 : s; }
std::int64_t Time::frameCount() { return World::Instance().clock().frameCount.load(); }
double Time::frameTime() { return World::Instance().clock().frameTime.load(); }
bool Time::inFixedTimeStep() { return World::Instance().clock().inFixedStep; }
bool Time::inEndOfFrame() { return World::Instance().clock().inEndOfFrame; }
float Time::realtimeSinceStartup()
{
    // Subtracted as whole nanoseconds first, so precision is lost only in the final conversion to
    // float.
    return static_cast<float>((NowNanos() - World::Instance().clock().startNanos) / 1e9);
}

}  // namespace engine
