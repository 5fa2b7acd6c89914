#pragma once
// The download worker of the hot update: one background thread per manager, taking jobs
// from a queue shared by every thread manager. Progress and completion are reported from
// the worker's thread, to the job's callback and as facade messages; a loop that holds
// the ends of background work (engine::PendingWork) gets the final notice of each job
// between frames, on its own thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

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
    // As AddEvent, but func hears the job's notices on the main thread, in this manager's
    // Update of the frame after each was posted (a script's function must not run on the
    // worker). The manager lets go of func once the worker is done with the job.
    void AddEventOnMainThread(ThreadEvent ev, Callback func);

    void Update() override;

    // Puts a downloaded file at its local path: only bytes of the given MD5 (when one is
    // given), written whole. Empty when it is in place; otherwise why not.
    static std::string Install(const std::string& local, std::span<const unsigned char> bytes, const std::string* md5);

private:
    // Notices for main-thread callbacks, by callback; an empty notice: the job is over.
    struct Mailbox {
        std::mutex lock;
        std::vector<std::pair<std::uint64_t, std::optional<NotiData>>> entries;
        void Put(std::uint64_t id, std::optional<NotiData> notice)
        {
            std::lock_guard guard(lock);
            entries.emplace_back(id, std::move(notice));
        }
    };

    void Loop();
    // The job's final report: its notice (or error line) and messages.
    std::function<void()> Download(const ThreadEvent& ev, const Callback& callback);

    std::thread worker_;
    std::atomic<bool> stop_{false};
    // Shared with the worker's side of the callbacks, which may outlive the manager in the
    // shared queue.
    std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
    std::map<std::uint64_t, Callback> mainThreadCallbacks_;  // main thread only
    std::uint64_t nextCallback_ = 1;
};

}  // namespace LuaFramework
