#pragma once
// Small records passed between the bootstrap, the worker thread, the timers and the
// loading view.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "shell/core/Body.h"

namespace LuaFramework {

// A notice from the worker thread.
struct NotiData {
    std::string evName;
    Body evParam;
    NotiData(std::string name, Body param) : evName(std::move(name)), evParam(std::move(param)) {}
};

// A job for the worker thread: its name and parameters.
struct ThreadEvent {
    std::string Key;
    std::vector<Body> evParams;
};

struct TimerInfo {
    std::int64_t tick = 0;
    bool stop = false;
    bool delete_ = false;  // "delete" in the scripts' view of it
    engine::Ref<engine::Object> target;
    std::string className;
    TimerInfo(std::string className_, engine::Ref<engine::Object> target_)
        : target(std::move(target_)), className(std::move(className_))
    {
    }
};

// Progress of the hot update.
struct ZipData {
    std::string body;
    float count = 0;
    std::int32_t allCount = 0;
    bool finish = false;
    std::string ToString() const { return "LuaFramework.ZipData"; }
};

}  // namespace LuaFramework
