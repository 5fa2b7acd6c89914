#pragma once
// Delivery of an event to the components of a scene object that handle it.
#include <vector>

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/World.h"
#include "engine/ui/EventData.h"

namespace engine {

class ExecuteEvents {
public:
    template <class H>
    using Function = void (H::*)(PointerEventData&);

    // The object's enabled components that implement H, in component order.
    template <class H>
    static std::vector<std::shared_ptr<H>> Handlers(const Ref<GameObject>& go)
    {
        std::vector<std::shared_ptr<H>> out;
        if (!go || !go->activeInHierarchy()) return out;
        for (auto& c : go->components()) {
            if (c->IsDestroyed()) continue;
            auto h = std::dynamic_pointer_cast<H>(c);
            if (!h) continue;
            if (auto b = std::dynamic_pointer_cast<Behaviour>(c); b && !b->isActiveAndEnabled()) continue;
            out.push_back(std::move(h));
        }
        return out;
    }

    template <class H>
    static bool CanHandle(const Ref<GameObject>& go)
    {
        return !Handlers<H>(go).empty();
    }

    // Calls every handler on the object; what a handler throws is logged, and the rest
    // still run. True when there was a handler.
    template <class H>
    static bool Execute(const Ref<GameObject>& go, PointerEventData& data, Function<H> fn)
    {
        auto handlers = Handlers<H>(go);
        for (auto& h : handlers) World::Guard([&] { ((*h).*fn)(data); });
        return !handlers.empty();
    }

    // The nearest object at or above `go` with a handler of H.
    template <class H>
    static Ref<GameObject> GetEventHandler(const Ref<GameObject>& go)
    {
        if (!go) return nullptr;
        for (auto t = go->transform(); t; t = t->parent())
            if (CanHandle<H>(t->gameObject())) return t->gameObject();
        return nullptr;
    }

    // Executes on the nearest handling object at or above `go`, which it returns.
    template <class H>
    static Ref<GameObject> ExecuteHierarchy(const Ref<GameObject>& go, PointerEventData& data, Function<H> fn)
    {
        auto target = GetEventHandler<H>(go);
        if (target) Execute<H>(target, data, fn);
        return target;
    }
};

}  // namespace engine
