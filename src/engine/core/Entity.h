#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Component.h"
#include "engine/core/Object.h"

namespace engine {

class Transform;

// A scene object: a name, a tag, a layer, an active flag, a transform and components.
class Entity : public Object {
public:
    // Creates an active object at the scene root of the active scene. Every scene object
    // is made this way (the constructor is for the world's use).
    static Ref<Entity> Create(std::string name = "Entity");
    // Copies a scene object and everything below it: transforms, tags, layers, activity,
    // and every component whose type is registered (fields copied; references into the
    // copied hierarchy point at the copies). Creation hooks run once the whole copy exists.
    static Ref<Entity> Instantiate(const Ref<Entity>& original, const Ref<Transform>& parent = nullptr);

    Entity() = default;
    ~Entity() override;

    Ref<Transform> transform() const { return transform_; }

    template <class T, class... Args>
    Ref<T> AddComponent(Args&&... args)
    {
        auto c = MakeComponent<T>(std::forward<Args>(args)...);
        Attach(c);
        return Ref<T>(c);
    }
    // Attaches a component made elsewhere (for example by the type registry).
    void Attach(const std::shared_ptr<Component>& component);

    template <class T>
    Ref<T> GetComponent() const
    {
        for (auto& c : components_)
            if (auto t = std::dynamic_pointer_cast<T>(c); t && !t->IsDestroyed()) return Ref<T>(t);
        return nullptr;
    }
    template <class T>
    std::vector<Ref<T>> GetComponents() const
    {
        std::vector<Ref<T>> out;
        for (auto& c : components_)
            if (auto t = std::dynamic_pointer_cast<T>(c); t && !t->IsDestroyed()) out.emplace_back(t);
        return out;
    }
    template <class T>
    Ref<T> GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<Ref<T>> GetComponentsInChildren(bool includeInactive = false) const;
    const std::vector<std::shared_ptr<Component>>& components() const { return components_; }

    bool active() const { return active_; }
    // Kept up to date on every change of activity or parent, so that a question costs no
    // walk over the parents.
    bool activeInTree() const { return activeInTree_ && !IsDestroyed(); }
    void SetActive(bool on);

    const std::string& tag() const { return tag_; }
    void SetTag(std::string t) { tag_ = std::move(t); }
    bool CompareTag(const std::string& t) const { return tag_ == t; }
    int layer() const { return layer_; }
    void SetLayer(int l);
    // Name of the scene the object belongs to (its root's scene).
    const std::string& scene() const;

    // The first active scene object with this name; a name with '/' is a path from a root.
    static Ref<Entity> Find(const std::string& name);
    static Ref<Entity> FindByTag(const std::string& tag);
    static std::vector<Ref<Entity>> FindAllByTag(const std::string& tag);

    // Keeps the object (a scene root) when another scene is loaded.
    static void KeepAcrossScenes(const Ref<Entity>& obj);

private:
    friend class World;
    friend class Transform;
    friend class Component;
    friend class Behaviour;
    void MarkDestroyed() override;
    void Finalize() override;
    // Runs Awake / OnEnable / OnDisable of behaviours below this object after a change of
    // activity.
    void PropagateActivity();
    // Recomputes the cached activity in the tree here and, where it changed, below.
    void UpdateActiveInTree();
    // Tells the components that watch the object (Component::OwnerChanged).
    void Changed()
    {
        if (watchers_ != 0) TellWatchers();
    }
    void TellWatchers();
    template <class T>
    void CollectInChildren(std::vector<Ref<T>>& out, bool includeInactive, bool firstOnly) const;

    Ref<Transform> transform_;
    std::vector<std::shared_ptr<Component>> components_;
    bool active_ = true;
    bool activeInTree_ = true;
    int watchers_ = 0;  // components with watchesOwner_
    std::string tag_;
    int layer_ = 0;
    std::string scene_;
};

template <class T>
Ref<T> Component::GetComponent() const
{
    auto go = owner_.lock();
    return go ? go->GetComponent<T>() : nullptr;
}

}  // namespace engine

#include "engine/core/Transform.h"

namespace engine {

template <class T>
void Entity::CollectInChildren(std::vector<Ref<T>>& out, bool includeInactive, bool firstOnly) const
{
    if (!includeInactive && !activeInTree()) return;
    for (auto& c : components_)
        if (auto t = std::dynamic_pointer_cast<T>(c); t && !t->IsDestroyed()) {
            out.emplace_back(t);
            if (firstOnly) return;
        }
    for (int i = 0; i < transform_->childCount(); ++i) {
        transform_->GetChild(i)->entity()->CollectInChildren(out, includeInactive, firstOnly);
        if (firstOnly && !out.empty()) return;
    }
}

template <class T>
Ref<T> Entity::GetComponentInChildren(bool includeInactive) const
{
    std::vector<Ref<T>> out;
    CollectInChildren(out, includeInactive, true);
    return out.empty() ? nullptr : out.front();
}

template <class T>
std::vector<Ref<T>> Entity::GetComponentsInChildren(bool includeInactive) const
{
    std::vector<Ref<T>> out;
    CollectInChildren(out, includeInactive, false);
    return out;
}

}  // namespace engine
