#pragma once
// Registers the detector components and the load controller with the type registry, so
// that templates and scripts make them by type name with their configured fields. Safe to
// call more than once.
void RegisterStreamingTypes();
