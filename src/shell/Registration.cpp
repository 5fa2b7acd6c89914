/*
 * Runs the libraries' registration functions in a fixed order; a new library needs its call here,
 * at its layer's place.
 */
#include "shell/Registration.h"

#include "content/ContentTypes.h"
#include "driving/DrivingTypes.h"
#include "engine/EngineTypes.h"
#include "lua/behaviours/BehaviourTypes.h"
#include "lua/exports/Exports.h"
#include "sdk/SdkTypes.h"
#include "shell/services/ServiceTypes.h"
#include "streaming/StreamingTypes.h"
#include "ui/UiWidgetTypes.h"

namespace LuaFramework {

void RegisterAllTypes()
{
    engine::RegisterEngineTypes();
    sdk::RegisterSdkTypes();
    RegisterStreamingTypes();
    RegisterDrivingTypes();
    RegisterUiWidgetTypes();
    RegisterContentTypes();
    RegisterLuaBehaviourTypes();
    RegisterServiceTypes();
    // Stays last, so the script-visible classes are described after the component types are
    // registered.
    exports::DescribeAll();
}

}  // namespace LuaFramework
