#pragma once
// Reads one whole file into memory in the background, in chunks of 4 MiB, and runs a
// callback when the end of the file is reached.
//
// The reads, the copies and the callback run on an I/O thread, never on the main thread:
// the callback must not touch main-thread-only engine objects. The file stays open until
// the reader is destroyed and no read of it is running; destroying the reader while it
// reads is safe (the read finishes and the callback still runs).
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

class StreamReaderAsync {
public:
    static constexpr int max_offset = 4194304;

    // Opens the file and sizes the buffer to it. Raises engine::IOException when the file
    // cannot be opened or is not a regular file, engine::OverflowException when it holds
    // 2^31 bytes or more.
    explicit StreamReaderAsync(const std::string& path);
    ~StreamReaderAsync();
    StreamReaderAsync(const StreamReaderAsync&) = delete;
    StreamReaderAsync& operator=(const StreamReaderAsync&) = delete;

    // Run once the read is done; set it before BeginRead. The read keeps the callback
    // as it was when BeginRead was called.
    std::function<void()> onComplete;

    // Starts reading. Raises engine::InvalidOperationException when onComplete is not set
    // or when the read was already started.
    void BeginRead();

    // The bytes read so far: the whole file once IsDone() is true.
    std::span<const std::uint8_t> GetData() const;
    bool IsDone() const;
    // True when a read failed; the callback has then run without IsDone() being set,
    // and the error was logged.
    bool IsFailed() const;
    int total() const;
    const std::string& m_path() const;

private:
    struct State;
    // One chunk: read, copy, then queue the next chunk or finish.
    static void Step(std::shared_ptr<State> s);
    static void Finish(const std::shared_ptr<State>& s, bool done);

    std::shared_ptr<State> state_;
};
