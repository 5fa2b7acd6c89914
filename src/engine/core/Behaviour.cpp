/*
 * Turns an entity's activity into lifecycle callbacks and runs a behaviour's routines and timed
 * method calls. RefreshState compares the wanted state with live_ and fires Awake, OnEnable or
 * OnDisable on a difference, so a repeated call with nothing changed fires none of them. Routines,
 * invokes and named methods share one Schedule made on first use, and Listen tells the world which
 * pass has work here. Destruction has two steps: MarkDestroyed drops the pending invokes, and
 * Finalize later runs the last callbacks.
 */
#include "engine/core/Behaviour.h"

#include <algorithm>

#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"

namespace engine {

void Behaviour::SetEnabled(bool on)
{
    if (enabled_ == on) return;
    enabled_ = on;
    if (Entity* go = owner()) go->Changed();
    RefreshState();
}

bool Behaviour::activeAndEnabled() const
{
    if (!enabled_) return false;
    if (const Entity* go = owner()) return go->activeInTree();
    auto go = entity();  // a behaviour that has left its object
    return go && go->activeInTree();
}

// The full declaration is stored before the early return, so a later SetTypeHooks can narrow it
// afresh. For example, a declaration of kUpdate | kLateUpdate (6) on a type that overrides only
// Update (2) leaves 2 in frameHooks_. Without a slot only the fields change, as the world has no
// record to update yet.
void Behaviour::SetFrameHooks(std::uint8_t hooks)
{
    declaredHooks_ = hooks & kAllFrameHooks;
    hooks = declaredHooks_ & typeHooks_;
    if (hooks == frameHooks_) return;
    const std::uint8_t before = frameHooks_;
    frameHooks_ = hooks;
    if (slot_) World::Instance().FrameHooksChanged(*this, before);
}

void Behaviour::SetTypeHooks(std::uint8_t hooks)
{
    typeHooks_ = hooks & kAllFrameHooks;
    SetFrameHooks(declaredHooks_);
}

void Behaviour::SetDirectHook(DirectHook hook, const HookWords& words)
{
    directHook_ = hook;
    hookWords_ = words;
    Mirror();
}

void Behaviour::Mirror()
{
    if (slot_) World::Mirror(*this);
}

Behaviour::Schedule& Behaviour::schedule()
{
    if (!schedule_) schedule_ = std::make_unique<Schedule>();
    return *schedule_;
}

// Awake depends only on the entity's activity, so a disabled behaviour on an active entity still
// gets it, while OnEnable also needs enabled_. Both awoken_ and live_ are set before their
// callback runs: a callback that calls SetEnabled comes back in here and must not fire the same
// one twice.
void Behaviour::RefreshState()
{
    auto go = entity();
    const bool active = !IsDestroyed() && go && go->activeInTree();
    if (active && !awoken_) {
        awoken_ = true;
        World::Guard([this] { Awake(); });
    }
    // Awake may have deactivated the object or disabled us.
    const bool want = !IsDestroyed() && enabled_ && go && go->activeInTree();
    if (want && !live_) {
        live_ = true;
        Mirror();
        // Once Start has run, enabling the behaviour again does not ask for the start pass.
        if (!started_) World::Instance().Listen(*this, World::kStartPass);
        World::Guard([this] { OnEnable(); });
    } else if (!want && live_) {
        live_ = false;
        Mirror();
        World::Guard([this] { OnDisable(); });
    }
    // Clearing enabled_ alone leaves the routines running; they stop when the entity is inactive
    // or gone.
    if (!(go && go->activeInTree())) StopAllRoutines();
}

// Runs the routine up to its first wait before it enters the list. An empty handle (id 0) means it
// was refused. A routine that finishes at once still gets a real id, for which IsRunning answers
// false.
RoutineHandle Behaviour::StartRoutine(Routine routine)
{
    if (!routine.valid()) return {};
    if (IsDestroyed() || !activeAndEnabled()) {
        auto go = entity();
        Log::Error("A routine can't start on the inactive entity '" + (go ? go->name() : std::string()) + "'");
        return {};
    }
    Schedule& s = schedule();
    std::uint64_t id = s.nextRoutineId++;
    // While this count is above zero, the stop methods only flag entries, because a routine
    // further up the stack may be one of them.
    ++s.resuming;
    bool finished = false;
    try {
        finished = routine.Begin();
    } catch (const std::exception& e) {
        finished = true;
        Log::Error(e.what());
    }
    --s.resuming;
    if (finished) return {id};
    s.routines.push_back({id, std::move(routine)});
    World::Instance().Listen(*this, World::kRoutinePass);
    return {id};
}

// An id that matches nothing changes nothing. Flagged entries left behind during a pass are erased
// at the end of ResumeRoutines.
void Behaviour::StopRoutine(RoutineHandle c)
{
    if (!schedule_) return;
    auto& routines = schedule_->routines;
    for (auto& r : routines)
        if (r.id == c.id) r.stopped = true;
    if (schedule_->resuming == 0) std::erase_if(routines, [](const RunningRoutine& r) { return r.stopped; });
}

void Behaviour::StopAllRoutines()
{
    if (!schedule_) return;
    for (auto& r : schedule_->routines) r.stopped = true;
    // A routine that stops its own behaviour's routines is still on the stack; its frame
    // is freed once it has suspended.
    if (schedule_->resuming == 0) schedule_->routines.clear();
}

bool Behaviour::IsRunning(RoutineHandle c) const
{
    if (!schedule_ || !c) return false;
    for (auto& r : schedule_->routines)
        if (r.id == c.id) return !r.stopped;
    return false;
}

std::size_t Behaviour::RunningRoutines() const
{
    if (!schedule_) return 0;
    auto& routines = schedule_->routines;
    return static_cast<std::size_t>(
        std::count_if(routines.begin(), routines.end(), [](const RunningRoutine& r) { return !r.stopped; }));
}

void Behaviour::ResumeRoutines(RoutinePhase phase)
{
    if (!HasRoutines()) return;
    Schedule& s = *schedule_;
    auto& routines = s.routines;
    ++s.resuming;
    // Routines started during this pass are appended and wait for their next turn.
    const std::size_t n = routines.size();
    // Indices are used because appending to a deque invalidates its iterators, though not
    // references to its elements. With three routines at the start n is 3, so one started by the
    // first lands at index 3 and is not stepped in this pass.
    for (std::size_t i = 0; i < n && i < routines.size(); ++i) {
        if (routines[i].stopped) continue;
        bool finished = false;
        try {
            finished = routines[i].routine.Step(phase);
        } catch (const std::exception& e) {
            finished = true;
            Log::Error(e.what());
        } catch (...) {
            finished = true;
            Log::Error("unknown exception in a routine");
        }
        if (finished && i < routines.size()) routines[i].stopped = true;
    }
    --s.resuming;
    // Only the outermost pass erases, since an inner one would shift the entries its caller is
    // still indexing.
    if (s.resuming == 0) std::erase_if(routines, [](const RunningRoutine& r) { return r.stopped; });
}

void Behaviour::DefineMethod(const std::string& name, std::function<void()> fn)
{
    schedule().methods[name] = std::move(fn);
}

bool Behaviour::SendMessage(const std::string& method)
{
    if (!schedule_) return false;
    auto& methods = schedule_->methods;
    auto it = methods.find(method);
    if (it == methods.end()) return false;
    auto fn = it->second;  // the method may redefine itself
    World::Guard(fn);
    return true;
}

void Behaviour::Invoke(const std::string& method, float delay) { InvokeRepeating(method, delay, 0.0f); }

// The due time is absolute, and a negative delay counts as zero. The method name is not looked up
// until the call falls due, so it may be defined after this.
void Behaviour::InvokeRepeating(const std::string& method, float delay, float repeatRate)
{
    if (IsDestroyed()) return;
    schedule().invokes.push_back({method, Time::timeAsDouble() + std::max(delay, 0.0f), repeatRate});
    World::Instance().Listen(*this, World::kInvokePass);
}

void Behaviour::CancelInvoke()
{
    if (schedule_) schedule_->invokes.clear();
}

void Behaviour::CancelInvoke(const std::string& method)
{
    if (schedule_) std::erase_if(schedule_->invokes, [&](const PendingInvoke& p) { return p.method == method; });
}

bool Behaviour::IsInvoking() const { return HasInvokes(); }

bool Behaviour::IsInvoking(const std::string& method) const
{
    if (!schedule_) return false;
    auto& invokes = schedule_->invokes;
    return std::any_of(invokes.begin(), invokes.end(), [&](const PendingInvoke& p) { return p.method == method; });
}

void Behaviour::RunInvokes()
{
    if (!HasInvokes()) return;
    auto& invokes = schedule_->invokes;
    auto go = entity();
    // Entries that fall due while the entity is inactive stay in the list and are called in the
    // first pass after it is active again.
    if (!go || !go->activeInTree()) return;
    const double now = Time::timeAsDouble();
    // Collect first: a method may cancel or add invokes while it runs.
    std::vector<std::string> toCall;
    for (auto& p : invokes) {
        if (p.due > now + 1e-5) continue;  // frame deltas are floats: allow their rounding
        toCall.push_back(p.method);
        // The next due time counts from the last one and not from now, so late frames cause no
        // drift. With due 1.0, rate 0.5 and now 1.7, the method is called once and due becomes
        // 1.5; the next pass calls it again and due becomes 2.0.
        if (p.rate > 0)
            p.due += p.rate;
        else
            p.rate = -1;  // mark for removal
    }
    // Single calls leave the list before their methods run, so a method that invokes itself again
    // adds a new entry that is kept.
    std::erase_if(invokes, [](const PendingInvoke& p) { return p.rate < 0; });
    for (auto& m : toCall) {
        // A called method may destroy this behaviour, and the remaining names are then dropped.
        if (IsDestroyed()) break;
        if (!SendMessage(m)) Log::Error("Trying to Invoke method: " + TypeName() + "." + m + " couldn't be called.");
    }
}

void Behaviour::MarkDestroyed()
{
    Component::MarkDestroyed();
    CancelInvoke();
    Mirror();
    World::Instance().Leave(*this);
}

// A behaviour that was never awake gets neither callback. Component::Finalize comes last because
// it cuts the link to the entity, which OnDisable and OnDestroy may still want to use.
void Behaviour::Finalize()
{
    if (live_) {
        live_ = false;
        Mirror();
        World::Guard([this] { OnDisable(); });
    }
    if (awoken_) World::Guard([this] { OnDestroy(); });
    StopAllRoutines();
    CancelInvoke();
    Component::Finalize();
}

}  // namespace engine
