#pragma once
#include <string>

#include "engine/ui/Graphic.h"

namespace engine {

// A few lines of UI text, drawn in the UI's font at `fontSize` canvas units.
class Text : public Graphic {
public:
    // Rows from the top, columns from the left: the value is row * 3 + column.
    enum class Anchor : int {
        UpperLeft = 0,
        UpperCenter = 1,
        UpperRight = 2,
        MiddleLeft = 3,
        MiddleCenter = 4,
        MiddleRight = 5,
        LowerLeft = 6,
        LowerCenter = 7,
        LowerRight = 8,
    };
    // Wrap breaks lines at the rectangle's width (between words where it can); Overflow
    // lets them run past it.
    enum class HorizontalWrapMode : int { Wrap = 0, Overflow = 1 };
    // Truncate draws only the lines that fit the rectangle's height whole.
    enum class VerticalWrapMode : int { Truncate = 0, Overflow = 1 };

    std::string text;
    int fontSize = 14;
    Anchor alignment = Anchor::UpperLeft;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    // Multiplies the font's line height.
    float lineSpacing = 1.0f;

    std::string TypeName() const override { return "Text"; }
};

}  // namespace engine
