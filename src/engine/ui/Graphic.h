#pragma once
// Something a canvas draws, and the filter through which components on it or above it
// narrow down where a pointer hits it.
#include "engine/core/Behaviour.h"
#include "engine/math/Color.h"
#include "engine/math/Vector.h"

namespace engine {

class Camera;
class Canvas;
class RectTransform;

class IRaycastFilter {
public:
    virtual ~IRaycastFilter() = default;
    // Whether a pointer at the screen point `sp`, seen through `eventCamera` (null for
    // an overlay canvas), hits the element.
    virtual bool AcceptsRaycast(Vector2 sp, const Ref<Camera>& eventCamera) = 0;
};

class Graphic : public Behaviour {
public:
    Color color = Color::white();
    // Whether pointers can hit it at all.
    bool raycastTarget = true;

    Ref<RectTransform> rectTransform() const;
    // The nearest enabled canvas at or above it.
    Ref<Canvas> canvas() const;
    // Drawing order in its canvas as the last raycast found it (-1: not drawn).
    int depth() const { return depth_; }

    // Asks the raycast filters of this object and of the objects above it, up to the
    // canvas that sorts on its own; any filter that says no makes it a miss. Filters may
    // remove themselves while asked.
    virtual bool Raycast(Vector2 sp, const Ref<Camera>& eventCamera) const;

    void Awake() override;

    std::string TypeName() const override { return "Graphic"; }

private:
    friend class UiRaycaster;
    int depth_ = -1;
};

}  // namespace engine
