/*
 * Builds sprites by checking the rectangle against the texture first, so a sprite that Create
 * returns has a texture and a non-empty area inside it.
 */
#include "engine/render/Sprite.h"

#include <memory>

#include "engine/core/Entity.h"
#include "engine/core/Log.h"

namespace engine {

Ref<Sprite> Sprite::Create(const Ref<Texture2D>& texture, const Rect& rect, Vector2 pivot, float pixelsPerUnit,
                           Vector4 border)
{
    if (!texture) {
        Log::Error("Sprite.Create: the texture is missing");
        return nullptr;
    }
    // Touching the far edge is allowed: x 32 with width 32 fits a texture 64 wide.
    if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 || rect.xMax() > texture->width() ||
        rect.yMax() > texture->height()) {
        Log::Error("Could not create sprite: the rectangle lies outside the texture '" + texture->name() + "'");
        return nullptr;
    }
    auto s = std::make_shared<Sprite>();
    s->texture_ = texture;
    s->rect_ = rect;
    s->pivot_ = pivot;
    // A zero or negative scale falls back to 100 instead of failing.
    s->pixelsPerUnit_ = pixelsPerUnit > 0 ? pixelsPerUnit : 100.0f;
    s->border_ = border;
    s->SetName(texture->name());
    return Ref<Sprite>(s);
}

}  // namespace engine
