#pragma once
// Registers the stand-in packages' components (the spline) with the type registry, so
// that templates and scripts make them by type name. Safe to call more than once.
namespace sdk {

void RegisterSdkTypes();

}  // namespace sdk
