#pragma once
// The engine's download request: fetches a package address ("jar:file://<zip>!/<entry>"),
// a file ("file://<path>" or a plain path) or a web address ("http://", "https://") on a
// worker thread. The frame loop polls it; a step routine waits for it with
// `co_await *request;`.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/PendingWork.h"

namespace engine {

// The certificates a secure address is checked against: the PEM file of the setting
// "tls_ca_file", or empty for the system's store.
std::string TlsCaFile();

class WebRequest : public std::enable_shared_from_this<WebRequest> {
public:
    // Starts the download at once.
    static std::shared_ptr<WebRequest> Get(const std::string& url);

    const std::string& url() const { return url_; }
    bool IsDone() const { return done_.load(std::memory_order_acquire); }
    // Fraction of the bytes received, when the size is known; 1 when done.
    float progress() const;
    // Bytes received so far (for speed reports while the transfer runs). A request whose
    // end is held (PendingWork) shows nothing of the transfer before it is done.
    std::uint64_t receivedBytes() const { return held_ && !IsDone() ? 0 : received_.load(); }
    // Empty on success; otherwise what went wrong. Read after IsDone().
    const std::string& error() const;
    bool ok() const { return IsDone() && error().empty(); }
    // The HTTP status for web addresses (0 for files and package entries).
    long responseCode() const { return responseCode_; }
    const std::vector<unsigned char>& bytes() const;
    std::string text() const;
    // Stops the transfer; the request then finishes with the error "aborted".
    void Abort() { aborted_ = true; }

    // Upper bound on what one request keeps in memory (default 512 MiB).
    static void SetMaxBytes(std::uint64_t bytes);

private:
    explicit WebRequest(std::string url) : url_(std::move(url)) {}
    void Run();
    void RunFile(const std::string& path);
    void RunZipEntry(const std::string& zipPath, const std::string& entry);
    void RunHttp();
    void Finish(std::string error);

    std::string url_;
    long connectTimeoutMs_ = 10000;
    long stallTimeoutMs_ = 30000;
    std::string caFile_;
    std::vector<unsigned char> bytes_;
    std::string error_;
    long responseCode_ = 0;
    std::atomic<std::uint64_t> received_{0};
    std::atomic<std::uint64_t> total_{0};
    std::atomic<bool> aborted_{false};
    std::atomic<bool> done_{false};
    std::shared_ptr<PendingWork::Ticket> ticket_;  // the worker's, until it finishes
    bool held_ = false;
};

}  // namespace engine
