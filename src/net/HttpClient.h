#pragma once
// A small synchronous HTTP client for the game's JSON services. Every call blocks the
// calling thread until the whole answer has been read (or a time-out has passed).
//
// PostWebRequest shares one cookie store across all calls, so a login cookie set by the
// server is sent back on later calls by the usual cookie rules (domain, path, expiry).
// PostWebRequestNCookie neither sends nor keeps cookies.
//
// Time-outs are settings, in milliseconds: "http_connect_timeout_ms" (default 10000) and
// "http_timeout_ms" for the whole exchange (default 60000). A call never waits forever.
#include <string>
#include <string_view>

#include "engine/core/Errors.h"

// A failed exchange: bad address, no connection, an error status, a broken answer.
class WebException : public engine::Exception {
public:
    using engine::Exception::Exception;
};

class HttpClient {
public:
    // Raises WebException on any failure.
    static std::string GetWebRequest(const std::string& url);
    // Return the error's message text in place of the body when the exchange fails.
    static std::string PostWebRequest(const std::string& post_url, std::string_view paramData);
    static std::string PostWebRequestNCookie(const std::string& post_url, std::string_view paramData);
    // PostWebRequestNCookie for a caller that must tell a failure from an answer: raises
    // WebException on any failure.
    static std::string PostWithoutCookies(const std::string& post_url, std::string_view paramData);

    // Drops every stored cookie. An instance operation, as scripts know it.
    void ResetCookie();

    // Registers the time-out defaults; every call does this itself, so calling it is only
    // needed to have the defaults in place before the first request.
    static void RegisterSettings();
};
