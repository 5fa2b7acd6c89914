#pragma once
// A graphic that shows a texture (a render texture too) without a sprite: the part of it
// that `uvRect` names, in texture coordinates, stretched over the rectangle.
#include "engine/math/Rect.h"
#include "engine/render/Texture.h"
#include "engine/ui/Graphic.h"

namespace engine {

class RawImage : public Graphic {
public:
    Ref<Texture> texture;
    Rect uvRect{0, 0, 1, 1};

    std::string TypeName() const override { return "RawImage"; }
};

}  // namespace engine
