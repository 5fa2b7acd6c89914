/*
 * Works out an image's native size and the part a straight fill shows, from its sprite and
 * rectangle.
 */
#include "engine/ui/Image.h"

#include "engine/core/Entity.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"

namespace engine {

void Image::SetFillAmount(float v) { fillAmount_ = MathUtil::Clamp01(v); }

bool Image::hasBorder() const
{
    if (!sprite) return false;
    Vector4 b = sprite->border();
    return b.x != 0 || b.y != 0 || b.z != 0 || b.w != 0;
}

float Image::pixelsPerUnit() const
{
    float spritePpu = sprite ? sprite->pixelsPerUnit() : 100.0f;
    float reference = 100.0f;
    // A sprite with 200 pixels per unit gives 2, so 100 of its pixels span 50 canvas units.
    return spritePpu / reference;
}

void Image::SetNativeSize()
{
    auto rt = rectTransform();
    if (!sprite || !rt) return;
    float ppu = pixelsPerUnit();
    Rect r = sprite->rect();
    // With the anchors joined, the size delta is the size itself, whatever the parent measures.
    rt->SetAnchorMax(rt->anchorMin());
    rt->SetSizeDelta({r.width / ppu, r.height / ppu});
}

Rect Image::FilledRect() const
{
    auto rt = rectTransform();
    Rect r = rt ? rt->rect() : Rect();
    if (type != Type::Filled) return r;
    if (fillMethod == FillMethod::Horizontal) {
        float w = r.width * fillAmount_;
        // Origin 1 fills from the right: at width 200 and amount 0.25, the last 50 units show.
        return Rect(fillOrigin == 1 ? r.xMax() - w : r.x, r.y, w, r.height);
    }
    if (fillMethod == FillMethod::Vertical) {
        float h = r.height * fillAmount_;
        return Rect(r.x, fillOrigin == 1 ? r.yMax() - h : r.y, r.width, h);
    }
    return r;
}

}  // namespace engine
