#pragma once
// The two servers an update test answers the client with: the hot-update server and the
// file server, each on a free port of the test's own loopback address.
#include <httplib.h>

#include <string>

#include "engine/io/Config.h"

namespace programs {

// Binds both servers and points the client's "hot_update_port" and "file_port" at them;
// false when a port cannot be had. Free ports rather than the fixed ones: the server's
// socket options let a second server share a fixed port, and the kernel would then hand
// one test's requests to another's.
[[nodiscard]] inline bool BindUpdateServers(httplib::Server& hot, httplib::Server& web, const std::string& host)
{
    const int hotPort = hot.bind_to_any_port(host.c_str());
    const int webPort = web.bind_to_any_port(host.c_str());
    if (hotPort <= 0 || webPort <= 0) return false;
    engine::Config::Instance().Set("hot_update_port", hotPort);
    engine::Config::Instance().Set("file_port", webPort);
    return true;
}

}  // namespace programs
