/*
 * Expands the export list into calls, in list order, behind a once flag, so repeated or
 * simultaneous callers share a single run.
 */
#include "lua/exports/Exports.h"

#include <mutex>

namespace LuaFramework::exports {

void DescribeAll()
{
    static std::once_flag once;
    std::call_once(once, [] {
#define TRUCK_CALL_EXPORT(Name) Export##Name();
        TRUCK_EXPORTS(TRUCK_CALL_EXPORT)
#undef TRUCK_CALL_EXPORT
    });
}

}  // namespace LuaFramework::exports
