#pragma once
// The download worker of the hot update: one background thread per manager, taking jobs
// from a queue shared by every thread manager. Progress and completion are reported from
// the worker's thread, to the job's callback and as facade messages; a loop that holds
// the ends of background work (engine::PendingWork) gets the final notice of each job
// between frames, on its own thread.
#include <atomic>
#include <functional>
#include <thread>

#include "shell/core/Base.h"
#include "shell/core/Records.h"

namespace LuaFramework {

class ThreadManager : public Manager {
public:
    using Callback = std::function<void(const NotiData&)>;

    // Name of the notice posted when a download fails (the file's local path as parameter).
    static constexpr const char* DownloadFailed = "UpdateDownloadFailed";

    void Awake() override;
    void OnDestroy() override;

    // Remembers func as the callback and appends the job to the shared queue.
    void AddEvent(ThreadEvent ev, Callback func);

private:
    void Loop();
    // The job's final report: its notice (or error line) and messages.
    std::function<void()> Download(const ThreadEvent& ev, const Callback& callback);

    std::thread worker_;
    std::atomic<bool> stop_{false};
};

}  // namespace LuaFramework
