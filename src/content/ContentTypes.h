#pragma once
// Registers the scene-content components (the scene-data and tree components with the
// streaming detectors and controller, instanced scenery, the mesh filter its models
// carry) and their scene fields with the type registry. Safe to call more than once.
void RegisterContentTypes();
