#pragma once
// Handles to Lua values held by C++: a registry slot that is released when the handle is
// disposed or its last copy goes away. Copies share one slot.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/StateCore.h"

namespace script {

class LuaRef {
public:
    LuaRef() = default;
    // Takes the value at idx of L's stack (the stack is left as it was).
    LuaRef(lua_State* L, int idx);

    bool IsNull() const { return !slot_ || !slot_->core->alive(); }
    explicit operator bool() const { return !IsNull(); }
    // Releases this handle's share of the slot; the slot is freed with the last share.
    void Dispose() { slot_.reset(); }
    // Pushes the value (nil for a null handle) onto L's stack.
    void Push(lua_State* L) const;
    // The main thread of the state, or null.
    lua_State* state() const { return IsNull() ? nullptr : slot_->core->L; }
    int type() const;
    // Same Lua value (raw equality).
    bool operator==(const LuaRef& o) const;

    // For tests and diagnostics: how many handles share the slot.
    long use_count() const { return slot_ ? slot_.use_count() : 0; }
    int slot() const { return slot_ ? slot_->ref : LUA_NOREF; }

protected:
    struct Slot {
        std::shared_ptr<StateCore> core;
        int ref = LUA_NOREF;
        ~Slot();
    };
    std::shared_ptr<Slot> slot_;
};

class LuaTable;

class LuaFunction : public LuaRef {
public:
    LuaFunction() = default;
    LuaFunction(lua_State* L, int idx) : LuaRef(L, idx) {}

    // The begin / push / call / end sequence: pushes the function, the arguments in order,
    // and calls it in protected mode. Results are dropped.
    template <class... A>
    void Call(const A&... args) const;
    // Calls and converts the first result.
    template <class R, class... A>
    R Invoke(const A&... args) const;

private:
    // Pushes the state's message handler, then the function: a held function is called
    // the way the bare API would, without looking up its state or moving the stack.
    // Throws LuaException when the function is disposed or its state closed.
    StateCore& PushForCall() const;
};

class LuaTable : public LuaRef {
public:
    LuaTable() = default;
    LuaTable(lua_State* L, int idx) : LuaRef(L, idx) {}

    template <class T>
    T Get(std::string_view key) const;
    template <class T>
    T Get(int index) const;
    template <class T>
    void Set(std::string_view key, const T& value) const;
    LuaFunction GetFunction(std::string_view key) const;
    LuaTable GetTable(std::string_view key) const;
    bool Has(std::string_view key) const;
    // Length of the array part (the # operator without metamethods).
    int Length() const;
    std::vector<std::string> Keys() const;
    // Calls table[name](table, args...) when it is a function; false when it is not.
    template <class... A>
    bool CallMember(std::string_view name, const A&... args) const;
};

}  // namespace script
