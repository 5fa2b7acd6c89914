/*
 * Runs downloads on up to four worker threads per engine context while the caller polls for the
 * result. Get copies the settings into the request and posts a job; Run picks the file, package or
 * web path from the address, that path fills bytes_, and Finish records the outcome. The request
 * sets done_ last, with release order, and the readers of bytes_ and error_ check IsDone first, so
 * both pass between threads without a lock.
 */
#include "engine/io/WebRequest.h"

#include <curl/curl.h>
#include <zip.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "engine/core/Context.h"
#include "engine/io/AtomicFile.h"
#include "engine/io/Config.h"

namespace engine {

namespace {

// 512 shifted left by 20 is 536870912 bytes. The limit is one for the whole process, and a change
// also reaches requests under way, since the workers read it at each check.
std::atomic<std::uint64_t> g_maxBytes{512ull << 20};

// A few worker threads shared by the requests of one engine context. When the context
// ends, the requests under way finish (each has its time-outs) and the threads are joined.
class Workers {
public:
    static Workers& Instance() { return Context::Current().Get<Workers>(); }
    // Jobs still queued are run too, as a loop leaves only when it finds the queue empty. The flag
    // is set under the mutex so that a thread about to wait cannot miss it, and the lock is
    // released before joining because the loops need it.
    ~Workers()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads_) t.join();
    }
    void Post(std::function<void()> job)
    {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            // A thread is added only when none is waiting. A new one counts as idle only once it
            // enters Loop, so two quick posts to an empty pool start two threads; with four busy,
            // further jobs stay in the queue.
            if (idle_ == 0 && threads_.size() < kMaxThreads) threads_.emplace_back([this] { Loop(); });
        }
        cv_.notify_one();
    }

private:
    static constexpr std::size_t kMaxThreads = 4;
    void Loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                ++idle_;
                cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                --idle_;
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    int idle_ = 0;
    bool stopping_ = false;
};

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

long ConfigMillis(const char* key, long fallback)
{
    auto& c = Config::Instance();
    return c.Has(key) ? static_cast<long>(c.GetInt(key)) : fallback;
}

}  // namespace

std::string TlsCaFile()
{
    auto& c = Config::Instance();
    return c.Has("tls_ca_file") ? c.GetString("tls_ca_file") : std::string();
}

void WebRequest::SetMaxBytes(std::uint64_t bytes) { g_maxBytes = bytes; }

std::shared_ptr<WebRequest> WebRequest::Get(const std::string& url)
{
    std::shared_ptr<WebRequest> r(new WebRequest(url));
    // The settings are read here, on the caller's thread: the worker touches nothing of
    // the engine but the request itself.
    r->connectTimeoutMs_ = ConfigMillis("download_connect_timeout_ms", 10000);
    r->stallTimeoutMs_ = ConfigMillis("download_stall_timeout_ms", 30000);
    r->ticket_ = PendingWork::Begin("the download of " + url);
    r->held_ = PendingWork::holding();
    r->caFile_ = TlsCaFile();
    // The job holds a reference, so the request outlives a caller that drops it. The fields above
    // must be set before this line, as a worker may start at once.
    Workers::Instance().Post([r] { r->Run(); });
    return r;
}

float WebRequest::progress() const
{
    if (IsDone()) return 1.0f;
    if (held_) return 0.0f;
    auto total = total_.load();
    // A total of 0 means that the size is not known, so the result stays 0 instead of dividing by
    // it; 256 of 1024 bytes give 0.25.
    return total ? static_cast<float>(static_cast<double>(received_.load()) / static_cast<double>(total)) : 0.0f;
}

const std::string& WebRequest::error() const
{
    static const std::string pending = "not done";
    return IsDone() ? error_ : pending;
}

const std::vector<unsigned char>& WebRequest::bytes() const
{
    static const std::vector<unsigned char> none;
    return IsDone() ? bytes_ : none;
}

std::string WebRequest::text() const
{
    const auto& b = bytes();
    return std::string(b.begin(), b.end());
}

// Must be the last step of a run, as nothing may change bytes_ or error_ once done_ is set. A
// failure drops the partial data, so half a file is not handed out. With a ticket, done_ is set by
// the callback given to End, not here.
void WebRequest::Finish(std::string error)
{
    error_ = std::move(error);
    if (!error_.empty()) bytes_.clear();
    // The queued end holds the request weakly: a run that ends before it settles lets go.
    auto ticket = std::move(ticket_);
    if (!ticket) return done_.store(true, std::memory_order_release);
    ticket->End([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->done_.store(true, std::memory_order_release);
    });
}

void WebRequest::Run()
{
    try {
        if (StartsWith(url_, "jar:file://")) {
            std::string rest = url_.substr(11);
            auto bang = rest.find('!');
            if (bang == std::string::npos) return Finish("malformed package address: " + url_);
            std::string entry = rest.substr(bang + 1);
            while (!entry.empty() && entry.front() == '/') entry.erase(0, 1);
            return RunZipEntry(rest.substr(0, bang), entry);
        }
        if (StartsWith(url_, "file://")) return RunFile(url_.substr(7));
        if (StartsWith(url_, "http://") || StartsWith(url_, "https://")) return RunHttp();
        if (url_.find("://") != std::string::npos) return Finish("unsupported address: " + url_);
        return RunFile(url_);
    } catch (const std::exception& e) {
        // An exception leaving a thread's function would end the program, so it becomes the
        // request's error.
        Finish(e.what());
    }
}

