#pragma once
// Registers the scene-content components (the scene-data and tree components, instanced
// scenery) and their scene fields with the type registry. Safe to call more than once.
void RegisterContentTypes();
