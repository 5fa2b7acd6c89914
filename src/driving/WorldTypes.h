#pragma once
// Part of RegisterDrivingTypes: the road world's components.
void RegisterWorldTypes();
