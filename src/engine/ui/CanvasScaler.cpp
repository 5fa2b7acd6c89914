/*
 * Turns the size of the target, or the density of the screen, into one scale factor, and has the
 * canvas on the same object lay itself out again when enabled and on each update. The factor is
 * not stored here, so ScaleFactorFor can be asked about a view of any size.
 */
#include "engine/ui/CanvasScaler.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Application.h"
#include "engine/core/Entity.h"
#include "engine/ui/Canvas.h"

namespace engine {

float CanvasScaler::ScaleFactorFor(Vector2 screen) const
{
    switch (uiScaleMode) {
        case ScaleMode::ConstantPixelSize:
            return scaleFactor;
        case ScaleMode::ScaleWithScreenSize: {
            // A side of zero or less would give a ratio whose logarithm or quotient is useless, so
            // the factor falls back to 1.
            if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screen.x <= 0 || screen.y <= 0) return 1.0f;
            float sx = screen.x / referenceResolution.x, sy = screen.y / referenceResolution.y;
            switch (screenMatchMode) {
                case ScreenMatchMode::Expand:
                    return std::min(sx, sy);
                case ScreenMatchMode::Shrink:
                    return std::max(sx, sy);
                case ScreenMatchMode::MatchWidthOrHeight:
                default: {
                    float w = MathUtil::Clamp01(matchWidthOrHeight);
                    // With a reference of 800 x 600 and a screen of 1600 x 300, sx is 2 and sy is
                    // 0.5. At w = 0.5 their logarithms 1 and -1 blend to 0 and the factor is 1; a
                    // plain average would give 1.25.
                    float logWeighted = MathUtil::LerpUnclamped(std::log2(sx), std::log2(sy), w);
                    return std::pow(2.0f, logWeighted);
                }
            }
        }
        case ScaleMode::ConstantPhysicalSize: {
            float dpi = Screen::dpi() > 0 ? Screen::dpi() : fallbackScreenDPI;
            float perInch = 1.0f;
            switch (physicalUnit) {
                case Unit::Centimeters:
                    perInch = 2.54f;
                    break;
                case Unit::Millimeters:
                    perInch = 25.4f;
                    break;
                case Unit::Inches:
                    perInch = 1.0f;
                    break;
                case Unit::Points:
                    perInch = 72.0f;
                    break;
                case Unit::Picas:
                    perInch = 6.0f;
                    break;
            }
            // At 96 dpi a point is 96 / 72, about 1.33 pixels.
            return dpi / perInch;
        }
    }
    return 1.0f;
}

void CanvasScaler::OnEnable()
{
    if (auto c = GetComponent<Canvas>()) c->UpdateLayout();
}

void CanvasScaler::Update()
{
    if (auto c = GetComponent<Canvas>()) c->UpdateLayout();
}

}  // namespace engine
