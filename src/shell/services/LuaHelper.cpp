/*
 * Finds exported classes by path and relays data to Lua functions, treating a null function as
 * nothing to call.
 */
#include "shell/services/LuaHelper.h"

#include "engine/core/Log.h"
#include "script/ClassInfo.h"

namespace LuaFramework {

namespace {
// Length as the scripts' host language counts text: UTF-16 code units.
std::size_t Utf16Length(const std::string& s)
{
    // "é" (two bytes) counts 1 and an emoji of four bytes counts 2; only lead bytes add to the
    // total.
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        n += c >= 0xF0 ? 2 : 1;            // four-byte sequences are surrogate pairs
    }
    return n;
}
}  // namespace

const script::ClassInfo* LuaHelper::GetType(const std::string& classname)
{
    // A linear search over the registered classes; those not marked described are passed over even
    // when the path matches.
    for (auto* c : script::ClassInfo::All())
        if (c->described && c->path == classname) return c;
    return nullptr;
}

void LuaHelper::OnCallLuaFunc(const script::LuaByteBuffer& data, const script::LuaFunction& func)
{
    if (!func.IsNull()) func.Call(data);
    engine::Log::Warning("OnCallLuaFunc length:>>" + std::to_string(data.buffer.size()));
}

void LuaHelper::OnJsonCallFunc(const std::string& data, const script::LuaFunction& func)
{
    // Logged before the call, so the text is on record even if the function throws.
    engine::Log::Warning("OnJsonCallback data:>>" + data + " lenght:>>" + std::to_string(Utf16Length(data)));
    if (!func.IsNull()) func.Call(data);
}

}  // namespace LuaFramework