void WebRequest::RunFile(const std::string& path)
{
    try {
        bytes_ = ReadWholeFile(path, g_maxBytes);
    } catch (const FileReadException& e) {
        switch (e.failure()) {
            case FileReadFailure::Missing:
            case FileReadFailure::Directory:
                return Finish("Couldn't open file " + path);
            case FileReadFailure::TooLarge:
                return Finish("file too large: " + path);
            case FileReadFailure::Unreadable:
                return Finish("Couldn't read file " + path);
        }
    }
    total_ = bytes_.size();
    received_ = bytes_.size();
    Finish({});
}

void WebRequest::RunZipEntry(const std::string& zipPath, const std::string& entry)
{
    int err = 0;
    zip_t* archive = zip_open(zipPath.c_str(), ZIP_RDONLY, &err);
    if (!archive) return Finish("Couldn't open package " + zipPath);
    struct Closer {
        zip_t* z;
        ~Closer() { zip_discard(z); }
    } closer{archive};
    zip_stat_t st;
    zip_stat_init(&st);
    // The size must be known, because it sets both the buffer and the end of the read loop.
    if (zip_stat(archive, entry.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return Finish("java.io.FileNotFoundException: " + entry);
    if (st.size > g_maxBytes) return Finish("package entry too large: " + entry);
    zip_file_t* f = zip_fopen(archive, entry.c_str(), 0);
    if (!f) return Finish("Couldn't open package entry " + entry);
    total_ = st.size;
    bytes_.resize(st.size);
    std::uint64_t done = 0;
    while (done < st.size) {
        if (aborted_) {
            zip_fclose(f);
            return Finish("aborted");
        }
        zip_int64_t n = zip_fread(f, bytes_.data() + done, st.size - done);
        // 0 means the end of the entry and -1 an error; both leave the loop, and the comparison
        // with st.size below turns a short read into a failure.
        if (n <= 0) break;
        done += static_cast<std::uint64_t>(n);
        received_ = done;
    }
    zip_fclose(f);
    if (done != st.size) return Finish("Couldn't read package entry " + entry);
    Finish({});
}

void WebRequest::RunHttp()
{
    static std::once_flag curlInit;
    // libcurl's global set-up must come before the first handle; call_once makes workers that
    // arrive together wait for it.
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) return Finish("couldn't start a web request");
    struct Cleanup {
        CURL* c;
        ~Cleanup() { curl_easy_cleanup(c); }
    } cleanup{curl};

    // The plus sign turns the lambda into a plain function pointer, which the variadic
    // curl_easy_setopt needs. Returning fewer bytes than were given makes libcurl end the transfer
    // with a write error.
    auto write = +[](char* data, size_t size, size_t n, void* self) -> size_t {
        auto* r = static_cast<WebRequest*>(self);
        size_t len = size * n;
        if (r->aborted_ || r->bytes_.size() + len > g_maxBytes) return 0;  // stops the transfer
        r->bytes_.insert(r->bytes_.end(), data, data + len);
        r->received_ = r->bytes_.size();
        return len;
    };
    auto progress = +[](void* self, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) -> int {
        auto* r = static_cast<WebRequest*>(self);
        if (total > 0) r->total_ = static_cast<std::uint64_t>(total);
        return r->aborted_ ? 1 : 0;
    };
    curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
    // Web addresses stay on the web, and a secure one stays secure through its redirects.
    // Certificates are checked (libcurl's default, said here so that it stays so).
    const bool secure = StartsWith(url_, "https://");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    // libcurl calls the progress function only when this is 0; otherwise total_ would stay 0 and
    // an abort would wait for the next data.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs_);
    // A stalled transfer ends instead of hanging: below 1 byte/s for the stall time.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // libcurl takes whole seconds here: 30000 ms gives 30.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stallTimeoutMs_ / 1000);
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &responseCode_);
    // Tested before rc, because an abort also makes libcurl fail, and its message would hide the
    // cause.
    if (aborted_) return Finish("aborted");
    if (rc != CURLE_OK) return Finish(curl_easy_strerror(rc));
    // An error status is still a completed transfer for libcurl, so it becomes a failure here: 404
    // gives "HTTP/1.1 404", and Finish drops the page that came with it.
    if (responseCode_ >= 400) return Finish("HTTP/1.1 " + std::to_string(responseCode_));
    // A server that announced a length and sent less is a failed download.
    curl_off_t announced = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    // A length of -1 means that none was announced, so there is nothing to compare.
    if (announced >= 0 && static_cast<std::uint64_t>(announced) != bytes_.size())
        return Finish("incomplete download: " + url_);
    Finish({});
}

}  // namespace engine
