#include "script/DottedNames.h"

#include <algorithm>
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

// Names are short: whole words folded without multiplying, the last one overlapping the
// one before, and one multiplication at the end keep the lookup well below the string
// interning it saves. Equal hashes are still compared in full.
std::uint64_t HashName(std::string_view s)
{
    const std::size_t n = s.size();
    std::uint64_t h = n;
    if (n < 8) {
        for (std::size_t i = 0; i < n; ++i) h = (h << 8) | static_cast<unsigned char>(s[i]);
    } else {
        for (std::size_t i = 0; i + 8 < n; i += 8) h = ((h << 27) | (h >> 37)) ^ Load8(s.data() + i);
        h = ((h << 27) | (h >> 37)) ^ Load8(s.data() + n - 8);
    }
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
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

const DottedNames::Entry* DottedNames::Add(lua_State* L, std::string_view dotted, std::uint64_t hash)
{
    if (dotted.size() > kMaxNameBytes) return nullptr;
    std::size_t parts = 1;
    for (char c : dotted) parts += c == '.';
    if (parts > kMaxParts) return nullptr;
    // The keys are made before a slot is taken: making them may run a collection, whose
    // finalizers may look up (and add) names of their own.
    int keys[kMaxParts];
    std::size_t made = 0;
    ForEachPart(dotted, [&](std::string_view part) {
        lua_pushlstring(L, part.data(), part.size());
        keys[made++] = luaL_ref(L, LUA_REGISTRYINDEX);
    });
    if (count_ >= kMaxNames) {
        // Starting over is cheap and keeps the names in use; entries are only released
        // while no lookup is reading one.
        if (walking_ > 0) {
            for (std::size_t i = 0; i < made; ++i) luaL_unref(L, LUA_REGISTRYINDEX, keys[i]);
            return nullptr;
        }
        Clear(L);
    }
    if (slots_.empty()) slots_.resize(kSlots);
    std::size_t i = hash & (kSlots - 1);
    while (slots_[i].parts) i = (i + 1) & (kSlots - 1);
    Entry& e = slots_[i];
    e.hash = hash;
    e.name.assign(dotted);
    std::copy(keys, keys + made, e.keys);
    e.parts = static_cast<std::uint32_t>(made);
    ++count_;
    return &e;
}

int DottedNames::Walk(lua_State* L, std::string_view dotted)
{
    const std::uint64_t hash = HashName(dotted);
    const Entry* e = nullptr;
    if (!slots_.empty()) {
        for (std::size_t i = hash & (kSlots - 1); slots_[i].parts; i = (i + 1) & (kSlots - 1))
            if (slots_[i].hash == hash && SameName(slots_[i].name, dotted)) {
                e = &slots_[i];
                break;
            }
    }
    if (!e) e = Add(L, dotted, hash);
    Walking walking(walking_);
    if (e) {
        // The slot is not released nor reused while walking_ is above zero.
        const int* key = e->keys;
        const std::uint32_t n = e->parts;
        int type = First(L, [&] { lua_rawgeti(L, LUA_REGISTRYINDEX, key[0]); });
        for (std::uint32_t i = 1; i < n && type != LUA_TNIL; ++i)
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
        for (std::uint32_t i = 0; i < e.parts; ++i) luaL_unref(L, LUA_REGISTRYINDEX, e.keys[i]);
    Forget();
}

void DottedNames::Forget()
{
    slots_.clear();
    count_ = 0;
}

}  // namespace script
