#include "shell/services/LuaBehaviour.h"

#include "engine/core/Log.h"
#include "lua/Util.h"

namespace LuaFramework {

void LuaBehaviour::Awake() { Util::CallMethod(name(), "Awake", {script::Any(entity())}); }

void LuaBehaviour::Start() { Util::CallMethod(name(), "Start", {}); }

void LuaBehaviour::OnClick() { Util::CallMethod(name(), "OnClick", {}); }

void LuaBehaviour::OnClickEvent(const engine::Ref<engine::Entity>& go)
{
    Util::CallMethod(name(), "OnClick", {script::Any(go)});
}

void LuaBehaviour::OnDestroy()
{
    ClearClick();
    Util::ClearMemory();
    engine::Log::Info("~" + name() + " was destroy!");
}

}  // namespace LuaFramework
