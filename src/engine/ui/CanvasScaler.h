#pragma once
// Sets the scale factor of the canvas on its object from the screen: a constant factor,
// a reference resolution matched by width or height (or expanded or shrunk to fit), or
// a physical size from the screen's density.
#include "engine/core/Behaviour.h"
#include "engine/math/Vector.h"

namespace engine {

class CanvasScaler : public Behaviour {
public:
    enum class ScaleMode : int { ConstantPixelSize = 0, ScaleWithScreenSize = 1, ConstantPhysicalSize = 2 };
    enum class ScreenMatchMode : int { MatchWidthOrHeight = 0, Expand = 1, Shrink = 2 };
    enum class Unit : int { Centimeters = 0, Millimeters = 1, Inches = 2, Points = 3, Picas = 4 };

    ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
    float scaleFactor = 1.0f;
    Vector2 referenceResolution{800, 600};
    ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
    // 0 matches the width, 1 the height; between, a blend on a logarithmic scale so that
    // halving one side and doubling the other cancel out.
    float matchWidthOrHeight = 0.0f;
    Unit physicalUnit = Unit::Points;
    float fallbackScreenDPI = 96.0f;
    float defaultSpriteDPI = 96.0f;
    float referencePixelsPerUnit = 100.0f;

    // The factor for a screen (or camera view) of this many pixels.
    float ScaleFactorFor(Vector2 screenSize) const;

    void OnEnable() override;
    void Update() override;

    std::string TypeName() const override { return "CanvasScaler"; }
};

}  // namespace engine
