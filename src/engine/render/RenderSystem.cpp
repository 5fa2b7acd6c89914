#include "engine/render/RenderSystem.h"

#include <algorithm>
#include <array>

#include "engine/core/Context.h"
#include "engine/core/Entity.h"
#include "engine/math/FrustumMath.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderBackend.h"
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
void RecordDraw(DrawCall& d, const Ref<Camera>& camera, const std::shared_ptr<Renderer>& r, int layer,
                const Bounds& box)
{
    d.kind = DrawKind::Renderer;
    d.camera = camera;
    d.renderer = r;
    d.mesh = r->meshName;
    d.material = r->materialName;
    d.subMesh = 0;
    d.instanceCount = 1;
    d.layer = layer;
    d.bounds = box;
    d.meshObject.reset();
    d.materialObject.reset();
    d.arguments.reset();
    d.argumentsOffset = 0;
    d.properties.reset();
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

RenderSystem::~RenderSystem()
{
    for (auto& r : renderers_)
        if (r) r->system_ = nullptr;
}

void RenderSystem::Add(std::shared_ptr<Renderer> renderer)
{
    const auto index = static_cast<std::uint32_t>(renderers_.size());
    renderer->system_ = this;
    renderer->index_ = index;
    renderers_.push_back(std::move(renderer));
    boxes_.emplace_back();
    layers_.push_back(0);
    flags_.push_back(kQueued);
    stale_.push_back(index);
}

void RenderSystem::Stale(std::uint32_t index)
{
    std::uint8_t& f = flags_[index];
    if (f & kQueued) return;
    f |= kQueued;
    stale_.push_back(index);
}

void RenderSystem::Look(std::size_t i, bool withBox)
{
    const Renderer& r = *renderers_[i];
    std::uint8_t f = flags_[i] & (kVisible | kSeen | kQueued);
    if (r.IsDestroyed()) {
        f |= kDestroyed;
    } else if (r.activeAndEnabled()) {
        f |= kDrawn;
        const Entity& go = *r.owner();
        layers_[i] = go.layer();
        if (HasListeners(r, go)) f |= kListeners;
        if (withBox) boxes_[i] = r.bounds();
    } else if (withBox) {
        // Drawn only once a callback of the pass switches it on, it is culled as an empty
        // box at the origin.
        boxes_[i] = Bounds();
    }
    flags_[i] = f;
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
    ++passes_;
    drawCount_ = 0;
    // Draws submitted from the callbacks below belong to the next pass.
    auto requests = std::exchange(requests_, {});

    auto cameras = Camera::allCameras();
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](const Ref<Camera>& a, const Ref<Camera>& b) { return a->depth() < b->depth(); });

    // Renderers listed by the callbacks of this pass take part from the next one. What
    // culling needs is brought up to date once per pass, before anything is drawn; once a
    // callback has run, it may have changed any object, and the renderers it changed are
    // looked at afresh (their boxes stay those the pass began with).
    for (std::uint32_t i : std::exchange(stale_, {})) {
        if (flags_[i] & kGone) continue;
        flags_[i] &= static_cast<std::uint8_t>(~kQueued);
        Look(i, true);
    }
    const std::size_t count = renderers_.size();

    for (auto& camera : cameras) {
        if (!camera || !camera->activeAndEnabled()) continue;  // switched off by a callback
        const auto planes = FrustumMath::FrustumPlanes(camera->cullingMatrix());
        const int mask = camera->cullingMask();
        const std::size_t first = drawCount_;
        for (std::size_t i = 0; i < count; ++i) {
            if (flags_[i] & kQueued) Look(i, false);
            const std::uint8_t f = flags_[i];
            if (!(f & kDrawn) || !InMask(mask, layers_[i]) || !FrustumMath::PlanesOverlapBox(planes, boxes_[i]))
                continue;
            flags_[i] |= kSeen;
            Renderer* r = renderers_[i].get();
            if (!(f & kListeners)) {
                if (!(f & kVisible)) {
                    r->visible_ = true;
                    flags_[i] |= kVisible;
                }
                RecordDraw(NextDraw(), camera, renderers_[i], layers_[i], boxes_[i]);
                continue;
            }
            // A copy of the handle: callbacks may list more renderers and move the vector.
            std::shared_ptr<Renderer> held = renderers_[i];
            EndDraws();
            if (!(f & kVisible)) {
                r->visible_ = true;
                flags_[i] |= kVisible;
                Tell(*r, [](Behaviour& b) { b.OnBecameVisible(); });
                if (!Drawn(*r)) continue;
            }
            Tell(*r, [](Behaviour& b) { b.OnWillRenderObject(); });
            if (!Drawn(*r) || !camera) continue;
            layers_[i] = r->owner()->layer();
            RecordDraw(NextDraw(), camera, held, layers_[i], boxes_[i]);
        }
        if (!camera) continue;
        for (auto& q : requests) {
            if (q.camera && !(q.camera == camera)) continue;
            if (!InMask(mask, q.layer) || !FrustumMath::PlanesOverlapBox(planes, q.bounds)) continue;
            DrawCall& d = NextDraw();
            d.kind = q.kind;
            d.renderer.reset();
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
            d.argumentsOffset = q.argumentsOffset;
            d.properties = q.properties;
        }
        if (backend_) {
            // A held copy: a source may add or remove sources while it fills its list.
            const std::shared_ptr<IRenderBackend> backend = backend_;
            const auto overlays = screenSources_;
            backend->DrawCamera(*camera, std::span<const DrawCall>(draws_.data() + first, drawCount_ - first),
                                overlays);
        }
    }
    EndDraws();
    if (backend_) {
        const std::shared_ptr<IRenderBackend> backend = backend_;
        const auto overlays = screenSources_;
        backend->EndFrame(overlays);
    }

    // Renderers that no camera saw this pass, including ones that are no longer drawn.
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t f = flags_[i];
        flags_[i] = f & static_cast<std::uint8_t>(~kSeen);
        if (!(f & kVisible) || (f & kSeen)) continue;
        std::shared_ptr<Renderer> r = renderers_[i];
        r->visible_ = false;
        flags_[i] &= static_cast<std::uint8_t>(~kVisible);
        Tell(*r, [](Behaviour& b) { b.OnBecameInvisible(); });
    }

    visibleCount_ = 0;
    for (std::size_t i = 0; i < renderers_.size(); ++i) {
        if (flags_[i] & kGone) continue;
        if (flags_[i] & kQueued) Look(i, false);  // changed during the pass
        const std::uint8_t f = flags_[i];
        if (f & kVisible) ++visibleCount_;
        if (!(f & kDrawn) && (!(f & kVisible) || (f & kDestroyed))) Drop(i);
    }
    // Gaps cost every later pass a look; closing them moves the entries behind.
    if (gone_ * 8 >= renderers_.size() && gone_ > 0) Compact();
}

