/*
 * Loads one file into a buffer sized when the file is opened, one chunk per task on a shared
 * worker thread. The constructor opens and measures the file, BeginRead posts the first Step, and
 * each Step appends a chunk and posts the next until Finish runs the callback. The reader and its
 * queued steps share one State, so the buffer and the descriptor live until the last holder lets
 * go. Other threads follow the progress through the atomics in State, the store to total
 * publishing the bytes copied before it.
 */
#include "net/StreamReaderAsync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "crypto/ByteArray.h"
#include "engine/core/Context.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"

struct StreamReaderAsync::State {
    std::string m_path;
    int stream = -1;
    std::int64_t length = 0;
    ByteArray buffer;
    ByteArray readerBuffer;
    std::atomic<bool> IsDone{false};
    std::atomic<bool> failed{false};
    std::atomic<bool> started{false};
    std::atomic<int> total{0};
    std::function<void()> callback;

    // Runs when the last holder, the reader or a queued step, lets go, so possibly on the I/O
    // thread. A failed open leaves stream at -1 and nothing to close.
    ~State()
    {
        if (stream >= 0) ::close(stream);
    }
};

namespace {

// The process's file I/O thread: runs queued read steps one after another, so readers of
// several files take turns chunk by chunk.
class IoThread {
public:
    // One per engine context; it is joined when the context ends.
    static IoThread& Instance() { return engine::Context::Current().Get<IoThread>(); }

    // A running task may post the next one, because Run releases the lock before it executes a
    // task. Once the thread is stopping, the task is dropped.
    void Post(std::function<void()> task)
    {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

    ~IoThread()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            // Steps still queued are dropped and their callbacks do not run; a step already
            // running is waited for by the join.
            tasks_.clear();
        }
        wake_.notify_one();
        if (worker_.joinable()) worker_.join();
    }

private:
    friend class engine::Context;
    IoThread() : worker_([this] { Run(); }) {}

    void Run()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                if (stopping_) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    // Declared last so that the mutex, the condition and the queue exist before the thread starts
    // using them.
    std::thread worker_;
};

}  // namespace

void StreamReaderAsync::Finish(const std::shared_ptr<State>& s, bool done)
{
    if (done) {
        engine::Log::Info("完成 = " + std::to_string(s->total.load()) + " Lenght" + std::to_string(s->length));
        // Stored before the callback runs, so a callback that asks IsDone() gets true.
        s->IsDone.store(true, std::memory_order_release);
    }
    // An exception that left the thread function would end the process, so one thrown by the
    // callback is logged instead.
    try {
        s->callback();
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("StreamReaderAsync: the completion of '") + s->m_path + "' failed: " + e.what());
    } catch (...) {
        engine::Log::Error("StreamReaderAsync: the completion of '" + s->m_path + "' failed");
    }
}

void StreamReaderAsync::Step(std::shared_ptr<State> s)
{
    ssize_t n;
    do {
        n = ::read(s->stream, s->readerBuffer.data(), s->readerBuffer.size());
    } while (n < 0 && errno == EINTR);

    if (n < 0) {
        engine::Log::Error("StreamReaderAsync: could not read '" + s->m_path + "': " + std::strerror(errno));
        s->failed.store(true, std::memory_order_release);
        Finish(s, false);
        return;
    }
    if (n == 0) {
        Finish(s, true);
        return;
    }
    // The buffer was sized when the file was opened; a file that grew since is read up to
    // that size, as nothing past it has room.
    std::size_t at = static_cast<std::size_t>(s->total.load(std::memory_order_relaxed));
    std::size_t room = s->buffer.size() - at;
    // With a 10-byte buffer and a file grown to 12 bytes, one read gives n = 12, room = 10 and
    // copied = 10; the shortfall then ends the read as done. A file that kept its size ends
    // through n == 0 instead, an empty one at its first step.
    std::size_t copied = std::min(room, static_cast<std::size_t>(n));
    if (copied) std::memcpy(s->buffer.data() + at, s->readerBuffer.data(), copied);
    s->total.store(static_cast<int>(at + copied), std::memory_order_release);
    if (copied < static_cast<std::size_t>(n)) {
        Finish(s, true);
        return;
    }
    IoThread::Instance().Post([s] { Step(s); });
}

StreamReaderAsync::StreamReaderAsync(const std::string& path) : state_(std::make_shared<State>())
{
    state_->m_path = path;
    state_->stream = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Throwing from here on leaks no descriptor: state_ is already built, and its release runs
    // ~State.
    if (state_->stream < 0) throw engine::IOException("Could not open '" + path + "': " + std::strerror(errno));
    struct stat st {};
    if (::fstat(state_->stream, &st) != 0)
        throw engine::IOException("Could not open '" + path + "': " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) throw engine::IOException("'" + path + "' is not a file");
    if (st.st_size >= (std::int64_t{1} << 31))
        throw engine::OverflowException("'" + path + "' holds 2 GiB or more and does not fit in one array");
    state_->length = st.st_size;
    state_->buffer.resize(static_cast<std::size_t>(st.st_size));
    state_->readerBuffer.resize(max_offset);
}

StreamReaderAsync::~StreamReaderAsync() = default;

void StreamReaderAsync::BeginRead()
{
    if (!onComplete) throw engine::InvalidOperationException("StreamReaderAsync.BeginRead needs onComplete to be set");
    // The exchange lets one caller through even when two threads race. It follows the onComplete
    // check so that a call refused for a missing callback can be repeated.
    if (state_->started.exchange(true))
        throw engine::InvalidOperationException("StreamReaderAsync.BeginRead was already called");
    state_->callback = onComplete;
    std::shared_ptr<State> s = state_;
    IoThread::Instance().Post([s] { Step(s); });
}

std::span<const std::uint8_t> StreamReaderAsync::GetData() const
{
    int n = state_->total.load(std::memory_order_acquire);
    return {state_->buffer.data(), static_cast<std::size_t>(n)};
}

bool StreamReaderAsync::IsDone() const { return state_->IsDone.load(std::memory_order_acquire); }
bool StreamReaderAsync::IsFailed() const { return state_->failed.load(std::memory_order_acquire); }
int StreamReaderAsync::total() const { return state_->total.load(std::memory_order_acquire); }
const std::string& StreamReaderAsync::m_path() const { return state_->m_path; }
