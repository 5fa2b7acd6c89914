/*
 * Keeps a per-context list of enabled canvases and fits each root screen-space canvas to its
 * screen or camera. OnEnable and OnDisable maintain the list, which enabledCanvases turns into
 * strong references for ForceUpdateCanvases. Questions about roots and cameras are answered by
 * walking up the transform parents, where canvases that are not active and enabled do not count.
 * UpdateLayout takes the target's pixel rectangle, derives a size in canvas units, then places and
 * scales the transform to cover that target.
 */
#include "engine/ui/Canvas.h"

#include <cmath>

#include "engine/core/Application.h"
#include "engine/core/Context.h"
#include "engine/core/Entity.h"
#include "engine/render/Camera.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/RectTransform.h"

namespace engine {

namespace {
std::vector<std::weak_ptr<Canvas>>& Enabled()
{
    return engine::Context::Current().Get<std::vector<std::weak_ptr<Canvas>>>();
}

Ref<Canvas> EnabledCanvasOn(const Ref<Transform>& t)
{
    for (auto& c : t->entity()->GetComponents<Canvas>())
        if (c->activeAndEnabled()) return c;
    return nullptr;
}
}  // namespace

void Canvas::SetScaleFactor(float f)
{
    // UpdateLayout divides by this factor, so zero, negative, infinite and NaN values leave the
    // previous one in place.
    if (f > 0 && std::isfinite(f)) scaleFactor_ = f;
}

Ref<RectTransform> Canvas::rectTransform() const { return GetComponent<RectTransform>(); }

bool Canvas::isRootCanvas() const
{
    for (auto p = transform()->parent(); p; p = p->parent())
        if (EnabledCanvasOn(p)) return false;
    return true;
}

Ref<Canvas> Canvas::rootCanvas() const
{
    Ref<Canvas> root = GetComponent<Canvas>();
    // No early exit: each enabled canvas found higher up replaces the last, so the topmost wins,
    // and with none above the result is this canvas itself.
    for (auto p = transform()->parent(); p; p = p->parent())
        if (auto c = EnabledCanvasOn(p)) root = c;
    return root;
}

Ref<Canvas> Canvas::Of(const Ref<Entity>& go)
{
    if (!go) return nullptr;
    for (auto t = go->transform(); t; t = t->parent())
        if (auto c = EnabledCanvasOn(t)) return c;
    return nullptr;
}

Ref<Camera> Canvas::CameraFor(const Ref<Entity>& go)
{
    auto c = Of(go);
    if (!c) return nullptr;
    c = c->rootCanvas();
    if (c->renderMode == RenderMode::WorldSpace) return c->worldCamera ? c->worldCamera : Camera::main();
    return c->screenCamera();
}

Ref<Camera> Canvas::screenCamera() const
{
    // A screen-space camera canvas without a camera is drawn as an overlay.
    if (renderMode == RenderMode::ScreenSpaceOverlay) return nullptr;
    return worldCamera ? worldCamera : nullptr;
}

void Canvas::Awake() { RectTransform::Ensure(entity()); }

void Canvas::OnEnable()
{
    auto self = std::static_pointer_cast<Canvas>(shared_from_this());
    auto& list = Enabled();
    // Dropping its own entry first keeps a canvas from being listed twice and moves a re-enabled
    // one to the end.
    std::erase_if(list, [&](const std::weak_ptr<Canvas>& w) { return w.expired() || w.lock() == self; });
    list.push_back(self);
    UpdateLayout();
}

void Canvas::OnDisable()
{
    std::erase_if(Enabled(), [this](const std::weak_ptr<Canvas>& w) {
        auto c = w.lock();
        return !c || c.get() == this;
    });
}

std::vector<Ref<Canvas>> Canvas::enabledCanvases()
{
    std::vector<Ref<Canvas>> out;
    for (auto& w : Enabled())
        if (auto c = w.lock(); c && !c->IsDestroyed()) out.emplace_back(c);
    return out;
}

void Canvas::ForceUpdateCanvases()
{
    for (auto& c : enabledCanvases()) c->UpdateLayout();
}

void Canvas::UpdateLayout()
{
    if (renderMode == RenderMode::WorldSpace || !isRootCanvas()) return;
    auto rt = rectTransform();
    if (!rt) return;
    auto cam = screenCamera();
    Rect pixels =
        cam ? cam->pixelRect() : Rect(0, 0, static_cast<float>(Screen::width()), static_cast<float>(Screen::height()));
    // Must come before the division below: 1920 pixels at a factor of 2 give a canvas 960 units
    // wide.
    if (auto scaler = GetComponent<CanvasScaler>(); scaler && scaler->activeAndEnabled())
        SetScaleFactor(scaler->ScaleFactorFor(pixels.size()));
    Vector2 size = pixels.size() / scaleFactor_;

    if (rt->anchorMin() != Vector2::zero()) rt->SetAnchorMin(Vector2::zero());
    if (rt->anchorMax() != Vector2::zero()) rt->SetAnchorMax(Vector2::zero());
    if (rt->pivot() != Vector2(0.5f, 0.5f)) rt->SetPivot({0.5f, 0.5f});
    if (rt->sizeDelta() != size) rt->SetSizeDelta(size);

    auto t = transform();
    if (!cam) {
        // World units are pixels here, so a 1920 by 1080 screen puts the centre at (960, 540), and
        // the scale turns canvas units back into pixels.
        Vector2 c = pixels.center();
        t->SetPosition({c.x, c.y, 0});
        t->SetRotation(Quaternion::identity());
        t->SetLocalScale({scaleFactor_, scaleFactor_, scaleFactor_});
        return;
    }
    auto ct = cam->transform();
    t->SetPosition(ct->position() + ct->forward() * planeDistance);
    t->SetRotation(ct->rotation());
    // Height of the view at planeDistance: 60 degrees at distance 100 gives about 115.5 world
    // units, so a canvas 1080 units high is scaled by about 0.107.
    float visibleHeight = cam->orthographic()
                              ? 2.0f * cam->orthographicSize()
                              : 2.0f * planeDistance * std::tan(cam->fieldOfView() * 0.5f * MathUtil::Deg2Rad);
    float s = size.y > 0 ? visibleHeight / size.y : 1.0f;
    t->SetLocalScale({s, s, s});
}

}  // namespace engine
