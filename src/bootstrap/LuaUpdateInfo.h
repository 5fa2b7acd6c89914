#pragma once
// The resource list "files.txt": one "path|md5|version" line per file.
#include <map>
#include <optional>
#include <string>

#include "shell/core/AppConst.h"

namespace LuaFramework {

class LuaUpdateInfo {
public:
    struct UpdateInfo {
        std::string path;
        std::string md5;
        std::string version;
        AppConst::ResVersion m_res_version;
    };
    // One listed line, split as the list format says; nullopt for a line without '|'.
    struct Line {
        std::string path, md5, version;
    };
    static std::optional<Line> SplitLine(const std::string& line);

    // Lines without '|' and empty lines are skipped; a path listed twice keeps its first
    // line. Throws FormatException for a version that is not numeric.
    explicit LuaUpdateInfo(const std::string& text);

    const UpdateInfo* GetInfo(const std::string& path) const;
    std::string GetMd5(const std::string& path) const;
    std::size_t size() const { return m_dict.size(); }

private:
    std::map<std::string, UpdateInfo> m_dict;
};

}  // namespace LuaFramework
