/*
 * Parses the resource list into a map keyed by path, which the lookups then read without changing
 * it. The constructor cuts the text into lines and SplitLine cuts each line into fields, so
 * callers that split a single line follow the same rules.
 */
#include "bootstrap/LuaUpdateInfo.h"

#include <sstream>
#include <vector>

namespace LuaFramework {

namespace {
std::string Trim(const std::string& s)
{
    const char* ws = " \t\r\n\v\f";
    auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}
}  // namespace

std::optional<LuaUpdateInfo::Line> LuaUpdateInfo::SplitLine(const std::string& line)
{
    if (line.find('|') == std::string::npos) return std::nullopt;
    std::vector<std::string> fields;
    std::string field;
    std::istringstream ss(line);
    while (std::getline(ss, field, '|')) fields.push_back(field);
    // getline yields no empty last field, so "a|b|" would look like "a|b" and get the default
    // version; this keeps its version empty.
    if (line.back() == '|') fields.emplace_back();
    Line l;
    l.path = fields[0];
    // Trimming also drops the CR that a CR LF list leaves on the last field.
    l.md5 = fields.size() > 1 ? Trim(fields[1]) : std::string();
    l.version = fields.size() > 2 ? Trim(fields[2]) : std::string("1.0.0.0");
    return l;
}

LuaUpdateInfo::LuaUpdateInfo(const std::string& text)
{
    std::istringstream ss(text);
    std::string line;
    while (std::getline(ss, line, '\n')) {
        if (line.empty()) continue;
        auto l = SplitLine(line);
        if (!l || m_dict.count(l->path)) continue;
        m_dict.emplace(l->path, UpdateInfo{l->path, l->md5, l->version, AppConst::ResVersion(l->version)});
    }
}

const LuaUpdateInfo::UpdateInfo* LuaUpdateInfo::GetInfo(const std::string& path) const
{
    auto it = m_dict.find(path);
    return it == m_dict.end() ? nullptr : &it->second;
}

std::string LuaUpdateInfo::GetMd5(const std::string& path) const
{
    auto* i = GetInfo(path);
    return i ? i->md5 : std::string();
}

}  // namespace LuaFramework
