/*
 * Builds, clones, finds, activates and takes down entities in a tree linked through their
 * transforms. Activity is cached in activeInTree_: SetActive first refreshes that flag down the
 * subtree and only then lets PropagateActivity run the behaviours' callbacks. Attach does the same
 * for a single new component, unless activation is paused, as it is while Instantiate copies a
 * tree. Destruction marks the whole subtree in MarkDestroyed and detaches it in Finalize, children
 * first.
 */
#include "engine/core/Entity.h"

#include <unordered_map>

#include "engine/core/Behaviour.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"
#include "engine/core/World.h"

namespace engine {

// The transform is linked by hand and not through Attach, so it gets no OnAttached call. The world
// receives the entity last, when its transform is already in place.
Ref<Entity> Entity::Create(std::string name)
{
    auto go = std::make_shared<Entity>();
    go->SetName(std::move(name));
    auto t = std::make_shared<Transform>();
    t->owner_ = go;
    t->ownerPtr_ = go.get();
    go->transform_ = Ref<Transform>(t);
    go->components_.push_back(t);
    World::Instance().Add(go);
    return Ref<Entity>(go);
}

// Both owner links are set before OnAttached and the lifecycle callbacks, which may ask for the
// entity. A behaviour is handed to the world before RefreshState, because that may already ask the
// world to listen for its Start.
void Entity::Attach(const std::shared_ptr<Component>& c)
{
    if (!c) return;
    c->owner_ = std::static_pointer_cast<Entity>(shared_from_this());
    c->ownerPtr_ = this;
    components_.push_back(c);
    if (c->watchesOwner_) ++watchers_;
    Changed();
    c->OnAttached();
    if (auto b = std::dynamic_pointer_cast<Behaviour>(c)) {
        World::Instance().AddBehaviour(b);
        if (!IsDestroyed() && !World::Instance().activationPaused()) b->RefreshState();
    }
}

namespace {
// Maps originals to their copies and lists the component pairs whose fields are copied once the
// whole tree exists.
struct CloneState {
    std::unordered_map<const Object*, Ref<Object>> copies;
    std::vector<std::pair<const Component*, Component*>> components;
};

Ref<Entity> CloneTree(const Entity& src, const Ref<Transform>& parent, CloneState& state)
{
    auto go = Entity::Create(src.name());
    go->SetTag(src.tag());
    go->SetLayer(src.layer());
    auto t = go->transform();
    auto st = src.transform();
    t->SetParent(parent, false);
    t->SetLocalPosition(st->localPosition());
    t->SetLocalRotation(st->localRotation());
    t->SetLocalScale(st->localScale());
    state.copies[&src] = go;
    state.copies[st.get()] = t;
    auto& registry = TypeRegistry::Instance();
    for (auto& c : src.components()) {
        // The transform came with Entity::Create and its pose was copied above.
        if (c.get() == st.get() || c->IsDestroyed()) continue;
        auto* type = registry.Of(*c);
        if (!type) {
            Log::Warning("Instantiate: the component " + c->TypeName() + " of '" + src.name() +
                         "' has no registered type and is not copied");
            continue;
        }
        auto copy = type->create();
        // The enabled flag is set while the copy has no entity yet, so no callback fires here and
        // Attach finds the final value.
        if (auto b = std::dynamic_pointer_cast<Behaviour>(copy))
            b->SetEnabled(static_cast<const Behaviour&>(*c).enabled());
        go->Attach(copy);
        state.copies[c.get()] = Ref<Object>(copy);
        state.components.emplace_back(c.get(), copy.get());
    }
    for (int i = 0; i < st->childCount(); ++i) CloneTree(*st->GetChild(i)->entity(), t, state);
    // Switched off last, so that the flag also reaches the children cloned above. The callbacks
    // pass that SetActive starts finds them inactive and wakes nothing.
    if (!src.active()) go->SetActive(false);
    return go;
}
}  // namespace

// Copies the tree, then the fields, and only then wakes the copies, so that Awake sees finished
// fields and not half a hierarchy. Only the root's name gets the "(Clone)" suffix.
Ref<Entity> Entity::Instantiate(const Ref<Entity>& original, const Ref<Transform>& parent)
{
    if (!original) throw ArgumentException("The Object you want to instantiate is null.");
    CloneState state;
    Ref<Entity> root;
    {
        World::ActivationPause pause;
        root = CloneTree(*original, parent, state);
        root->SetName(original->name() + "(Clone)");
        // References into the original hierarchy point at the copies.
        auto remap = [&](const Ref<Object>& r) -> Ref<Object> {
            // A reference to something outside the tree stays as it is. If a cloned door refers to
            // its own hinge and to the player, the copy refers to the new hinge and the same
            // player.
            auto it = state.copies.find(r.get());
            return it == state.copies.end() ? r : it->second;
        };
        auto& registry = TypeRegistry::Instance();
        for (auto& [from, to] : state.components) registry.CopyFields(*from, *to, remap);
    }
    // Runs after the pause has ended and gives the copies the Awake and OnEnable that Attach held
    // back.
    root->PropagateActivity();
    return root;
}

// A handle can keep a component alive longer than its entity. The weak link expires by itself, but
// the raw pointer would dangle.
Entity::~Entity()
{
    for (auto& c : components_) c->ownerPtr_ = nullptr;
}

void Entity::SetActive(bool on)
{
    if (active_ == on) return;
    active_ = on;
    UpdateActiveInTree();
    PropagateActivity();
}

// Works from the top down, since a child reads its parent's fresh flag. It stops where the result
// is unchanged: a child that is itself switched off stays false when its parent is activated, and
// nothing below it is visited.
void Entity::UpdateActiveInTree()
{
    auto p = transform_ ? transform_->parent_.lock() : nullptr;
    const Entity* above = p ? p->ownerPtr_ : nullptr;
    const bool now = active_ && (!above || above->activeInTree());
    if (now == activeInTree_) return;
    activeInTree_ = now;
    Changed();
    for (auto& child : transform_->children_)
        if (child->ownerPtr_) child->ownerPtr_->UpdateActiveInTree();
}

void Entity::SetLayer(int l)
{
    if (layer_ == l) return;
    layer_ = l;
    Changed();
}

void Entity::TellWatchers()
{
    for (auto& c : components_)
        if (c->watchesOwner_) c->OwnerChanged();
}

void Entity::PropagateActivity()
{
    // Copies: callbacks may add or remove components and children.
    auto comps = components_;
    for (auto& c : comps)
        if (auto b = std::dynamic_pointer_cast<Behaviour>(c)) b->RefreshState();
    auto children = transform_->children_;
    for (auto& child : children) child->entity()->PropagateActivity();
}

// A child answers with its root's scene, so KeepAcrossScenes has to change only the root.
const std::string& Entity::scene() const
{
    auto r = transform_ ? transform_->root() : nullptr;
    if (r && r.get() != transform_.get()) return r->entity()->scene_;
    return scene_;
}

// Inactive entities are skipped. A name without a slash matches at any depth, while a path is
// split at its first step: "/Canvas/Panel/Ok" looks for a root named "Canvas" and then for
// "Panel/Ok" below it. If the rest isn't found there, the search goes on with the next entity of
// that name.
Ref<Entity> Entity::Find(const std::string& name)
{
    auto& world = World::Instance();
    if (name.find('/') == std::string::npos) {
        for (auto& o : world.Objects())
            if (o->name() == name && o->activeInTree()) return o;
        return nullptr;
    }
    bool rootOnly = name.front() == '/';
    std::string path = rootOnly ? name.substr(1) : name;
    auto slash = path.find('/');
    std::string first = path.substr(0, slash);
    std::string rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    for (auto& o : world.Objects()) {
        if (o->name() != first || !o->activeInTree()) continue;
        if (rootOnly && o->transform()->parent()) continue;
        auto t = rest.empty() ? o->transform() : o->transform()->Find(rest);
        if (t && t->entity()->activeInTree()) return t->entity();
    }
    return nullptr;
}

Ref<Entity> Entity::FindByTag(const std::string& tag)
{
    return World::Instance().FindObject([&](const Entity& o) { return o.tag() == tag && o.activeInTree(); });
}

std::vector<Ref<Entity>> Entity::FindAllByTag(const std::string& tag)
{
    std::vector<Ref<Entity>> out;
    for (auto& o : World::Instance().Objects())
        if (o->tag() == tag && o->activeInTree()) out.push_back(o);
    return out;
}

void Entity::KeepAcrossScenes(const Ref<Entity>& obj)
{
    if (!obj) return;
    if (obj->transform()->parent()) {
        Log::Warning("KeepAcrossScenes only works for root Entities or components on root Entities.");
        return;
    }
    obj->scene_ = "KeepAcrossScenes";
}

void Entity::MarkDestroyed()
{
    Object::MarkDestroyed();
    for (auto& c : components_) c->MarkDestroyed();
    for (auto& child : transform_->children_) child->entity()->MarkDestroyed();
}

void Entity::Finalize()
{
    // Copies are walked because a finalized child has itself removed from this transform, and a
    // finalized component erases itself from components_.
    auto children = transform_->children_;
    for (auto& child : children)
        if (auto go = child->entity()) go->Finalize();
    auto comps = components_;
    // The transform is left out, as the last step still needs it to leave the parent.
    for (auto& c : comps)
        if (c.get() != transform_.get()) c->Finalize();
    if (auto p = transform_->parent()) p->RemoveChild(transform_.get());
}

}  // namespace engine
