#pragma once
// A graphic that shows a sprite: whole and stretched (simple), nine-sliced by the
// sprite's border (sliced), tiled, or partly, by a fill amount (filled).
#include "engine/render/Sprite.h"
#include "engine/ui/Graphic.h"

namespace engine {

class Image : public Graphic {
public:
    enum class Type : int { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
    enum class FillMethod : int { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };

    Ref<Sprite> sprite;
    Type type = Type::Simple;
    FillMethod fillMethod = FillMethod::Radial360;
    int fillOrigin = 0;
    bool fillClockwise = true;
    bool fillCenter = true;
    bool preserveAspect = false;

    // Clamped to 0 .. 1.
    float fillAmount() const { return fillAmount_; }
    void SetFillAmount(float v);

    bool hasBorder() const;
    // Sprite pixels per canvas unit.
    float pixelsPerUnit() const;
    // Sizes the rectangle to the sprite's pixels.
    void SetNativeSize();
    // The part of the rectangle (local space) that a horizontal or vertical fill shows.
    Rect FilledRect() const;

    std::string TypeName() const override { return "Image"; }

private:
    friend void RegisterUiTypes();
    float fillAmount_ = 1.0f;
};

}  // namespace engine
