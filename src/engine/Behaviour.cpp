/*
 * Keeps a behaviour's lifecycle callbacks, routines and delayed calls in step with its enabled
 * flag and its object's activity. RefreshState compares the wanted state with awoken_ and live_
 * and fires the callbacks that are due, so code that changes either input must call it afterwards.
 * World's frame passes drive ResumeRoutines and RunInvokes. Destruction has two stages:
 * MarkDestroyed drops the delayed calls, and Finalize later runs the closing callbacks.
 */
#include "engine/Behaviour.h"

#include <algorithm>

#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "engine/World.h"

namespace engine {

void Behaviour::SetEnabled(bool on)
{
    if (enabled_ == on) return;
    enabled_ = on;
    RefreshState();
}

bool Behaviour::isActiveAndEnabled() const
{
    auto go = gameObject();
    return enabled_ && go && go->activeInHierarchy();
}

void Behaviour::RefreshState()
{
    auto go = gameObject();
    const bool active = !IsDestroyed() && go && go->activeInHierarchy();
    if (active && !awoken_) {
        // Set before the call, because Awake may re-enter through SetEnabled. If Awake disables
        // the behaviour, the inner RefreshState sees awoken_ true and live_ false and does
        // nothing; the outer one then finds want false, so OnEnable is skipped.
        awoken_ = true;
        World::Guard([this] { Awake(); });
    }
    // Awake may have deactivated the object or disabled us.
    const bool want = !IsDestroyed() && enabled_ && go && go->activeInHierarchy();
    if (want && !live_) {
        live_ = true;
        World::Guard([this] { OnEnable(); });
    } else if (!want && live_) {
        live_ = false;
        World::Guard([this] { OnDisable(); });
    }
    // Only an inactive or missing object stops routines; a behaviour that is merely disabled keeps
    // the ones it has.
    if (!(go && go->activeInHierarchy())) StopAllCoroutines();
}

Coroutine Behaviour::StartCoroutine(Routine routine)
{
    if (!routine.valid()) return {};
    if (IsDestroyed() || !isActiveAndEnabled()) {
        auto go = gameObject();
        Log::Error("Coroutine couldn't be started because the the game object '" + (go ? go->name() : std::string()) +
                   "' is inactive!");
        return {};
    }
    std::uint64_t id = nextRoutineId_++;
    // The body runs up to its first suspension right here. While the count is above zero, stop
    // calls made by the body only mark entries, so no routine further up the stack is freed.
    ++resuming_;
    bool finished = false;
    try {
        finished = routine.Begin();
    } catch (const std::exception& e) {
        finished = true;
        Log::Error(e.what());
    }
    --resuming_;
    // A routine that ended in Begin is not stored, so stopping its handle later matches nothing.
    if (finished) return {id};
    routines_.push_back({id, std::move(routine)});
    return {id};
}

void Behaviour::StopCoroutine(Coroutine c)
{
    for (auto& r : routines_)
        if (r.id == c.id) r.stopped = true;
    if (resuming_ == 0) std::erase_if(routines_, [](const RunningRoutine& r) { return r.stopped; });
}

void Behaviour::StopAllCoroutines()
{
    for (auto& r : routines_) r.stopped = true;
    // A routine that stops its own behaviour's routines is still on the stack; its frame
    // is freed once it has suspended.
    if (resuming_ == 0) routines_.clear();
}

std::size_t Behaviour::RunningCoroutines() const
{
    return static_cast<std::size_t>(
        std::count_if(routines_.begin(), routines_.end(), [](const RunningRoutine& r) { return !r.stopped; }));
}

void Behaviour::ResumeRoutines(RoutinePhase phase)
{
    if (routines_.empty()) return;
    ++resuming_;
    // Routines started during this pass are appended and wait for their next turn.
    const std::size_t n = routines_.size();
    for (std::size_t i = 0; i < n && i < routines_.size(); ++i) {
        if (routines_[i].stopped) continue;
        bool finished = false;
        try {
            finished = routines_[i].routine.Step(phase);
        } catch (const std::exception& e) {
            finished = true;
            Log::Error(e.what());
        } catch (...) {
            finished = true;
            Log::Error("unknown exception in a routine");
        }
        if (finished && i < routines_.size()) routines_[i].stopped = true;
    }
    --resuming_;
    // An inner pass leaves marked entries in place, since the outer pass still walks the list by
    // index.
    if (resuming_ == 0) std::erase_if(routines_, [](const RunningRoutine& r) { return r.stopped; });
}

void Behaviour::DefineMethod(const std::string& name, std::function<void()> fn) { methods_[name] = std::move(fn); }

bool Behaviour::SendMessage(const std::string& method)
{
    auto it = methods_.find(method);
    if (it == methods_.end()) return false;
    auto fn = it->second;  // the method may redefine itself
    World::Guard(fn);
    return true;
}

void Behaviour::Invoke(const std::string& method, float delay) { InvokeRepeating(method, delay, 0.0f); }

void Behaviour::InvokeRepeating(const std::string& method, float delay, float repeatRate)
{
    if (IsDestroyed()) return;
    // A negative delay counts as zero, and a rate of zero means a single call. At time 10, a delay
    // of 2 and a rate of 0.5 give calls due at 12, 12.5, 13 and so on.
    invokes_.push_back({method, Time::timeAsDouble() + std::max(delay, 0.0f), repeatRate});
}

void Behaviour::CancelInvoke() { invokes_.clear(); }

void Behaviour::CancelInvoke(const std::string& method)
{
    std::erase_if(invokes_, [&](const PendingInvoke& p) { return p.method == method; });
}

bool Behaviour::IsInvoking() const { return !invokes_.empty(); }

bool Behaviour::IsInvoking(const std::string& method) const
{
    return std::any_of(invokes_.begin(), invokes_.end(), [&](const PendingInvoke& p) { return p.method == method; });
}

void Behaviour::RunInvokes()
{
    if (invokes_.empty()) return;
    auto go = gameObject();
    // Calls of an inactive object stay pending, and those overdue run once it is active again. The
    // enabled flag is not looked at.
    if (!go || !go->activeInHierarchy()) return;
    const double now = Time::timeAsDouble();
    // Collect first: a method may cancel or add invokes while it runs.
    std::vector<std::string> toCall;
    for (auto& p : invokes_) {
        if (p.due > now + 1e-5) continue;  // frame deltas are floats: allow their rounding
        toCall.push_back(p.method);
        // A repeating call moves on by one period and is made once per run, however late it is.
        // Due at 12 with rate 0.5 and a frame at 13.2, it is called now and is next due at 12.5,
        // so it catches up over the following frames.
        if (p.rate > 0)
            p.due += p.rate;
        else
            p.rate = -1;  // mark for removal
    }
    std::erase_if(invokes_, [](const PendingInvoke& p) { return p.rate < 0; });
    for (auto& m : toCall) {
        // An earlier method in the batch may have destroyed this behaviour; the remaining names
        // are then dropped.
        if (IsDestroyed()) break;
        if (!SendMessage(m)) Log::Error("Trying to Invoke method: " + TypeName() + "." + m + " couldn't be called.");
    }
}

void Behaviour::MarkDestroyed()
{
    Component::MarkDestroyed();
    invokes_.clear();
}

void Behaviour::Finalize()
{
    // OnDisable comes before OnDestroy, and a behaviour that never woke gets neither.
    if (live_) {
        live_ = false;
        World::Guard([this] { OnDisable(); });
    }
    if (awoken_) World::Guard([this] { OnDestroy(); });
    StopAllCoroutines();
    invokes_.clear();
    Component::Finalize();
}

}  // namespace engine
