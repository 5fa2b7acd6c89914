#pragma once
#include <string>

#include "engine/ui/Graphic.h"

namespace engine {

// A line (or a few) of UI text. Nothing is rasterised; what it shows is its `text`.
class Text : public Graphic {
public:
    std::string text;
    int fontSize = 14;
    enum class Anchor : int { UpperLeft = 0, MiddleCenter = 4, LowerRight = 8 } alignment = Anchor::UpperLeft;

    std::string TypeName() const override { return "Text"; }
};

}  // namespace engine
