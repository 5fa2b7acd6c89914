#pragma once

// Describes the shell services' components (the panels' LuaBehaviour) to the type
// registry. Safe to call more than once.
void RegisterServiceTypes();
