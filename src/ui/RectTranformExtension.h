#pragma once
#include "engine/ui/RectTransform.h"

class RectTranformExtension {
public:
    // Moves the pivot of a rectangle element and shifts the element so that it stays
    // where it is on screen.
    static void SetPivot(const engine::Ref<engine::RectTransform>& rectTransform, engine::Vector2 pivot);
};
