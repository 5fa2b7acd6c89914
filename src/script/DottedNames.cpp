#include "script/DottedNames.h"

#include <cstring>

#include "script/LuaException.h"
#include "script/Stack.h"

namespace script {

namespace {

// Splits "a.b.c" into parts without allocating.
template <class F>
void ForEachPart(std::string_view dotted, F f)
{
    std::size_t start = 0;
    while (true) {
        std::size_t dot = dotted.find('.', start);
        bool last = dot == std::string_view::npos;
        f(dotted.substr(start, last ? std::string_view::npos : dot - start));
        if (last) return;
        start = dot + 1;
    }
}

std::uint64_t Load8(const char* p)
{
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Names are short: whole words, the last one overlapping the one before, and no division
// keep the lookup well below the string interning it saves.
std::uint64_t HashName(std::string_view s)
{
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    auto mix = [](std::uint64_t h, std::uint64_t w) {
        h = (h ^ w) * kMul;
        return h ^ (h >> 29);
    };
    std::uint64_t h = s.size() * kMul;
    const std::size_t n = s.size();
    if (n < 8) {
        std::uint64_t w = 0;
        for (std::size_t i = 0; i < n; ++i) w = (w << 8) | static_cast<unsigned char>(s[i]);
        return mix(h, w);
    }
    for (std::size_t i = 0; i + 8 < n; i += 8) h = mix(h, Load8(s.data() + i));
    return mix(h, Load8(s.data() + n - 8));
}

bool SameName(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    if (n < 8) {
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    for (std::size_t i = 0; i + 8 < n; i += 8)
        if (Load8(a.data() + i) != Load8(b.data() + i)) return false;
    return Load8(a.data() + n - 8) == Load8(b.data() + n - 8);
}

// The walk leaves every level it reached on the stack, the value at the path on top: the
// caller drops them all at once instead of moving each value down over its table.

// The first level: a raw global.
template <class PushKey>
int First(lua_State* L, PushKey pushKey)
{
    pushKey();
    lua_rawget(L, LUA_GLOBALSINDEX);
    return lua_type(L, -1);
}

// A further level: the field of the table on top (of type `type`). Anything but a table
// ends the walk with nil.
template <class PushKey>
int Next(lua_State* L, int type, PushKey pushKey)
{
    if (type != LUA_TTABLE) {
        lua_pushnil(L);
        return LUA_TNIL;
    }
    pushKey();
    lua_rawget(L, -2);
    type = lua_type(L, -1);
    if (type == LUA_TNIL && lua_getmetatable(L, -2)) {
        // Not a plain field: ask again through the table's metamethods, protected.
        lua_pop(L, 2);
        lua_pushvalue(L, -1);
        pushKey();
        try {
            SafeGetTable(L);
        } catch (const LuaException&) {
            lua_pushnil(L);
        }
        type = lua_type(L, -1);
    }
    return type;
}

struct Walking {
    int& depth;
    explicit Walking(int& d) : depth(d) { ++depth; }
    ~Walking() { --depth; }
    Walking(const Walking&) = delete;
    Walking& operator=(const Walking&) = delete;
};

}  // namespace

const DottedNames::Entry* DottedNames::Find(std::string_view dotted, std::uint64_t hash) const
{
    if (slots_.empty()) return nullptr;
    for (std::size_t i = hash & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
        const Entry& e = slots_[i];
        if (e.keys.empty()) return nullptr;
        if (e.hash == hash && SameName(e.name, dotted)) return &e;
    }
}

const DottedNames::Entry* DottedNames::Add(lua_State* L, std::string_view dotted, std::uint64_t hash)
{
    if (dotted.size() > kMaxNameBytes) return nullptr;
    // The keys are made before a slot is taken: making them may run a collection, whose
    // finalizers may look up (and add) names of their own.
    std::vector<int> keys;
    ForEachPart(dotted, [&](std::string_view part) {
        lua_pushlstring(L, part.data(), part.size());
        keys.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
    });
    if (count_ >= kMaxNames) {
        // Starting over is cheap and keeps the names in use; entries are only released
        // while no lookup is reading one.
        if (walking_ > 0) {
            for (int ref : keys) luaL_unref(L, LUA_REGISTRYINDEX, ref);
            return nullptr;
        }
        Clear(L);
    }
    if (slots_.empty()) slots_.resize(kSlots);
    std::size_t i = hash & (kSlots - 1);
    while (!slots_[i].keys.empty()) i = (i + 1) & (kSlots - 1);
    Entry& e = slots_[i];
    e.hash = hash;
    e.name.assign(dotted);
    e.keys = std::move(keys);
    ++count_;
    return &e;
}

int DottedNames::Walk(lua_State* L, std::string_view dotted)
{
    std::uint64_t hash = HashName(dotted);
    const Entry* e = Find(dotted, hash);
    if (!e) e = Add(L, dotted, hash);
    Walking walking(walking_);
    if (e) {
        // The slot is not released nor reused while walking_ is above zero.
        const int* key = e->keys.data();
        const std::size_t n = e->keys.size();
        int type = First(L, [&] { lua_rawgeti(L, LUA_REGISTRYINDEX, key[0]); });
        for (std::size_t i = 1; i < n && type != LUA_TNIL; ++i)
            type = Next(L, type, [&] { lua_rawgeti(L, LUA_REGISTRYINDEX, key[i]); });
        return type;
    }
    bool first = true;
    int type = LUA_TNIL;
    ForEachPart(dotted, [&](std::string_view part) {
        auto pushKey = [&] { lua_pushlstring(L, part.data(), part.size()); };
        if (first)
            type = First(L, pushKey);
        else if (type != LUA_TNIL)
            type = Next(L, type, pushKey);
        first = false;
    });
    return type;
}

void DottedNames::Clear(lua_State* L)
{
    for (Entry& e : slots_)
        for (int ref : e.keys) luaL_unref(L, LUA_REGISTRYINDEX, ref);
    Forget();
}

void DottedNames::Forget()
{
    slots_.clear();
    count_ = 0;
}

}  // namespace script
