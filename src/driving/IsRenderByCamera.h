#pragma once
// A diagnostic: every frame it logs whether its object's renderer is seen by a camera,
// and whether the main camera culls by occlusion.
#include "engine/core/Behaviour.h"
#include "engine/render/Renderer.h"

class IsRenderByCamera : public engine::Behaviour {
private:
    void Start() override;
    void Update() override;

    engine::Ref<engine::Renderer> rend;
};
