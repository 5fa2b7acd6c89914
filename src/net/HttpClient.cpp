#include "net/HttpClient.h"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "engine/core/Context.h"
#include "engine/core/Log.h"
#include "engine/io/Config.h"
#include "engine/io/WebRequest.h"

namespace {

constexpr long kMaxRedirects = 10;

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw WebException("The HTTP library could not be initialised");
    });
}

// The shared cookie store: a libcurl share handle holding the cookie engine's data, so
// each call's own easy handle sees and updates the same cookies.
class CookieJar {
public:
    CookieJar() : share_(curl_share_init())
    {
        if (!share_) throw WebException("Could not create the cookie store");
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    }
    ~CookieJar() { curl_share_cleanup(share_); }
    CookieJar(const CookieJar&) = delete;
    CookieJar& operator=(const CookieJar&) = delete;

    CURLSH* handle() const { return share_; }

private:
    // One lock per kind of shared data, as libcurl may hold the share's own lock while it
    // takes the cookies' lock.
    static std::mutex& MutexFor(void* self, curl_lock_data data)
    {
        auto& m = static_cast<CookieJar*>(self)->mutexes_;
        return m[static_cast<std::size_t>(data) < m.size() ? static_cast<std::size_t>(data) : 0];
    }
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) { MutexFor(self, data).lock(); }
    static void Unlock(CURL*, curl_lock_data data, void* self) { MutexFor(self, data).unlock(); }

    CURLSH* share_;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

// A call holds its jar for its whole run; a reset meanwhile swaps in a new jar and the old
// one goes away when the last call using it has finished.
std::mutex jarMutex;
std::shared_ptr<CookieJar>& JarSlot() { return engine::Context::Current().Get<std::shared_ptr<CookieJar>>(); }

std::shared_ptr<CookieJar> cookie()
{
    std::lock_guard lock(jarMutex);
    auto& slot = JarSlot();
    if (!slot) slot = std::make_shared<CookieJar>();
    return slot;
}

struct EasyFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Answer {
    long status = 0;
    std::string statusLine;
    std::string body;
};

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    static_cast<Answer*>(user)->body.append(data, size * count);
    return size * count;
}

// Keeps the reason phrase of the last status line (after redirects, the final answer's).
size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        static_cast<Answer*>(user)->statusLine = line;
    }
    return size * count;
}

std::string ReasonPhrase(const std::string& statusLine)
{
    // "HTTP/1.1 404 Not Found" -> "Not Found"
    auto first = statusLine.find(' ');
    if (first == std::string::npos) return {};
    auto second = statusLine.find(' ', first + 1);
    if (second == std::string::npos) return {};
    return statusLine.substr(second + 1);
}

enum class Method { Get, Post };

Answer Exchange(Method method, const std::string& url, std::string_view body, const std::shared_ptr<CookieJar>& jar)
{
    GlobalInit();
    HttpClient::RegisterSettings();
    auto& config = engine::Config::Instance();
    long connectMs = static_cast<long>(config.GetInt("http_connect_timeout_ms"));
    long totalMs = static_cast<long>(config.GetInt("http_timeout_ms"));

    std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    if (!easy) throw WebException("Could not create an HTTP request");
    CURL* h = easy.get();
    Answer answer;
    char error[CURL_ERROR_SIZE] = {0};

    curl_slist* raw = curl_slist_append(nullptr, "Content-Type: application/json");
    // Bodies go out in one piece; waiting for a "100 Continue" would only add a delay.
    if (raw) raw = curl_slist_append(raw, "Expect:");
    std::unique_ptr<curl_slist, SlistFree> headers(raw);
    if (!headers) throw WebException("Could not create an HTTP request");

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Addresses come from scripts and the server's answers: only the web, never local files.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A secure address stays secure through its redirects, and its certificate is checked.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, url.rfind("https://", 0) == 0 ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string caFile = engine::TlsCaFile();
    if (!caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, totalMs);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &answer);
    if (method == Method::Post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data() ? body.data() : "");
    }
    if (jar) {
        curl_easy_setopt(h, CURLOPT_SHARE, jar->handle());
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // turns the cookie engine on, reads no file
        curl_slist* list = nullptr;
        long count = 0;
        if (curl_easy_getinfo(h, CURLINFO_COOKIELIST, &list) == CURLE_OK)
            for (curl_slist* c = list; c; c = c->next) ++count;
        curl_slist_free_all(list);
        engine::Log::Info("Count = " + std::to_string(count));
    }

    CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        std::string text = curl_easy_strerror(rc);
        if (error[0]) text += std::string(": ") + error;
        throw WebException(text);
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    if (answer.status >= 400) {
        std::string reason = ReasonPhrase(answer.statusLine);
        throw WebException("The remote server returned an error: (" + std::to_string(answer.status) + ")" +
                           (reason.empty() ? "" : " " + reason) + ".");
    }
    return answer;
}

std::string Post(const std::string& url, std::string_view body, const std::shared_ptr<CookieJar>& jar)
{
    try {
        return Exchange(Method::Post, url, body, jar).body;
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace

void HttpClient::RegisterSettings()
{
    // Into the current context's settings; adding them again changes nothing.
    engine::Config::Instance().AddDefaults({{"http_connect_timeout_ms", 10000}, {"http_timeout_ms", 60000}});
}

std::string HttpClient::GetWebRequest(const std::string& url) { return Exchange(Method::Get, url, {}, nullptr).body; }

std::string HttpClient::PostWebRequest(const std::string& post_url, std::string_view paramData)
{
    std::shared_ptr<CookieJar> jar;
    try {
        jar = cookie();
    } catch (const std::exception& e) {
        return e.what();
    }
    return Post(post_url, paramData, jar);
}

std::string HttpClient::PostWebRequestNCookie(const std::string& post_url, std::string_view paramData)
{
    return Post(post_url, paramData, nullptr);
}

std::string HttpClient::PostWithoutCookies(const std::string& post_url, std::string_view paramData)
{
    return Exchange(Method::Post, post_url, paramData, nullptr).body;
}

void HttpClient::ResetCookie()
{
    auto fresh = std::make_shared<CookieJar>();
    std::lock_guard lock(jarMutex);
    JarSlot() = std::move(fresh);
}
