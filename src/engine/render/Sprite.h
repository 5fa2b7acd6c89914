#pragma once
// A sprite: a rectangle of a texture, with a pivot and the border that nine-slice
// drawing keeps unstretched.
#include "engine/core/Object.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector.h"
#include "engine/render/Texture.h"

namespace engine {

class Sprite : public Object {
public:
    // `rect` in texture pixels; `pivot` as a fraction of the rectangle; `border` in
    // pixels as (left, bottom, right, top). Null, with an error in the log, when the
    // texture is missing or the rectangle does not lie inside it.
    static Ref<Sprite> Create(const Ref<Texture2D>& texture, const Rect& rect, Vector2 pivot = {0.5f, 0.5f},
                              float pixelsPerUnit = 100.0f, Vector4 border = {});

    Ref<Texture2D> texture() const { return texture_; }
    Rect rect() const { return rect_; }
    // The sprite's rectangle inside its texture; the same as rect for unpacked sprites.
    Rect textureRect() const { return rect_; }
    // Pivot in pixels from the rectangle's lower-left corner.
    Vector2 pivot() const { return {pivot_.x * rect_.width, pivot_.y * rect_.height}; }
    float pixelsPerUnit() const { return pixelsPerUnit_; }
    Vector4 border() const { return border_; }

    std::string TypeName() const override { return "Sprite"; }

private:
    Ref<Texture2D> texture_;
    Rect rect_;
    Vector2 pivot_;
    float pixelsPerUnit_ = 100.0f;
    Vector4 border_;
};

}  // namespace engine
