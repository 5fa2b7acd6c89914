/*
 * Runs download jobs on a background thread and reports on them. AddEvent puts a job in the shared
 * queue; Loop takes it out, Download fetches and installs the file, and the closure that Download
 * returns goes to the job's ticket as its final report. Progress is posted directly from the
 * worker. Callbacks that must stay on the main thread remain in a map there, and the worker
 * reaches them only by number through the mailbox that Update empties.
 */
#include "bootstrap/ThreadManager.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>

#include "crypto/Digest.h"
#include "engine/core/Context.h"
#include "engine/core/Log.h"
#include "engine/core/PendingWork.h"
#include "engine/core/Text.h"
#include "engine/core/World.h"
#include "engine/io/AtomicFile.h"
#include "engine/io/WebRequest.h"
#include "shell/core/Facade.h"
#include "shell/core/Names.h"

namespace LuaFramework {

namespace {
struct Job {
    ThreadEvent event;
    ThreadManager::Callback callback;
    std::shared_ptr<engine::PendingWork::Ticket> ticket;
};
struct JobQueue {
    std::mutex lock;
    std::deque<Job> jobs;
};
JobQueue& Queue() { return engine::Context::Current().Get<JobQueue>(); }

// The job's own callback hears a notice before the facade's listeners do.
void Post(const ThreadManager::Callback& callback, const NotiData& notice)
{
    if (callback) callback(notice);
    AppFacade::Instance().SendMessageCommand(notice.evName, notice.evParam);
}

std::string SpeedText(std::uint64_t bytes, double seconds)
{
    // 2048 bytes in 0.5 seconds read "4.00 kb/s"; with no time elapsed the speed is shown as zero.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f kb/s", seconds > 0 ? bytes / 1024.0 / seconds : 0.0);
    return buf;
}
}  // namespace

void ThreadManager::Awake()
{
    // Must precede the thread's start: Loop would end at once on a flag left set by an earlier
    // OnDestroy.
    stop_ = false;
    worker_ = std::thread([this] { Loop(); });
}

void ThreadManager::OnDestroy()
{
    // Download polls this flag, so the join does not wait for a long transfer to finish. Jobs
    // still queued stay in the shared queue.
    stop_ = true;
    if (worker_.joinable()) worker_.join();
}

void ThreadManager::AddEvent(ThreadEvent ev, Callback func)
{
    const auto* url = ev.evParams.empty() ? nullptr : ev.evParams[0].As<std::string>();
    // Taken before the job is visible to a worker, which ends the ticket, and before ev is moved
    // from.
    auto ticket = engine::PendingWork::Begin("the worker's job " + ev.Key + (url ? " of " + *url : std::string()));
    std::lock_guard lock(Queue().lock);
    Queue().jobs.push_back({std::move(ev), std::move(func), std::move(ticket)});
}

void ThreadManager::AddEventOnMainThread(ThreadEvent ev, Callback func)
{
    const std::uint64_t id = nextCallback_++;
    // Registered before the job is queued, so the callback is in place when its first notice
    // arrives.
    mainThreadCallbacks_.emplace(id, std::move(func));
    // The worker drops a job's callback, its last copy, once the job has run: that is when
    // the job is over, however it ended.
    struct JobOver {
        JobOver(std::shared_ptr<Mailbox> b, std::uint64_t i) : box(std::move(b)), id(i) {}
        JobOver(const JobOver&) = delete;
        ~JobOver() { box->Put(id, std::nullopt); }
        std::shared_ptr<Mailbox> box;
        std::uint64_t id;
    };
    auto over = std::make_shared<JobOver>(mailbox_, id);
    // Copies of this function share one JobOver. The end marker is therefore put in the mailbox
    // when the last copy goes, behind the job's notices.
    AddEvent(std::move(ev), [over](const NotiData& notice) { over->box->Put(over->id, notice); });
}

void ThreadManager::Update()
{
    std::vector<std::pair<std::uint64_t, std::optional<NotiData>>> entries;
    {
        std::lock_guard guard(mailbox_->lock);
        if (mailbox_->entries.empty()) return;
        // Swapping the entries out lets the callbacks run without the lock, so the worker can go
        // on posting meanwhile.
        entries.swap(mailbox_->entries);
    }
    for (auto& entry : entries) {
        auto it = mainThreadCallbacks_.find(entry.first);
        if (it == mainThreadCallbacks_.end()) continue;
        const std::optional<NotiData>& notice = entry.second;
        if (!notice) {
            // Entries keep their posting order, so the job's notices have been delivered by the
            // time its callback is erased.
            mainThreadCallbacks_.erase(it);
            continue;
        }
        // A copy: the callback may queue another job, which adds to the map.
        auto callback = it->second;
        engine::World::Guard([&] { callback(*notice); });
    }
}

void ThreadManager::Loop()
{
    while (!stop_) {
        std::optional<Job> job;
        {
            std::lock_guard lock(Queue().lock);
            if (!Queue().jobs.empty()) {
                job = std::move(Queue().jobs.front());
                Queue().jobs.pop_front();
            }
        }
        // The job runs outside the lock so that queuing the next one never waits for a
        // download in progress.
        if (job) {
            std::function<void()> report;
            try {
                // A job with another key does nothing here, but its ticket is still ended, with an
                // empty report.
                if (job->event.Key == NotiConst::UPDATE_DOWNLOAD) report = Download(job->event, job->callback);
            } catch (const std::exception& e) {
                report = [what = std::string(e.what())] { engine::Log::Error(what); };
            }
            // Download's report holds its own copy of the callback, so a main-thread callback is
            // not released before the report has run or been dropped.
            job->ticket->End(std::move(report));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string ThreadManager::Install(const std::string& local, std::span<const unsigned char> bytes,
                                   const std::string* md5)
{
    // A file that is not the one the list names replaces nothing: a damaged or tampered
    // copy would otherwise run as the game's own.
    if (md5) {
        std::string got = Md5Hex(bytes.data(), bytes.size());
        // Only the listed digest is lowered, so the match relies on Md5Hex giving lower-case
        // digits.
        if (engine::ToLowerInvariant(*md5) != got)
            return "its MD5 is " + got + ", the list says " + engine::ForLog(*md5);
    }
    // The whole file or nothing: a crash mid-write leaves the old file in place. A place
    // that takes no file (a folder, a path through a file) fails the download.
    try {
        engine::WriteFileAtomically(local, bytes);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

std::function<void()> ThreadManager::Download(const ThreadEvent& ev, const Callback& callback)
{
    if (ev.evParams.size() < 2) throw engine::ArgumentException("a download job needs an address and a local path");
    const auto* url = ev.evParams[0].As<std::string>();
    const auto* local = ev.evParams[1].As<std::string>();
    if (!url || !local) throw engine::ArgumentException("a download job's address and path are texts");
    // Null when the third parameter is absent or not a text, and Install then skips the
    // comparison. An empty text still counts as a digest and matches no file, so a job without one
    // must leave the parameter out.
    const auto* md5 = ev.evParams.size() > 2 ? ev.evParams[2].As<std::string>() : nullptr;

    auto started = std::chrono::steady_clock::now();
    auto request = engine::WebRequest::Get(*url);
    std::uint64_t reported = 0;
    auto report = [&](std::uint64_t received) {
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        Post(callback, NotiData(NotiConst::UPDATE_PROGRESS, SpeedText(received, seconds)));
    };
    while (!request->IsDone()) {
        if (stop_) {
            request->Abort();
            // A stopped download posts no final notice, neither success nor failure.
            return nullptr;
        }
        std::uint64_t now = request->receivedBytes();
        // Posts progress only when the byte count has moved, not on each one-millisecond poll.
        if (now != reported) {
            reported = now;
            report(now);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto fail = [&](const std::string& why) -> std::function<void()> {
        // Captures copies because the report may run after Download has returned, when url and
        // local no longer point at a live job.
        return [callback, line = "Download failed: " + engine::ForLog(*url) + ": " + why, file = *local] {
            engine::Log::Error(line);
            Post(callback, NotiData(DownloadFailed, file));
        };
    };
    if (!request->ok()) return fail(request->error());
    const auto& bytes = request->bytes();
    if (auto refused = Install(*local, bytes, md5); !refused.empty()) return fail(refused);
    // The loop may end before it has seen the last bytes, so the full size is reported once more,
    // ahead of the completion notice.
    report(bytes.size());
    return [callback, file = *local] { Post(callback, NotiData(NotiConst::UPDATE_DOWNLOAD, file)); };
}

}  // namespace LuaFramework
