#include "ui/IrregularRaycastMask.h"

#include <cmath>

#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectMath.h"
#include "engine/ui/RectTransform.h"

using namespace engine;

namespace {
// One axis of the nine-slice mapping from the drawn rectangle (length `size`) into the
// sprite's rectangle (from `start`, length `length`), with the borders `lo` and `hi`
// drawn one to one.
float SliceAxis(float p, float size, float lo, float hi, float start, float length)
{
    if (p < lo) return start + p;
    if (p > size - hi) return start + length - (size - p);
    float middle = size - lo - hi;
    // Borders that fill the whole rectangle leave no middle to stretch.
    if (middle <= 0) return start + lo;
    return lo + start + (p - lo) / middle * (length - lo - hi);
}
}  // namespace

void IrregularRaycastMask::Start() { _image = GetComponent<Image>(); }

bool IrregularRaycastMask::AcceptsRaycast(Vector2 sp, const Ref<Camera>& eventCamera)
{
    if (!_image) _image = GetComponent<Image>();
    if (!_image) return false;
    _sprite = _image->sprite;
    // Without a sprite the image is a plain rectangle: every point of it is opaque.
    if (!_sprite || !_sprite->texture()) return true;
    auto rt = _image->rectTransform();
    Vector2 local;
    if (!rt || !RectMath::ScreenToLocalPointOnRect(rt, sp, eventCamera, local)) return false;

    Rect r = rt->rect();
    Vector2 pivot = rt->pivot();
    const float W = r.width, H = r.height;
    float x = local.x + pivot.x * W, y = local.y + pivot.y * H;
    Rect T = _sprite->textureRect();
    float u, v;
    if (_image->type == Image::Type::Sliced) {
        Vector4 b = _sprite->border();
        u = SliceAxis(x, W, b.x, b.z, T.x, T.width);
        v = SliceAxis(y, H, b.y, b.w, T.y, T.height);
    } else {
        if (W <= 0 || H <= 0) return false;
        u = T.x + x * T.width / W;
        v = T.y + y * T.height / H;
    }
    if (!std::isfinite(u) || !std::isfinite(v) || std::fabs(u) > 1e9f || std::fabs(v) > 1e9f) return false;
    try {
        Color c = _sprite->texture()->GetPixel(static_cast<int>(std::floor(u)), static_cast<int>(std::floor(v)));
        return c.a > alpahThreshold;
    } catch (const UnreadableTextureException& e) {
        Log::Error(std::string("Mask texture not readable, set your sprite to Texture Type 'Advanced' and check "
                               "'Read/Write Enabled'") +
                   e.what());
        Destroy(Ref<IrregularRaycastMask>(std::static_pointer_cast<IrregularRaycastMask>(shared_from_this())));
        return false;
    }
}
