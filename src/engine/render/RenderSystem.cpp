#include "engine/render/RenderSystem.h"

#include <algorithm>
#include <array>

#include "engine/core/Context.h"
#include "engine/core/Entity.h"
#include "engine/math/FrustumMath.h"
#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"

namespace engine {

namespace {
bool Drawn(const Renderer& r) { return !r.IsDestroyed() && r.activeAndEnabled(); }

bool InMask(int cullingMask, int layer) { return layer >= 0 && layer < 32 && (cullingMask & (1 << layer)) != 0; }

// Whether behaviours other than the renderer sit on its object. Most drawn objects carry
// none, and their calls then cost nothing.
bool HasListeners(const Renderer& r, const Entity& go)
{
    for (auto& c : go.components())
        if (c.get() != &r && !c->IsDestroyed() && dynamic_cast<const Behaviour*>(c.get())) return true;
    return false;
}

// Every behaviour of the renderer's object hears it, enabled or not, as with contacts.
template <class Hook>
void Tell(const Renderer& r, Hook hook)
{
    auto go = r.entity();
    if (!go) return;
    // A copy: a callback may add or remove components.
    for (auto& b : go->GetComponents<Behaviour>()) {
        if (!b || b.get() == &r) continue;  // an earlier behaviour may have destroyed it
        World::Guard([&] { hook(*b); });
    }
}
}  // namespace

RenderSystem& RenderSystem::Instance()
{
    // The context's world keeps the render system as one of its systems.
    struct Slot {
        std::shared_ptr<RenderSystem> system{new RenderSystem};
        Slot() { World::Instance().AddSystem(system); }
    };
    return *Context::Current().Get<Slot>().system;
}

void RenderSystem::Add(std::shared_ptr<Renderer> renderer)
{
    renderer->listed_ = true;
    renderers_.push_back(std::move(renderer));
}

void RenderSystem::Submit(DrawRequest request) { requests_.push_back(std::move(request)); }

std::vector<DrawCall> RenderSystem::DrawsFor(const Ref<Camera>& camera) const
{
    std::vector<DrawCall> out;
    for (auto& d : draws_)
        if (d.camera == camera) out.push_back(d);
    return out;
}

void RenderSystem::Render()
{
    const std::int64_t pass = ++passes_;
    draws_.clear();
    // Draws submitted from the callbacks below belong to the next pass.
    auto requests = std::exchange(requests_, {});

    auto cameras = Camera::allCameras();
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](const Ref<Camera>& a, const Ref<Camera>& b) { return a->depth() < b->depth(); });

    // Renderers listed by the callbacks of this pass take part from the next one. What
    // culling needs is taken once per pass, before anything is drawn; once a callback has
    // run, it may have changed any object, so each renderer is looked at afresh.
    struct Entry {
        bool drawn = false;
        bool listeners = false;
        int layer = 0;
        Bounds box;
    };
    const std::size_t count = renderers_.size();
    std::vector<Entry> entries(count);
    auto look = [&](std::size_t i, bool withBox) {
        Entry& e = entries[i];
        const Renderer& r = *renderers_[i];
        e.drawn = Drawn(r);
        if (!e.drawn) return;
        auto go = r.entity();
        e.layer = go->layer();
        e.listeners = HasListeners(r, *go);
        if (withBox) e.box = r.bounds();
    };
    for (std::size_t i = 0; i < count; ++i) look(i, true);
    bool called = false;
    auto tell = [&](const Renderer& r, auto hook) {
        called = true;
        Tell(r, hook);
    };

    for (auto& camera : cameras) {
        if (!camera || !camera->activeAndEnabled()) continue;  // switched off by a callback
        const auto planes = FrustumMath::FrustumPlanes(camera->cullingMatrix());
        const int mask = camera->cullingMask();
        for (std::size_t i = 0; i < count; ++i) {
            Entry& e = entries[i];
            if (called) look(i, false);
            if (!e.drawn || !InMask(mask, e.layer) || !FrustumMath::PlanesOverlapBox(planes, e.box)) continue;
            // A copy of the handle: callbacks may list more renderers and move the vector.
            std::shared_ptr<Renderer> r = renderers_[i];
            r->seenPass_ = pass;
            if (!r->visible_) {
                r->visible_ = true;
                if (e.listeners) {
                    tell(*r, [](Behaviour& b) { b.OnBecameVisible(); });
                    if (!Drawn(*r)) continue;
                }
            }
            if (e.listeners) {
                tell(*r, [](Behaviour& b) { b.OnWillRenderObject(); });
                if (!Drawn(*r) || !camera) continue;
                e.layer = r->entity()->layer();
            }
            DrawCall& d = draws_.emplace_back();
            d.kind = DrawKind::Renderer;
            d.camera = camera;
            d.renderer = Ref<Renderer>(std::move(r));
            d.mesh = d.renderer->meshName;
            d.material = d.renderer->materialName;
            d.layer = e.layer;
            d.bounds = e.box;
        }
        if (!camera) continue;
        for (auto& q : requests) {
            if (q.camera && !(q.camera == camera)) continue;
            if (!InMask(mask, q.layer) || !FrustumMath::PlanesOverlapBox(planes, q.bounds)) continue;
            DrawCall d;
            d.kind = q.kind;
            d.camera = camera;
            d.mesh = q.mesh;
            d.material = q.material;
            d.subMesh = q.subMesh;
            d.instanceCount = q.instanceCount;
            d.layer = q.layer;
            d.bounds = q.bounds;
            d.meshObject = q.meshObject;
            d.materialObject = q.materialObject;
            d.arguments = q.arguments;
            draws_.push_back(std::move(d));
        }
    }

    // Renderers that no camera saw this pass, including ones that are no longer drawn.
    for (std::size_t i = 0; i < count; ++i) {
        std::shared_ptr<Renderer> r = renderers_[i];
        if (r->visible_ && r->seenPass_ != pass) {
            r->visible_ = false;
            tell(*r, [](Behaviour& b) { b.OnBecameInvisible(); });
        }
    }

    visibleCount_ = 0;
    std::erase_if(renderers_, [&](const std::shared_ptr<Renderer>& r) {
        if (r->visible_) ++visibleCount_;
        const bool keep = !r->IsDestroyed() && (r->visible_ || Drawn(*r));
        if (!keep) r->listed_ = false;
        return !keep;
    });
}

}  // namespace engine
