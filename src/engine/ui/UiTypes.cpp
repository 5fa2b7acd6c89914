/*
 * Tells the type registry the name of each UI component and which of its values it should know.
 * One function does it all as a series of Register calls, each followed by a chain of entries that
 * pair a name with a member pointer, or with a getter and a setter where the value needs
 * converting or applying. Finding RectTransform in the registry stands for the whole set being
 * present, so the installation of the canvas draws sits behind the same check.
 */
#include "engine/ui/UiTypes.h"

#include "engine/core/Entity.h"
#include "engine/core/TypeRegistry.h"
#include "engine/render/Camera.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasDraws.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/Raycaster.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Text.h"

namespace engine {

// The lists are written by hand: a member added to a component is unknown to the registry until it
// gets an entry here. Renaming a member does not change the name in its string.
void RegisterUiTypes()
{
    auto& r = TypeRegistry::Instance();
    // RectTransform is the first type registered below, so it is there after any earlier call that
    // got that far.
    if (r.Find(typeid(RectTransform))) return;
    // Kept after the check, so that a repeated call does not install the draws a second time.
    CanvasDraws::Install();
    // The rectangle's own values are copied as they are (the copied local position
    // already agrees with them); the anchored position last, so that an element placed
    // under another parent keeps its offset from its anchors there.
    r.Register<RectTransform>("RectTransform")
        .Field("anchorMin", &RectTransform::anchorMin_)
        .Field("anchorMax", &RectTransform::anchorMax_)
        .Field("pivot", &RectTransform::pivot_)
        .Field("sizeDelta", &RectTransform::sizeDelta_)
        .Property("anchoredPosition", &RectTransform::anchoredPosition, &RectTransform::SetAnchoredPosition);
    r.Register<Canvas>("Canvas")
        .Field("renderMode", &Canvas::renderMode)
        .Field("worldCamera", &Canvas::worldCamera)
        .Field("planeDistance", &Canvas::planeDistance)
        .Field("sortingOrder", &Canvas::sortingOrder)
        .Field("overrideSorting", &Canvas::overrideSorting);
    // These entries are member pointers, so a value written through them goes straight into the
    // scaler without a setter running.
    r.Register<CanvasScaler>("CanvasScaler")
        .Field("uiScaleMode", &CanvasScaler::uiScaleMode)
        .Field("scaleFactor", &CanvasScaler::scaleFactor)
        .Field("referenceResolution", &CanvasScaler::referenceResolution)
        .Field("screenMatchMode", &CanvasScaler::screenMatchMode)
        .Field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight)
        .Field("physicalUnit", &CanvasScaler::physicalUnit)
        .Field("fallbackScreenDPI", &CanvasScaler::fallbackScreenDPI)
        .Field("defaultSpriteDPI", &CanvasScaler::defaultSpriteDPI)
        .Field("referencePixelsPerUnit", &CanvasScaler::referencePixelsPerUnit);
    r.Register<UiRaycaster>("UiRaycaster").Field("ignoreReversedGraphics", &UiRaycaster::ignoreReversedGraphics);
    // Graphic is not registered itself, so each drawable type lists color and raycastTarget again.
    // The cast turns a pointer to a Graphic member into one of an Image member, so that the
    // entry's class is the one being registered. fillAmount is bound to the stored value directly.
    r.Register<Image>("Image")
        .Field("color", static_cast<Color Image::*>(&Graphic::color))
        .Field("raycastTarget", static_cast<bool Image::*>(&Graphic::raycastTarget))
        .Field("sprite", &Image::sprite)
        .Field("type", &Image::type)
        .Field("fillMethod", &Image::fillMethod)
        .Field("fillAmount", &Image::fillAmount_)
        .Field("fillOrigin", &Image::fillOrigin)
        .Field("fillClockwise", &Image::fillClockwise)
        .Field("fillCenter", &Image::fillCenter)
        .Field("preserveAspect", &Image::preserveAspect);
    // Besides the two values from Graphic, this covers every data member Text declares.
    r.Register<Text>("Text")
        .Field("color", static_cast<Color Text::*>(&Graphic::color))
        .Field("raycastTarget", static_cast<bool Text::*>(&Graphic::raycastTarget))
        .Field("text", &Text::text)
        .Field("fontSize", &Text::fontSize)
        .Field("alignment", &Text::alignment)
        .Field("horizontalOverflow", &Text::horizontalOverflow)
        .Field("verticalOverflow", &Text::verticalOverflow)
        .Field("lineSpacing", &Text::lineSpacing);
    // The uv rectangle travels as (x, y, width, height).
    r.Register<RawImage>("RawImage")
        .Field("color", static_cast<Color RawImage::*>(&Graphic::color))
        .Field("raycastTarget", static_cast<bool RawImage::*>(&Graphic::raycastTarget))
        .Field("texture", &RawImage::texture)
        .Property(
            "uvRect",
            [](const RawImage& i) { return Vector4(i.uvRect.x, i.uvRect.y, i.uvRect.width, i.uvRect.height); },
            [](RawImage& i, Vector4 v) { i.uvRect = Rect(v.x, v.y, v.z, v.w); });
    // Only this value is described; anything else a button holds is not known to the registry.
    r.Register<Button>("Button").Field("interactable", &Button::interactable);
    r.Register<ScrollView>("ScrollView")
        .Field("content", &ScrollView::content)
        .Field("horizontal", &ScrollView::horizontal)
        .Field("vertical", &ScrollView::vertical)
        .Field("movementType", &ScrollView::movementType)
        .Field("elasticity", &ScrollView::elasticity)
        .Field("inertia", &ScrollView::inertia)
        .Field("decelerationRate", &ScrollView::decelerationRate)
        .Field("scrollSensitivity", &ScrollView::scrollSensitivity)
        .Field("viewport", &ScrollView::viewport);
    // Only these two settings are described, not whatever else the event system keeps while it
    // runs.
    r.Register<EventSystem>("EventSystem")
        .Field("pixelDragThreshold", &EventSystem::pixelDragThreshold)
        .Field("sendNavigationEvents", &EventSystem::sendNavigationEvents);
}

}  // namespace engine
