#include "shell/services/LuaHelper.h"

#include "bootstrap/GameManager.h"
#include "bundles/ResourceManager.h"
#include "bundles/SoundManager.h"
#include "engine/Log.h"
#include "script/ClassInfo.h"
#include "shell/Facade.h"
#include "shell/Names.h"
#include "shell/services/NetworkManager.h"
#include "shell/services/PanelManager.h"

namespace LuaFramework {

namespace {
// Length as the scripts' host language counts text: UTF-16 code units.
std::size_t Utf16Length(const std::string& s)
{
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
    for (auto* c : script::ClassInfo::All())
        if (c->described && c->path == classname) return c;
    return nullptr;
}

engine::Ref<PanelManager> LuaHelper::GetPanelManager()
{
    return AppFacade::Instance().GetManager<PanelManager>(ManagerName::Panel);
}
engine::Ref<ResourceManager> LuaHelper::GetResManager()
{
    return AppFacade::Instance().GetManager<ResourceManager>(ManagerName::Resource);
}
engine::Ref<NetworkManager> LuaHelper::GetNetManager()
{
    return AppFacade::Instance().GetManager<NetworkManager>(ManagerName::Network);
}
engine::Ref<GameManager> LuaHelper::GetGameManager()
{
    return AppFacade::Instance().GetManager<GameManager>(ManagerName::Game);
}
engine::Ref<SoundManager> LuaHelper::GetSoundManager()
{
    return AppFacade::Instance().GetManager<SoundManager>(ManagerName::Sound);
}

void LuaHelper::OnCallLuaFunc(const script::LuaByteBuffer& data, const script::LuaFunction& func)
{
    if (!func.IsNull()) func.Call(data);
    engine::Log::Warning("OnCallLuaFunc length:>>" + std::to_string(data.buffer.size()));
}

void LuaHelper::OnJsonCallFunc(const std::string& data, const script::LuaFunction& func)
{
    engine::Log::Warning("OnJsonCallback data:>>" + data + " lenght:>>" + std::to_string(Utf16Length(data)));
    if (!func.IsNull()) func.Call(data);
}

}  // namespace LuaFramework
