#include "engine/render/GizmoPass.h"

#include "engine/core/Application.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Entity.h"
#include "engine/render/Gizmos.h"

namespace engine {

std::shared_ptr<GizmoPass> GizmoPass::Ensure()
{
    auto& world = World::Instance();
    if (auto pass = world.GetSystem<GizmoPass>()) return pass;
    auto pass = std::make_shared<GizmoPass>();
    world.AddSystem(pass);
    return pass;
}

void GizmoPass::Run()
{
    if (!Application::isEditor()) return;
    ++passes_;
    Gizmos::Clear();
    for (auto& go : World::Instance().Objects()) {
        if (!go->activeInTree()) continue;
        auto components = go->components();
        for (auto& c : components) {
            auto drawer = std::dynamic_pointer_cast<IDrawGizmos>(c);
            if (!drawer || c->IsDestroyed()) continue;
            if (auto b = std::dynamic_pointer_cast<Behaviour>(c); b && !b->enabled()) continue;
            World::Guard([&] { drawer->OnDrawGizmos(); });
        }
    }
}

}  // namespace engine
