#pragma once
// Sprites set in a scene or template; a UI behaviour on the same scene object hands them
// to its script table, each under its own name.
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/render/Sprite.h"

class TexturesBehaviour : public engine::Behaviour {
public:
    TexturesBehaviour() { SetFrameHooks(kNoFrameHooks); }

    std::vector<engine::Ref<engine::Sprite>> m_Textures;
};
