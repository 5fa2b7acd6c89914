#pragma once
// Registers the truck's components and their template fields with the engine's type
// registry, so that a truck template can name them. Safe to call more than once.
void RegisterDrivingTypes();
