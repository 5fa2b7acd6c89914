/*
 * Turns a script's 1-based list index into a 0-based place, throwing std::out_of_range when none
 * fits.
 */
#include "script/ListView.h"

#include <charconv>
#include <cmath>

namespace script::detail {

std::size_t ListPlace(double index, std::size_t size, bool end, const ClassInfo& list)
{
    auto text = [index] {
        char buf[32];
        auto end = std::to_chars(buf, buf + sizeof buf, index).ptr;
        return std::string(buf, end);
    };
    // NaN stops here, since it equals nothing; infinity passes and fails the range check.
    if (index != std::floor(index))
        throw std::out_of_range("index " + text() + " of " + list.path + " is not a whole number");
    // With end, a list of 3 also takes index 4, giving place 3, where an append goes.
    double last = static_cast<double>(size) + (end ? 1 : 0);
    if (!(index >= 1 && index <= last))
        throw std::out_of_range("index " + text() + " is out of range for a " + list.path + " of " +
                                std::to_string(size) + " element(s)");
    return static_cast<std::size_t>(index) - 1;
}

std::size_t ListPlace(lua_State* L, int idx, std::size_t size, bool end, const ClassInfo& list)
{
    // A value Lua can't convert to a number reads as 0, which the range check rejects.
    return ListPlace(lua_tonumber(L, idx), size, end, list);
}

}  // namespace script::detail
