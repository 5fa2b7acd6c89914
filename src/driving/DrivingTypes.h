#pragma once
// Registers the driving and world components (the truck, the chase camera and
// visibility helpers, the road world's data holders) and their template fields with the
// engine's type registry, so that templates can name them and copies carry their
// values. Safe to call more than once.
void RegisterDrivingTypes();
