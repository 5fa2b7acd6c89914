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
            // A script cannot start a C++ routine itself, so the call starts it and hands back
            // the started routine to wait on: coroutine.www(gm:CheckVersion()) resumes once
            // the version check is over (it has handed on to the extraction or the update).
            .Method("CheckVersion",
                    [](const engine::Ref<GameManager>& gm) {
                        return engine::RoutineOperation{gm, gm->StartRoutine(gm->CheckVersion())};
                    })
            .Method("CheckExtractResource", &GameManager::CheckExtractResource)
            .Method("OnResourceInited", [](GameManager& gm) { gm.OnResourceInited(); })
            .Static("BuildVersionInfo", &GameManager::BuildVersionInfo);
    });
}

}  // namespace LuaFramework::exports
