/*
 * Ties the recording of debug lines to the world's render step. One registered system clears the
 * shared line list on each Run, then calls the drawers of active objects and last those of the
 * selection. Drawers write to that list through Gizmos, so lines recorded before Run are gone once
 * it clears.
 */
#include "engine/render/GizmoPass.h"

#include "engine/core/Application.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Entity.h"
#include "engine/render/Gizmos.h"

namespace engine {

namespace {
// Each enabled component of the object that is a D, asked in component order.
template <class D, class Draw>
void AskDrawers(const Entity& go, Draw draw)
{
    auto components = go.components();  // a drawer may add or remove components
    for (auto& c : components) {
        auto drawer = std::dynamic_pointer_cast<D>(c);
        // The list is a copy, so a component destroyed by an earlier drawer is still met here and
        // has to be skipped.
        if (!drawer || c->IsDestroyed()) continue;
        if (auto b = std::dynamic_pointer_cast<Behaviour>(c); b && !b->enabled()) continue;
        World::Guard([&] { draw(*drawer); });
    }
}
}  // namespace

std::shared_ptr<GizmoPass> GizmoPass::Ensure()
{
    auto& world = World::Instance();
    if (auto pass = world.GetSystem<GizmoPass>()) return pass;
    auto pass = std::make_shared<GizmoPass>();
    world.AddSystem(pass);
    return pass;
}

void GizmoPass::Select(const Ref<Entity>& selected) { Ensure()->selected_ = selected; }

Ref<Entity> GizmoPass::selection()
{
    // Looks the pass up without Ensure, so that asking for the selection never registers a pass.
    auto pass = World::Instance().GetSystem<GizmoPass>();
    return pass ? pass->selected_ : nullptr;
}

void GizmoPass::Run()
{
    if (!Application::isEditor()) return;
    ++passes_;
    Gizmos::Clear();
    for (auto& go : World::Instance().Objects())
        if (go->activeInTree()) AskDrawers<IDrawGizmos>(*go, [](IDrawGizmos& d) { d.OnDrawGizmos(); });
    if (selected_ && selected_->activeInTree())
        AskDrawers<IDrawGizmosSelected>(*selected_, [](IDrawGizmosSelected& d) { d.OnDrawGizmosSelected(); });
}

}  // namespace engine
