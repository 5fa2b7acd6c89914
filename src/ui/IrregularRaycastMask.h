#pragma once
// Makes a UI image react to pointers only where its sprite's pixel is opaque enough. The
// sprite's texture must be readable; when it is not, the mask reports it once and removes
// itself.
#include "engine/core/Behaviour.h"
#include "engine/render/Sprite.h"
#include "engine/ui/Graphic.h"

namespace engine {
class Image;
}

class IrregularRaycastMask : public engine::Behaviour, public engine::IRaycastFilter {
public:
    // The smallest alpha that counts as a hit, exclusive.
    float alpahThreshold = 0.5f;

    void Start() override;
    bool AcceptsRaycast(engine::Vector2 sp, const engine::Ref<engine::Camera>& eventCamera) override;

    std::string TypeName() const override { return "IrregularRaycastMask"; }

private:
    engine::Ref<engine::Image> _image;
    engine::Ref<engine::Sprite> _sprite;
};
