#include "sdk/SdkTypes.h"

#include "engine/core/TypeRegistry.h"
#include "sdk/Spline.h"

namespace sdk {

void RegisterSdkTypes()
{
    // The points come from the spline's JSON export (Util.importSpline), not from fields.
    engine::TypeRegistry::Instance().Register<Spline>("Spline").Field("closed", &Spline::closed);
}

}  // namespace sdk
