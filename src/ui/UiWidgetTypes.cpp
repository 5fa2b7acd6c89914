/*
 * Enters each widget class in the shared type registry under a string name, together with the
 * fields that can be reached by name. Members left out, such as PageView's OnPageChanged, are not
 * described there.
 */
#include "ui/UiWidgetTypes.h"

#include "engine/core/Entity.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/UiTypes.h"
#include "ui/CircleRaycastMask.h"
#include "ui/DrawGizmosBehaviour.h"
#include "ui/FPSCounter.h"
#include "ui/IrregularRaycastMask.h"
#include "ui/PageView.h"
#include "ui/PhotoStick.h"
#include "ui/PinchZoom.h"
#include "ui/SaveRenderTexture.h"
#include "ui/UiPinchZoom.h"

using namespace engine;

void RegisterUiWidgetTypes()
{
    auto& r = TypeRegistry::Instance();
    // PageView is registered first and stands for the whole set: once it is found, nothing below
    // runs again. A type added here therefore needs no check of its own.
    if (r.Find(typeid(PageView))) return;
    // Each string is the name a field is known by and need not follow the C++ member. Keep its
    // spelling, odd or not, when renaming a member, or lookups by the old name stop matching.
    r.Register<PageView>("PageView")
        .Field("smooting", &PageView::smooting)
        .Field("sensitivity", &PageView::sensitivity);
    r.Register<PinchZoom>("PinchZoom")
        .Field("zoomSpeedPinch", &PinchZoom::zoomSpeedPinch)
        .Field("zoomSpeedMouseScrollWheel", &PinchZoom::zoomSpeedMouseScrollWheel)
        .Field("zoomMin", &PinchZoom::zoomMin)
        .Field("zoomMax", &PinchZoom::zoomMax)
        .Field("scrollRect", &PinchZoom::scrollRect)
        .Field("type", &PinchZoom::type);
    r.Register<UiPinchZoom>("UiPinchZoom")
        .Field("MaxScale", &UiPinchZoom::MaxScale)
        .Field("MinScale", &UiPinchZoom::MinScale);
    r.Register<CircleRaycastMask>("CircleRaycastMask");
    r.Register<IrregularRaycastMask>("IrregularRaycastMask")
        .Field("alpahThreshold", &IrregularRaycastMask::alpahThreshold);
    // The one widget here whose field name differs from its member: "template" maps to template_,
    // since the plain word is a C++ keyword.
    r.Register<PhotoStick>("PhotoStick")
        .Field("root", &PhotoStick::root)
        .Field("m_parent", &PhotoStick::m_parent)
        .Field("probability", &PhotoStick::probability)
        .Field("template", &PhotoStick::template_)
        .Field("template_limit", &PhotoStick::template_limit)
        .Field("template_speedDetectionAhead", &PhotoStick::template_speedDetectionAhead);
    r.Register<SaveRenderTexture>("SaveRenderTexture");
    r.Register<DrawGizmosBehaviour>("DrawGizmosBehaviour")
        .Field("Lenght", &DrawGizmosBehaviour::Lenght)
        .Field("m_size", &DrawGizmosBehaviour::m_size)
        .Field("height", &DrawGizmosBehaviour::height);
    r.Register<FPSCounter>("FPSCounter")
        .Field("updateInterval", &FPSCounter::updateInterval)
        .Field("fps", &FPSCounter::fps);
}
