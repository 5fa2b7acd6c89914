// HttpClient: the synchronous JSON services client.
#include "lua/exports/Exports.h"
#include "net/HttpClient.h"
#include "script/Class.h"

namespace LuaFramework::exports {

void ExportNet()
{
    script::Describe<HttpClient>("HttpClient", [](script::Class<HttpClient>& c) {
        // The three request calls are static and need no instance. ResetCookie is the one that
        // does, which is why the constructor without arguments is exposed.
        c.Constructor<>()
            .Static("GetWebRequest", &HttpClient::GetWebRequest)
            .Static("PostWebRequest", &HttpClient::PostWebRequest)
            .Static("PostWebRequestNCookie", &HttpClient::PostWebRequestNCookie)
            .Method("ResetCookie", &HttpClient::ResetCookie);
    });
}

}  // namespace LuaFramework::exports
