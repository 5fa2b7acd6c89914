#pragma once

namespace LuaFramework {

// What a timer target implements: the timer manager calls it once per interval.
class ITimerBehaviour {
public:
    virtual ~ITimerBehaviour() = default;
    virtual void TimerUpdate() = 0;
};

}  // namespace LuaFramework
