/*
 * Finds the UI graphics that lie under a pointer. Enabled raycasters are held as weak pointers in
 * a list that belongs to the current context; enabling and disabling edit that list, and callers
 * read it as strong references. A raycast collects a canvas's graphics in drawing order, keeps
 * those that accept the point, then walks them topmost first and appends results with a distance
 * along the pointer's ray. The camera choice decides between two modes: with no camera, hits keep
 * distance 0 and the graphic's own position.
 */
#include "engine/ui/Raycaster.h"

#include <algorithm>

#include "engine/core/Context.h"
#include "engine/core/Entity.h"
#include "engine/render/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectMath.h"
#include "engine/ui/RectTransform.h"

namespace engine {

namespace {
std::vector<std::weak_ptr<Raycaster>>& Enabled()
{
    return engine::Context::Current().Get<std::vector<std::weak_ptr<Raycaster>>>();
}

// Graphics in drawing order (a parent before its children, siblings in order); a
// subtree with a raycaster of its own belongs to that raycaster.
void CollectGraphics(const Ref<Transform>& t, const Raycaster* owner, std::vector<Ref<Graphic>>& out)
{
    auto go = t->entity();
    if (!go->activeInTree()) return;
    // The raycaster that started the walk is exempt, or its own root would end it at once. A
    // nested one also takes the graphics on its own object, since this check comes before they are
    // collected.
    for (auto& r : go->GetComponents<Raycaster>())
        if (r.get() != owner && r->activeAndEnabled()) return;
    for (auto& g : go->GetComponents<Graphic>())
        if (g->activeAndEnabled()) out.push_back(g);
    for (int i = 0; i < t->childCount(); ++i) CollectGraphics(t->GetChild(i), owner, out);
}
}  // namespace

std::vector<Ref<Raycaster>> Raycaster::all()
{
    std::vector<Ref<Raycaster>> out;
    // An entry can outlive its raycaster, so each is locked and checked again before it is handed
    // out.
    for (auto& w : Enabled())
        if (auto r = w.lock(); r && !r->IsDestroyed() && r->activeAndEnabled()) out.emplace_back(r);
    return out;
}

void Raycaster::OnEnable()
{
    auto self = std::static_pointer_cast<Raycaster>(shared_from_this());
    auto& list = Enabled();
    // Removing an earlier entry first keeps a raycaster from being listed twice and moves it to
    // the end when it is enabled again. Expired entries are dropped in the same pass.
    std::erase_if(list, [&](const std::weak_ptr<Raycaster>& w) { return w.expired() || w.lock() == self; });
    list.push_back(self);
}

void Raycaster::OnDisable()
{
    std::erase_if(Enabled(), [this](const std::weak_ptr<Raycaster>& w) {
        auto r = w.lock();
        return !r || r.get() == this;
    });
}

Ref<Canvas> UiRaycaster::canvas() const { return GetComponent<Canvas>(); }

Ref<Camera> UiRaycaster::eventCamera() const
{
    auto c = canvas();
    if (!c) return nullptr;
    if (c->renderMode == RenderMode::ScreenSpaceOverlay) return nullptr;
    if (c->renderMode == RenderMode::ScreenSpaceCamera) return c->worldCamera;
    // A canvas in the remaining mode falls back to the main camera, so this can still be null when
    // there is none.
    return c->worldCamera ? c->worldCamera : Camera::main();
}

bool UiRaycaster::isOverlay() const
{
    auto c = canvas();
    // A camera-mode canvas with no camera set counts as an overlay, which matches the null that
    // eventCamera() returns for it.
    return c && (c->renderMode == RenderMode::ScreenSpaceOverlay ||
                 (c->renderMode == RenderMode::ScreenSpaceCamera && !c->worldCamera));
}

int UiRaycaster::sortingOrder() const
{
    auto c = canvas();
    return c ? c->sortingOrder : 0;
}

void UiRaycaster::Raycast(const PointerEvent& eventData, std::vector<RaycastResult>& results)
{
    auto cv = canvas();
    if (!cv || !cv->activeAndEnabled()) return;
    // Layout is updated from the root canvas before any rectangle is read, so the tests below see
    // the result.
    cv->rootCanvas()->UpdateLayout();
    Ref<Camera> cam = eventCamera();
    const Vector2 sp = eventData.position;
    if (cam) {
        // Pointers outside the camera's part of the screen see nothing of its canvas.
        Vector3 vp = cam->ScreenToViewportPoint({sp.x, sp.y, 0});
        if (vp.x < 0 || vp.x > 1 || vp.y < 0 || vp.y > 1) return;
    }

    std::vector<Ref<Graphic>> drawn;
    CollectGraphics(transform(), this, drawn);
    struct Hit {
        Ref<Graphic> graphic;
        int depth;
    };
    std::vector<Hit> hits;
    for (int i = 0; i < static_cast<int>(drawn.size()); ++i) {
        auto& g = drawn[static_cast<std::size_t>(i)];
        // The depth is stored before the raycast target check, so graphics that ignore pointers
        // still take up a number and depth matches drawing order.
        g->depth_ = i;
        if (!g->raycastTarget) continue;
        auto rt = g->rectTransform();
        if (!rt || !RectMath::RectContainsScreenPoint(rt, sp, cam)) continue;
        if (cam) {
            // In camera space, points ahead have a negative z: a pivot 1200 units ahead has z =
            // -1200 and is skipped when the far plane is at 1000. The pivot alone decides, not the
            // corners.
            float z = cam->worldToCameraMatrix().MultiplyPoint3x4(rt->position()).z;
            if (-z > cam->farClipPlane()) continue;
        }
        if (g->Raycast(sp, cam)) hits.push_back({g, i});
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.depth > b.depth; });

    Ray ray = RectMath::ScreenPointToRay(cam, sp);
    Vector3 viewDir = cam ? cam->transform()->forward() : Vector3::forward();
    auto self = std::static_pointer_cast<Raycaster>(shared_from_this());
    for (auto& h : hits) {
        if (h.graphic->IsDestroyed()) continue;
        auto t = h.graphic->transform();
        Vector3 forward = t->forward();
        if (ignoreReversedGraphics && Vector3::Dot(viewDir, forward) <= 0) continue;
        float distance = 0;
        Vector3 world = t->position();
        if (cam && cv->renderMode != RenderMode::ScreenSpaceOverlay) {
            float facing = Vector3::Dot(forward, ray.direction);
            if (facing == 0) continue;
            // Ray and plane intersection. A graphic edge-on to the ray has been skipped above, as
            // it would divide by zero, and a negative distance means that the plane lies behind
            // the ray's origin.
            distance = Vector3::Dot(forward, t->position() - ray.origin) / facing;
            if (distance < 0) continue;
            world = ray.GetPoint(distance);
        }
        RaycastResult r;
        r.entity = h.graphic->entity();
        r.module = self;
        r.distance = distance;
        r.screenPosition = sp;
        // The index counts on from hits already in the list: with two there, the first one added
        // here gets 2.
        r.index = static_cast<int>(results.size());
        r.depth = h.depth;
        r.sortingOrder = cv->sortingOrder;
        r.worldPosition = world;
        r.worldNormal = -forward;
        results.push_back(std::move(r));
    }
}

}  // namespace engine
