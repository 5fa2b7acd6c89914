#pragma once
// The Lua function names the scripted components look for in their tables: the contract
// between these components and every script class. Matched exactly.
#include <array>
#include <string_view>

namespace LuaFramework {

// The position of a name in a list of names, or -1; the components keep their cached
// functions by these positions.
template <std::size_t N>
constexpr int SlotIn(const std::array<const char*, N>& names, std::string_view name)
{
    for (std::size_t i = 0; i < N; ++i)
        if (std::string_view(names[i]) == name) return static_cast<int>(i);
    return -1;
}

// The names both kinds of component share.
struct ScriptFuncName {
    static constexpr const char* Awake = "Awake";  // the table is attached
    static constexpr const char* OnEnable = "GameOnEnable";
    static constexpr const char* Start = "Start";
    static constexpr const char* Update = "GameUpdate";
    static constexpr const char* LateUpdate = "GameLateUpdate";
    static constexpr const char* FixedUpdate = "GameFixedUpdate";
    static constexpr const char* OnDisable = "GameOnDisable";
    static constexpr const char* OnDestroy = "OnDestroy";
    static constexpr const char* OnExit = "OnExit";  // the table is detached
};

struct GameBehaviourFuncName : ScriptFuncName {
    static constexpr const char* OnCollisionEnter = "OnCollisionEnter";
    static constexpr const char* OnCollisionStay = "OnCollisionStay";
    static constexpr const char* OnCollisionExit = "OnCollisionExit";
    static constexpr const char* OnTriggerEnter = "OnTriggerEnter";
    static constexpr const char* OnTriggerStay = "OnTriggerStay";
    static constexpr const char* OnTriggerExit = "OnTriggerExit";
    static constexpr const char* OnAnimatorIK = "OnAnimatorIK";
    static constexpr const char* OnBecameVisible = "OnBecameVisible";
    static constexpr const char* OnBecameInvisible = "OnBecameInvisible";

    // The order in which an attached table's functions are cached.
    static constexpr std::array<const char*, 18> All = {
        Awake,          OnEnable,      Start,         Update,           LateUpdate,      FixedUpdate,
        OnDisable,      OnDestroy,     OnAnimatorIK,  OnCollisionEnter, OnCollisionStay, OnCollisionExit,
        OnTriggerEnter, OnTriggerStay, OnTriggerExit, OnExit,           OnBecameVisible, OnBecameInvisible};
};

struct UIBehaviourFuncName : ScriptFuncName {
    // Listed for the scripts' sake; the component never looks it up.
    static constexpr const char* AcceptsRaycast = "AcceptsRaycast";

    static constexpr std::array<const char*, 9> All = {Awake,       OnEnable,  Start,     Update, LateUpdate,
                                                       FixedUpdate, OnDisable, OnDestroy, OnExit};
};

}  // namespace LuaFramework
