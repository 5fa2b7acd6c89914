/*
 * Builds, clones, finds, activates and tears down game objects, whose tree is held by their
 * transforms. Create hands each new object to the World, and Attach gives a behaviour its place in
 * the frame before it can wake. Activity flows down the tree: an object counts as active only if
 * it and its ancestors are, and PropagateActivity makes the behaviours below catch up. Destruction
 * first marks a whole tree and then finalizes it from the leaves up.
 */
#include "engine/GameObject.h"

#include <unordered_map>

#include "engine/Behaviour.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/Transform.h"
#include "engine/TypeRegistry.h"
#include "engine/World.h"

namespace engine {

Ref<GameObject> GameObject::Create(std::string name)
{
    auto go = std::make_shared<GameObject>();
    go->SetName(std::move(name));
    // Wired in by hand and not through Attach, so the transform is the first component before the
    // world sees the object.
    auto t = std::make_shared<Transform>();
    t->owner_ = go;
    go->transform_ = Ref<Transform>(t);
    go->components_.push_back(t);
    World::Instance().Add(go);
    return Ref<GameObject>(go);
}

void GameObject::Attach(const std::shared_ptr<Component>& c)
{
    if (!c) return;
    // Needs the object to be owned by a shared_ptr already, as it is when Create made it.
    c->owner_ = std::static_pointer_cast<GameObject>(shared_from_this());
    components_.push_back(c);
    c->OnAttached();
    if (auto b = std::dynamic_pointer_cast<Behaviour>(c)) {
        // The order number is given first, because RefreshState may run Awake, and World's Listen
        // ignores a behaviour without one.
        World::Instance().AddBehaviour(b);
        if (!IsDestroyed() && !World::Instance().activationPaused()) b->RefreshState();
    }
}

namespace {
// What the first cloning pass leaves for the second: the copy of each original object, transform
// and component, and the component pairs whose fields are still to be copied.
struct CloneState {
    std::unordered_map<const Object*, Ref<Object>> copies;
    std::vector<std::pair<const Component*, Component*>> components;
};

// Builds the tree parent first and leaves component fields alone. A field of the root may refer to
// a grandchild, which has no copy yet at that point.
Ref<GameObject> CloneTree(const GameObject& src, const Ref<Transform>& parent, CloneState& state)
{
    auto go = GameObject::Create(src.name());
    go->SetTag(src.tag());
    go->SetLayer(src.layer());
    auto t = go->transform();
    auto st = src.transform();
    t->SetParent(parent, false);
    // Written after SetParent, so these values stand whatever parenting did to the local ones.
    t->SetLocalPosition(st->localPosition());
    t->SetLocalRotation(st->localRotation());
    t->SetLocalScale(st->localScale());
    state.copies[&src] = go;
    state.copies[st.get()] = t;
    auto& registry = TypeRegistry::Instance();
    for (auto& c : src.components()) {
        // Create has already made the copy's transform, so the original's is skipped.
        if (c.get() == st.get() || c->IsDestroyed()) continue;
        auto* type = registry.Of(*c);
        if (!type) {
            Log::Warning("Instantiate: the component " + c->TypeName() + " of '" + src.name() +
                         "' has no registered type and is not copied");
            continue;
        }
        auto copy = type->create();
        // Set before Attach: without an owner, the refresh inside SetEnabled fires no callback.
        if (auto b = std::dynamic_pointer_cast<Behaviour>(copy))
            b->SetEnabled(static_cast<const Behaviour&>(*c).enabled());
        go->Attach(copy);
        state.copies[c.get()] = Ref<Object>(copy);
        state.components.emplace_back(c.get(), copy.get());
    }
    for (int i = 0; i < st->childCount(); ++i) CloneTree(*st->GetChild(i)->gameObject(), t, state);
    // The refresh this sets off finds the whole copied branch inactive, so it wakes nothing even
    // though the fields are still unset.
    if (!src.activeSelf()) go->SetActive(false);
    return go;
}
}  // namespace

Ref<GameObject> GameObject::Instantiate(const Ref<GameObject>& original, const Ref<Transform>& parent)
{
    if (!original) throw ArgumentException("The Object you want to instantiate is null.");
    CloneState state;
    Ref<GameObject> root;
    {
        // Holds back Awake while the tree is incomplete. The pause ends with this block, after the
        // fields are copied, and PropagateActivity below then wakes the behaviours.
        World::ActivationPause pause;
        root = CloneTree(*original, parent, state);
        root->SetName(original->name() + "(Clone)");
        // References into the original hierarchy point at the copies.
        auto remap = [&](const Ref<Object>& r) -> Ref<Object> {
            auto it = state.copies.find(r.get());
            return it == state.copies.end() ? r : it->second;
        };
        auto& registry = TypeRegistry::Instance();
        // A reference to something outside the original tree is not in the map and passes
        // unchanged, so original and copy share that target.
        for (auto& [from, to] : state.components) registry.CopyFields(*from, *to, remap);
    }
    root->PropagateActivity();
    return root;
}

bool GameObject::activeInHierarchy() const
{
    if (!activeSelf_ || IsDestroyed()) return false;
    auto p = transform_ ? transform_->parent() : nullptr;
    return !p || p->gameObject()->activeInHierarchy();
}

void GameObject::SetActive(bool on)
{
    if (activeSelf_ == on) return;
    activeSelf_ = on;
    PropagateActivity();
}

void GameObject::PropagateActivity()
{
    // Copies: callbacks may add or remove components and children.
    auto comps = components_;
    // An object's own behaviours are refreshed before those of its children.
    for (auto& c : comps)
        if (auto b = std::dynamic_pointer_cast<Behaviour>(c)) b->RefreshState();
    auto children = transform_->children_;
    for (auto& child : children) child->gameObject()->PropagateActivity();
}

const std::string& GameObject::scene() const
{
    // The root's scene counts for the whole tree. DontDestroyOnLoad therefore changes only the
    // root, and its children follow without being touched.
    auto r = transform_ ? transform_->root() : nullptr;
    if (r && r.get() != transform_.get()) return r->gameObject()->scene_;
    return scene_;
}

Ref<GameObject> GameObject::Find(const std::string& name)
{
    auto& world = World::Instance();
    if (name.find('/') == std::string::npos) {
        for (auto& o : world.Objects())
            if (o->name() == name && o->activeInHierarchy()) return o;
        return nullptr;
    }
    // A slash was found, so the name is not empty. "/Car/Wheel/Rim" gives rootOnly, first "Car"
    // and rest "Wheel/Rim"; "Car/" leaves rest empty and finds the car itself.
    bool rootOnly = name.front() == '/';
    std::string path = rootOnly ? name.substr(1) : name;
    auto slash = path.find('/');
    std::string first = path.substr(0, slash);
    std::string rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    for (auto& o : world.Objects()) {
        if (o->name() != first || !o->activeInHierarchy()) continue;
        if (rootOnly && o->transform()->parent()) continue;
        // If this object lacks the rest of the path, the search goes on with the next one of the
        // same name.
        auto t = rest.empty() ? o->transform() : o->transform()->Find(rest);
        if (t && t->gameObject()->activeInHierarchy()) return t->gameObject();
    }
    return nullptr;
}

Ref<GameObject> GameObject::FindWithTag(const std::string& tag)
{
    for (auto& o : World::Instance().Objects())
        if (o->tag() == tag && o->activeInHierarchy()) return o;
    return nullptr;
}

std::vector<Ref<GameObject>> GameObject::FindGameObjectsWithTag(const std::string& tag)
{
    std::vector<Ref<GameObject>> out;
    for (auto& o : World::Instance().Objects())
        if (o->tag() == tag && o->activeInHierarchy()) out.push_back(o);
    return out;
}

void GameObject::DontDestroyOnLoad(const Ref<GameObject>& obj)
{
    if (!obj) return;
    if (obj->transform()->parent()) {
        Log::Warning("DontDestroyOnLoad only works for root GameObjects or components on root GameObjects.");
        return;
    }
    obj->scene_ = "DontDestroyOnLoad";
}

void GameObject::MarkDestroyed()
{
    Object::MarkDestroyed();
    // The whole tree reads as destroyed at once, before any closing callback runs.
    for (auto& c : components_) c->MarkDestroyed();
    for (auto& child : transform_->children_) child->gameObject()->MarkDestroyed();
}

void GameObject::Finalize()
{
    // A copy is needed here: each child's Finalize ends by removing itself from this transform's
    // list.
    auto children = transform_->children_;
    for (auto& child : children) child->gameObject()->Finalize();
    auto comps = components_;
    for (auto& c : comps)
        if (c.get() != transform_.get()) c->Finalize();
    if (auto p = transform_->parent()) p->RemoveChild(transform_.get());
}

}  // namespace engine
