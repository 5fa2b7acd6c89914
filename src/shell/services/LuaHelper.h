#pragma once
// Small helpers for the scripts: managers by their registry names, exported classes by
// their full names, and relays of data to Lua functions.
#include <string>

#include "engine/core/Object.h"
#include "script/LuaRef.h"
#include "script/Stack.h"
#include "shell/core/Facade.h"
#include "shell/core/Names.h"

namespace script {
class ClassInfo;
}

namespace LuaFramework {

class PanelManager;
class ResourceManager;
class NetworkManager;
class GameManager;
class SoundManager;
class TimerManager;
class ThreadManager;
class ObjectPoolManager;

class LuaHelper {
public:
    // The exported class of that full name ("LuaFramework.Util"), or null.
    static const script::ClassInfo* GetType(const std::string& classname);

    // The managers by their registry names, or null. Templates, like Base's accessors,
    // so that the helper names managers of the layers above it without depending on them.
    template <class T = PanelManager>
    static engine::Ref<T> GetPanelManager()
    {
        return Manager<T>(ManagerName::Panel);
    }
    template <class T = ResourceManager>
    static engine::Ref<T> GetResManager()
    {
        return Manager<T>(ManagerName::Resource);
    }
    template <class T = NetworkManager>
    static engine::Ref<T> GetNetManager()
    {
        return Manager<T>(ManagerName::Network);
    }
    template <class T = GameManager>
    static engine::Ref<T> GetGameManager()
    {
        return Manager<T>(ManagerName::Game);
    }
    template <class T = SoundManager>
    static engine::Ref<T> GetSoundManager()
    {
        return Manager<T>(ManagerName::Sound);
    }
    template <class T = TimerManager>
    static engine::Ref<T> GetTimerManager()
    {
        return Manager<T>(ManagerName::Timer);
    }
    template <class T = ThreadManager>
    static engine::Ref<T> GetThreadManager()
    {
        return Manager<T>(ManagerName::Thread);
    }
    template <class T = ObjectPoolManager>
    static engine::Ref<T> GetObjectPoolManager()
    {
        return Manager<T>(ManagerName::ObjectPool);
    }

    // func(data) when func is set, then a warning with the byte length.
    static void OnCallLuaFunc(const script::LuaByteBuffer& data, const script::LuaFunction& func);
    // A warning with the text and its length, then func(data) when func is set.
    static void OnJsonCallFunc(const std::string& data, const script::LuaFunction& func);

private:
    template <class T>
    static engine::Ref<T> Manager(const char* name)
    {
        return AppFacade::Instance().template GetManager<T>(name);
    }
};

}  // namespace LuaFramework
