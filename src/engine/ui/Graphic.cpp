/*
 * Ties a graphic to its rectangle and canvas, and lets filters on it and its ancestors veto a
 * pointer hit. Raycast tests neither the graphic's rectangle nor raycastTarget.
 */
#include "engine/ui/Graphic.h"

#include "engine/core/Entity.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"

namespace engine {

void Graphic::Awake() { RectTransform::Ensure(entity()); }

Ref<RectTransform> Graphic::rectTransform() const { return GetComponent<RectTransform>(); }

Ref<Canvas> Graphic::canvas() const { return Canvas::Of(entity()); }

bool Graphic::Raycast(Vector2 sp, const Ref<Camera>& eventCamera) const
{
    if (!activeAndEnabled()) return false;
    for (auto t = transform(); t; t = t->parent()) {
        bool lastLevel = false;
        // A copy: a filter may remove itself (or others) while it is asked.
        auto components = t->entity()->components();
        for (auto& c : components) {
            if (c->IsDestroyed()) continue;
            // The walk ends only after this object's remaining components were asked, so filters
            // beside the canvas count in whichever order they come.
            if (auto cv = std::dynamic_pointer_cast<Canvas>(c); cv && cv->activeAndEnabled() && cv->overrideSorting)
                lastLevel = true;
            auto filter = std::dynamic_pointer_cast<IRaycastFilter>(c);
            if (!filter) continue;
            // A disabled filter has no say.
            if (auto b = std::dynamic_pointer_cast<Behaviour>(c); b && !b->activeAndEnabled()) continue;
            if (!filter->AcceptsRaycast(sp, eventCamera)) return false;
        }
        if (lastLevel) break;
    }
    return true;
}

}  // namespace engine
