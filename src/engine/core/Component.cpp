/*
 * Answers a component's name, tag and transform from its entity, and takes the component off that
 * entity at the end of its life. Lookups try the raw pointer first, which saves locking the weak
 * one, and fall back to owner_ after the two have parted.
 */
#include "engine/core/Component.h"

#include "engine/core/Entity.h"
#include "engine/core/TypeRegistry.h"

namespace engine {

Ref<Entity> Component::entity() const { return Ref<Entity>(owner_.lock()); }

Transform* Component::ownerTransform() const { return ownerPtr_ ? ownerPtr_->transform_.get() : nullptr; }

Ref<Transform> Component::transform() const
{
    if (ownerPtr_) return ownerPtr_->transform();
    // A component that has left its object still reaches it while it lives.
    auto go = owner_.lock();
    return go ? go->transform() : nullptr;
}

const std::string& Component::name() const
{
    // The result is a reference, so the fallback has to outlive the call.
    static const std::string empty;
    if (ownerPtr_) return ownerPtr_->name();
    auto go = owner_.lock();
    return go ? go->name() : empty;
}

void Component::SetName(std::string n)
{
    if (auto go = owner_.lock()) go->SetName(std::move(n));
}

const std::string& Component::tag() const
{
    static const std::string noTag;
    if (ownerPtr_) return ownerPtr_->tag();
    auto go = owner_.lock();
    return go ? go->tag() : noTag;
}

bool Component::CompareTag(const std::string& t) const { return tag() == t; }

void Component::MarkDestroyed()
{
    Object::MarkDestroyed();
    if (ownerPtr_) ownerPtr_->Changed();
}

// The watcher count is lowered only while ownerPtr_ is set, so a second call can't lower it twice;
// that is why the pointer is cleared last.
void Component::Finalize()
{
    TypeRegistry::Instance().ReleaseReferences(*this);
    if (auto go = owner_.lock()) {
        auto& list = go->components_;
        std::erase_if(list, [this](const auto& c) { return c.get() == this; });
        if (watchesOwner_ && ownerPtr_) --go->watchers_;
    }
    ownerPtr_ = nullptr;
}

}  // namespace engine
