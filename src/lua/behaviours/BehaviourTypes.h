#pragma once

// Describes the scripted components (GameBehaviour, UIBehaviour, InjectionBehaviour,
// TexturesBehaviour, BaseBehaviour) and the panels' LuaBehaviour to the type registry, so
// scenes and templates can carry them. Once per process; later calls do nothing.
void RegisterLuaBehaviourTypes();
