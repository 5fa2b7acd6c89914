#pragma once
// Global dotted paths ("Network.OnSocket") looked up by name. The host calls the same few
// names over and over (socket events, behaviour events, frame beats), so each name is split
// once and its parts are kept as Lua strings in the registry: a later lookup pushes the
// ready keys instead of splitting the name and interning every part again.
//
// Only the keys are kept, never what they lead to: every lookup walks the tables afresh,
// so a script that replaces a module or one of its functions is seen on the next call.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/Lua.h"

namespace script {

class DottedNames {
public:
    DottedNames() = default;
    DottedNames(const DottedNames&) = delete;
    DottedNames& operator=(const DottedNames&) = delete;

    // Looks up the dotted path and returns the Lua type of its value: the first part is a
    // raw global, each further part a field of the table before it (asked through its
    // metamethods, protected, when the table has no such plain field). Nil when a level is
    // missing or not a table. The value is left on top with the levels before it below:
    // the caller restores the stack's top.
    int Walk(lua_State* L, std::string_view dotted);

    // Releases the registry keys (the state is still open).
    void Clear(lua_State* L);
    // Drops the entries of a state that is closing or closed, whose registry went with it.
    void Forget();

    std::size_t size() const { return count_; }

    // Names beyond these bounds are walked without being kept: a script that asks for many
    // distinct or huge names does not grow the cache without limit.
    static constexpr std::size_t kMaxNames = 128;
    static constexpr std::size_t kMaxNameBytes = 256;

private:
    // Names of more parts than this are walked without being kept.
    static constexpr std::size_t kMaxParts = 4;
    struct Entry {
        std::uint64_t hash = 0;
        std::uint32_t parts = 0;   // 0 for a free slot
        int keys[kMaxParts] = {};  // registry refs of the parts, in order
        std::string name;
    };
    // Open addressing at most half full, so a probe ends soon at a free slot.
    static constexpr std::size_t kSlots = 2 * kMaxNames;

    const Entry* Add(lua_State* L, std::string_view dotted, std::uint64_t hash);

    std::vector<Entry> slots_;
    std::size_t count_ = 0;
    // Lookups under way: a metamethod run by one may look up other names, and the entry
    // the outer lookup is reading must not be released under it.
    int walking_ = 0;
};

}  // namespace script
