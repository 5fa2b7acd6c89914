// Arbitrary bytes as the resource list "files.txt", read the way an update reads both the
// kept list and the served one: the whole list, each line on its own, and the version
// comparison between them. Malformed versions end in the engine's errors, nothing else.
#include <cstdint>
#include <string>

#include "bootstrap/LuaUpdateInfo.h"
#include "engine/core/Errors.h"
#include "shell/core/AppConst.h"

using LuaFramework::AppConst;
using LuaFramework::LuaUpdateInfo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string previous = "1.0.0.0";
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        const std::string line = text.substr(start, nl - start);
        start = nl + 1;
        if (line.empty()) continue;
        auto l = LuaUpdateInfo::SplitLine(line);
        if (!l) continue;
        // A line's path is everything before its first '|'.
        if (line.compare(0, l->path.size(), l->path) != 0 || line.size() <= l->path.size() ||
            line[l->path.size()] != '|')
            __builtin_trap();
        try {
            AppConst::IsNewVersion(previous, l->version);
            previous = l->version;
        } catch (const engine::Exception&) {
        }
    }
    try {
        LuaUpdateInfo list(text);
        for (std::size_t start = 0; start < text.size();) {
            std::size_t nl = text.find('\n', start);
            if (nl == std::string::npos) nl = text.size();
            auto l = LuaUpdateInfo::SplitLine(text.substr(start, nl - start));
            start = nl + 1;
            // Every listed path answers, with the md5 of its first line.
            if (l && !list.GetInfo(l->path)) __builtin_trap();
        }
    } catch (const engine::Exception&) {
        // A version that is not numeric ends the read.
    }
    return 0;
}
