/*
 * Exercises a reader that loads one file on a background thread and reports through a callback.
 * Each test writes its files into a directory of its own, opens a reader on a path, sets
 * onComplete and then calls BeginRead. Most then block on a condition variable until the callback
 * has run, and compare the data, flags and log text with what was written. The callbacks touch
 * objects on the test's stack, so a test has to wait for the read before it returns.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "net/StreamReaderAsync.h"

namespace {

namespace fs = std::filesystem;

// The name holds the process id, so test processes running side by side do not share files. Two
// instances in one process would share the directory, and the first destroyed would empty it for
// both. The tests declare it first, so it is removed after the readers are gone.
class TempDir {
public:
    TempDir()
    {
        path_ = fs::temp_directory_path() / ("truck-reader-" + std::to_string(::getpid()));
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string File(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        std::string p = (path_ / name).string();
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned. Empty input still creates an empty file.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return p;
    }
    std::string Path(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// The same seed gives the same bytes, so a failing comparison can be repeated.
std::vector<std::uint8_t> Random(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// Counts callback runs and remembers the thread they ran on.
struct Completion {
    std::mutex mutex;
    std::condition_variable cv;
    int runs = 0;
    std::thread::id thread;

    // The callback holds a pointer to this object, which must therefore outlive the read.
    std::function<void()> Callback()
    {
        return [this] {
            std::lock_guard lock(mutex);
            ++runs;
            thread = std::this_thread::get_id();
            // Notifying under the lock keeps a waiter from returning, and destroying cv, while
            // notify_all still runs.
            cv.notify_all();
        };
    }
    bool Wait()
    {
        std::unique_lock lock(mutex);
        // The predicate is tested before sleeping, so a callback that ran before Wait is not
        // missed. After 20 seconds without a run the result is false.
        return cv.wait_for(lock, std::chrono::seconds(20), [this] { return runs > 0; });
    }
};

}  // namespace

TEST(StreamReaderAsync, ReadsWholeFilesAcrossChunkEdgesOffTheCallingThread)
{
    TempDir dir;
    auto log = engine::Log::Capture();
    constexpr std::size_t M = StreamReaderAsync::max_offset;
    EXPECT_EQ(M, 4194304u);
    // The sizes sit on both sides of the chunk edge. The last, 2 * 4194304 + 12345 = 8400953,
    // needs two full chunks and a partial one.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, M - 1, M, M + 1, 2 * M + 12345}) {
        SCOPED_TRACE(size);
        auto bytes = Random(size, static_cast<unsigned>(size));
        StreamReaderAsync reader(dir.File("f" + std::to_string(size), bytes));
        EXPECT_FALSE(reader.IsDone());
        EXPECT_EQ(reader.total(), 0);
        Completion done;
        reader.onComplete = done.Callback();
        reader.BeginRead();
        ASSERT_TRUE(done.Wait());
        EXPECT_TRUE(reader.IsDone());
        EXPECT_FALSE(reader.IsFailed());
        EXPECT_NE(done.thread, std::this_thread::get_id());
        EXPECT_EQ(reader.total(), static_cast<int>(size));
        auto data = reader.GetData();
        EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.end()), bytes);
        EXPECT_TRUE(log->Contains("完成 = " + std::to_string(size) + " Lenght" + std::to_string(size)));
        // The pause gives a wrong second run of the callback time to show up in the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(done.runs, 1);
    }
}

TEST(StreamReaderAsync, RefusesMisuseAndFilesItCannotHold)
{
    TempDir dir;
    StreamReaderAsync reader(dir.File("a", Random(10, 1)));
    // Starting without a callback is refused, but does not use up the reader: the same object
    // reads normally below.
    EXPECT_THROW(reader.BeginRead(), engine::InvalidOperationException);
    Completion done;
    reader.onComplete = done.Callback();
    reader.BeginRead();
    EXPECT_THROW(reader.BeginRead(), engine::InvalidOperationException);
    ASSERT_TRUE(done.Wait());

    EXPECT_THROW(StreamReaderAsync(dir.Path("missing")), engine::IOException);
    // Joining an empty name yields the directory itself, which must be refused as a file.
    EXPECT_THROW(StreamReaderAsync(dir.Path("")), engine::IOException);

    // 2^31 bytes, sparse: nothing is allocated for it.
    std::string huge = dir.Path("huge");
    int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // 2^31 is one more than the largest int, 2147483647, so total() could not report it.
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 31), 0);
    ::close(fd);
    // Braces are needed: with parentheses the statement would declare a new variable named huge
    // instead of opening the file.
    EXPECT_THROW(StreamReaderAsync{huge}, engine::OverflowException);
}

TEST(StreamReaderAsync, TheReadKeepsItsCallbackAndOutlivesTheReader)
{
    TempDir dir;
    auto bytes = Random(StreamReaderAsync::max_offset * 2 + 7, 3);
    Completion first, second;
    {
        StreamReaderAsync reader(dir.File("b", bytes));
        reader.onComplete = first.Callback();
        reader.BeginRead();
        // Replacing the callback after the start must not affect the running read, so second stays
        // at 0 runs.
        reader.onComplete = second.Callback();
    }  // destroyed while reading
    ASSERT_TRUE(first.Wait());
    EXPECT_EQ(second.runs, 0);
}

TEST(StreamReaderAsync, AFailingCallbackIsLoggedNotFatal)
{
    TempDir dir;
    auto log = engine::Log::Capture();
    StreamReaderAsync reader(dir.File("c", Random(5, 4)));
    reader.onComplete = [] { throw std::runtime_error("callback broke"); };
    reader.BeginRead();
    // The callback throws instead of signalling, so the log is polled, for at least 10 seconds
    // (2000 * 5 ms) before giving up.
    for (int i = 0; i < 2000 && log->Texts(engine::LogLevel::Error).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto errors = log->Texts(engine::LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("callback broke"), std::string::npos);
    EXPECT_TRUE(reader.IsDone());
}

TEST(StreamReaderAsync, AFileThatChangesSizeAfterOpeningIsReadUpToWhatFits)
{
    TempDir dir;
    auto log = engine::Log::Capture();
    auto bytes = Random(1000, 5);
    std::string grown = dir.File("grown", bytes);
    std::string shrunk = dir.File("shrunk", bytes);
    StreamReaderAsync growing(grown), shrinking(shrunk);
    // Both files change between construction and BeginRead. The grown one has 6000 bytes but
    // yields the 1000 present at opening; the shrunk one yields its remaining 300, without
    // padding.
    std::ofstream(grown, std::ios::binary | std::ios::app) << std::string(5000, 'x');
    fs::resize_file(shrunk, 300);

    Completion a, b;
    growing.onComplete = a.Callback();
    shrinking.onComplete = b.Callback();
    growing.BeginRead();
    shrinking.BeginRead();
    ASSERT_TRUE(a.Wait());
    ASSERT_TRUE(b.Wait());

    EXPECT_TRUE(growing.IsDone());
    auto g = growing.GetData();
    EXPECT_EQ(std::vector<std::uint8_t>(g.begin(), g.end()), bytes);
    EXPECT_TRUE(shrinking.IsDone());
    auto s = shrinking.GetData();
    EXPECT_EQ(std::vector<std::uint8_t>(s.begin(), s.end()),
              std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 300));
    // The first number is the count of bytes read, the second the size at opening.
    EXPECT_TRUE(log->Contains("完成 = 300 Lenght1000"));
}
