#pragma once
// Small helpers for the scripts: managers by their registry names, exported classes by
// their full names, and relays of data to Lua functions.
#include <string>

#include "engine/Object.h"
#include "script/LuaRef.h"
#include "script/Stack.h"

namespace script {
class ClassInfo;
}

namespace LuaFramework {

class PanelManager;
class ResourceManager;
class NetworkManager;
class GameManager;
class SoundManager;

class LuaHelper {
public:
    // The exported class of that full name ("LuaFramework.Util"), or null.
    static const script::ClassInfo* GetType(const std::string& classname);

    static engine::Ref<PanelManager> GetPanelManager();
    static engine::Ref<ResourceManager> GetResManager();
    static engine::Ref<NetworkManager> GetNetManager();
    static engine::Ref<GameManager> GetGameManager();
    static engine::Ref<SoundManager> GetSoundManager();

    // func(data) when func is set, then a warning with the byte length.
    static void OnCallLuaFunc(const script::LuaByteBuffer& data, const script::LuaFunction& func);
    // A warning with the text and its length, then func(data) when func is set.
    static void OnJsonCallFunc(const std::string& data, const script::LuaFunction& func);
};

}  // namespace LuaFramework
