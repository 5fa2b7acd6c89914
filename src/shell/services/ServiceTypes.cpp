/*
 * Registers LuaBehaviour and its data field with the engine's type registry; later calls find it
 * and return.
 */
#include "shell/services/ServiceTypes.h"

#include "engine/core/TypeRegistry.h"
#include "shell/services/LuaBehaviour.h"

void RegisterServiceTypes()
{
    auto& r = engine::TypeRegistry::Instance();
    if (r.Find(typeid(LuaFramework::LuaBehaviour))) return;
    r.Register<LuaFramework::LuaBehaviour>("LuaBehaviour").Field("data", &LuaFramework::LuaBehaviour::data);
}
