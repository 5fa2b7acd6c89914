// GameManager: exported as a manager type; the resource bootstrap adds its members here.
#include "bootstrap/GameManager.h"
#include "lua/exports/Exports.h"
#include "script/Class.h"

namespace LuaFramework::exports {

void ExportGameManager()
{
    script::Describe<GameManager>("LuaFramework.GameManager", [](script::Class<GameManager>& c) {
        c.Base<Manager>().StaticProperty("initialize", [] { return GameManager::initialize; });
    });
}

}  // namespace LuaFramework::exports
