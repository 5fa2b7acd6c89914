#pragma once

// Describes the scripted components (GameBehaviour, UIBehaviour, InjectionBehaviour,
// TexturesBehaviour, BaseBehaviour) to the type registry, so scenes and templates can
// carry them. Once per process; later calls do nothing.
void RegisterLuaBehaviourTypes();
