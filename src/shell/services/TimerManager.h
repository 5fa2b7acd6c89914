#pragma once
// Manager (registered as "TimeManager"): once per interval it calls TimerUpdate on the
// targets of its timer entries, in registration order, skipping stopped entries and
// those marked for removal; marked entries are removed after the pass.
#include <memory>
#include <vector>

#include "shell/core/Base.h"
#include "shell/core/Records.h"

namespace LuaFramework {

class TimerManager : public Manager {
public:
    TimerManager();

    float Interval() const { return interval; }
    void SetInterval(float value) { interval = value; }

    // Starts the timer at 1 second when the component starts.
    void Start() override;
    // Runs at once and then every value seconds; a schedule already running is replaced.
    void StartTimer(float value);
    void StopTimer();
    // Appends info unless the list holds it already (or it is null).
    void AddTimerEvent(const std::shared_ptr<TimerInfo>& info);
    // Marks info for removal at the end of the next pass.
    void RemoveTimerEvent(const std::shared_ptr<TimerInfo>& info);
    // Pauses info; no operation restarts it.
    void StopTimerEvent(const std::shared_ptr<TimerInfo>& info);
    // Takes back a pending removal (a stopped entry stays stopped).
    void ResumeTimerEvent(const std::shared_ptr<TimerInfo>& info);

    // One pass over the entries.
    void Run();

    const std::vector<std::shared_ptr<TimerInfo>>& Objects() const { return objects; }

private:
    bool Holds(const std::shared_ptr<TimerInfo>& info) const;

    float interval = 0;
    std::vector<std::shared_ptr<TimerInfo>> objects;
};

}  // namespace LuaFramework
