#pragma once
// Delivery of an event to the components of a scene object that handle it.
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/ui/EventData.h"

namespace engine {

class UiEvents {
public:
    template <class H>
    using Function = void (H::*)(PointerEvent&);

    // The object's enabled components that implement H, in component order.
    template <class H>
    static std::vector<std::shared_ptr<H>> Handlers(const Ref<Entity>& go)
    {
        std::vector<std::shared_ptr<H>> out;
        if (!go || !go->activeInTree()) return out;
        for (auto& c : go->components()) {
            if (c->IsDestroyed()) continue;
            auto h = std::dynamic_pointer_cast<H>(c);
            if (!h) continue;
            if (auto b = std::dynamic_pointer_cast<Behaviour>(c); b && !b->activeAndEnabled()) continue;
            out.push_back(std::move(h));
        }
        return out;
    }

    template <class H>
    static bool CanHandle(const Ref<Entity>& go)
    {
        return !Handlers<H>(go).empty();
    }

    // Calls every handler on the object; what a handler throws is logged, and the rest
    // still run. True when there was a handler.
    template <class H>
    static bool Execute(const Ref<Entity>& go, PointerEvent& data, Function<H> fn)
    {
        auto handlers = Handlers<H>(go);
        for (auto& h : handlers) World::Guard([&] { ((*h).*fn)(data); });
        return !handlers.empty();
    }

    // The nearest object at or above `go` with a handler of H.
    template <class H>
    static Ref<Entity> GetEventHandler(const Ref<Entity>& go)
    {
        if (!go) return nullptr;
        for (auto t = go->transform(); t; t = t->parent())
            if (CanHandle<H>(t->entity())) return t->entity();
        return nullptr;
    }

    // Executes on the nearest handling object at or above `go`, which it returns.
    template <class H>
    static Ref<Entity> ExecuteHierarchy(const Ref<Entity>& go, PointerEvent& data, Function<H> fn)
    {
        auto target = GetEventHandler<H>(go);
        if (target) Execute<H>(target, data, fn);
        return target;
    }
};

}  // namespace engine
