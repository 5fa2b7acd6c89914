/*
 * Looks the module up by the object's current name on every call, so renaming the object redirects
 * its later events.
 */
#include "shell/services/LuaBehaviour.h"

#include "engine/core/Log.h"
#include "shell/core/ScriptHost.h"

namespace LuaFramework {

void LuaBehaviour::Awake() { ScriptHost::Call(name(), "Awake", {script::Any(entity())}); }

void LuaBehaviour::Start() { ScriptHost::Call(name(), "Start"); }

void LuaBehaviour::OnClick() { ScriptHost::Call(name(), "OnClick"); }

void LuaBehaviour::OnClickEvent(const engine::Ref<engine::Entity>& go)
{
    ScriptHost::Call(name(), "OnClick", {script::Any(go)});
}

void LuaBehaviour::OnDestroy()
{
    // Clicks are cleared before the collection runs, not after it.
    ClearClick();
    ScriptHost::CollectGarbage();
    engine::Log::Info("~" + name() + " was destroy!");
}

}  // namespace LuaFramework
