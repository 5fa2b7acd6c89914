#pragma once
// Makes a UI image react to pointers only inside a circle about its pivot, with half
// the rectangle's width as the radius.
#include "engine/core/Behaviour.h"
#include "engine/ui/Graphic.h"

namespace engine {
class Image;
}

class CircleRaycastMask : public engine::Behaviour, public engine::IRaycastFilter {
public:
    void Start() override;
    bool AcceptsRaycast(engine::Vector2 sp, const engine::Ref<engine::Camera>& eventCamera) override;

    std::string TypeName() const override { return "CircleRaycastMask"; }

private:
    engine::Ref<engine::Image> _image;
};
