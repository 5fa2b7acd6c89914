// GameManager: exported as a manager type; the resource bootstrap adds its members here.
#include "bootstrap/GameManager.h"
#include "lua/exports/Exports.h"
#include "script/Class.h"

namespace LuaFramework::exports {

void ExportGameManager()
{
    script::Describe<GameManager>("LuaFramework.GameManager", [](script::Class<GameManager>& c) {
        c.Base<Manager>()
            .StaticProperty("initialize", [] { return GameManager::initialize.get(); })
            .Method("setFunction",
                    [](GameManager& gm, script::LuaFunction func) {
                        // Replaces the previous function without disposing it, as scripts expect.
                        if (!func) return gm.setFunction(nullptr);
                        gm.setFunction([func](const std::string& key, const std::string& body, float process) {
                            func.Call(key, body, process);
                        });
                    })
            // Starting the routine is what a caller of the routine-returning call does next.
            .Method("CheckVersion", [](GameManager& gm) { gm.StartRoutine(gm.CheckVersion()); })
            .Method("CheckExtractResource", &GameManager::CheckExtractResource)
            .Method("OnResourceInited", [](GameManager& gm) { gm.OnResourceInited(); })
            .Static("BuildVersionInfo", &GameManager::BuildVersionInfo);
    });
}

}  // namespace LuaFramework::exports
