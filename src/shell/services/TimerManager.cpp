#include "shell/services/TimerManager.h"

#include <algorithm>

#include "engine/core/World.h"
#include "shell/services/ITimerBehaviour.h"

namespace LuaFramework {

namespace {
constexpr const char* kRun = "Run";
}

TimerManager::TimerManager()
{
    DefineMethod(kRun, [this] { Run(); });
}

void TimerManager::Start() { StartTimer(1.0f); }

void TimerManager::StartTimer(float value)
{
    interval = value;
    // One schedule at a time: a second one would call every target at both rates.
    CancelInvoke(kRun);
    InvokeRepeating(kRun, 0.0f, value);
}

void TimerManager::StopTimer() { CancelInvoke(kRun); }

bool TimerManager::Holds(const std::shared_ptr<TimerInfo>& info) const
{
    return info && std::find(objects.begin(), objects.end(), info) != objects.end();
}

void TimerManager::AddTimerEvent(const std::shared_ptr<TimerInfo>& info)
{
    if (info && !Holds(info)) objects.push_back(info);
}

void TimerManager::RemoveTimerEvent(const std::shared_ptr<TimerInfo>& info)
{
    if (Holds(info)) info->delete_ = true;
}

void TimerManager::StopTimerEvent(const std::shared_ptr<TimerInfo>& info)
{
    if (Holds(info)) info->stop = true;
}

void TimerManager::ResumeTimerEvent(const std::shared_ptr<TimerInfo>& info)
{
    if (Holds(info)) info->delete_ = false;
}

void TimerManager::Run()
{
    if (objects.empty()) return;
    // A snapshot: a target may add or remove entries while it runs; new ones wait for the
    // next pass. One failing target does not keep the others from their call.
    auto pass = objects;
    for (auto& o : pass) {
        if (o->delete_ || o->stop) continue;
        auto* timer = dynamic_cast<ITimerBehaviour*>(o->target.get());
        if (!timer || !o->target) continue;
        engine::World::Guard([&] { timer->TimerUpdate(); });
        ++o->tick;
    }
    for (auto i = objects.size(); i-- > 0;)
        if (objects[i]->delete_) objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace LuaFramework