DrawCall& RenderSystem::NextDraw()
{
    if (drawCount_ < draws_.size()) return draws_[drawCount_++];
    ++drawCount_;
    return draws_.emplace_back();
}

void RenderSystem::Drop(std::size_t i)
{
    renderers_[i]->system_ = nullptr;
    renderers_[i].reset();
    flags_[i] = kGone;
    ++gone_;
}

void RenderSystem::Compact()
{
    std::size_t out = 0;
    stale_.clear();
    for (std::size_t i = 0; i < renderers_.size(); ++i) {
        if (flags_[i] & kGone) continue;
        if (out != i) {
            renderers_[out] = std::move(renderers_[i]);
            boxes_[out] = boxes_[i];
            layers_[out] = layers_[i];
            flags_[out] = flags_[i];
            renderers_[out]->index_ = static_cast<std::uint32_t>(out);
        }
        if (flags_[out] & kQueued) stale_.push_back(static_cast<std::uint32_t>(out));
        ++out;
    }
    renderers_.resize(out);
    boxes_.resize(out);
    layers_.resize(out);
    flags_.resize(out);
    gone_ = 0;
}

void RenderSystem::AddScreenSource(IScreenDrawSource* source)
{
    if (source != nullptr && std::find(screenSources_.begin(), screenSources_.end(), source) == screenSources_.end())
        screenSources_.push_back(source);
}

void RenderSystem::SetBackend(std::shared_ptr<IRenderBackend> backend) { backend_ = std::move(backend); }

void RenderSystem::RemoveScreenSource(IScreenDrawSource* source) { std::erase(screenSources_, source); }

}  // namespace engine
