/*
 * Keeps the scene tree and turns local poses into world poses and back. The local position,
 * rotation and scale are what is stored; setters given world values first convert them through the
 * parent, and each setter ends in MarkStale. Reading a world matrix or rotation runs Refresh when
 * needed, which climbs to the parents. A parent holds its children by strong pointers and they
 * point back weakly, so SetParent has to change both ends.
 */
#include "engine/core/Transform.h"

#include <algorithm>
#include <sstream>

#include "engine/core/Entity.h"

namespace engine {

Transform::~Transform()
{
    // Children kept alive elsewhere become roots once their parent is gone.
    for (auto& c : children_) c->MarkStale();
}

void Transform::SetLocalPosition(Vector3 p)
{
    localPosition_ = p;
    MarkStale();
}
void Transform::SetLocalRotation(Quaternion q)
{
    // Stored at unit length, since the length of an unnormalised rotation would pass into products
    // with it.
    localRotation_ = q.normalized();
    MarkStale();
}
void Transform::SetLocalScale(Vector3 s)
{
    localScale_ = s;
    MarkStale();
}

// Several writes with no read between them reach the entity once: the first sets stale_, the next
// ones return early. A read clears the flag and arms the notice again.
void Transform::MarkStale()
{
    // A stale transform has only stale ones below it: recomputing one recomputes its
    // parents first.
    if (stale_ && !IsDestroyed()) return;
    stale_ = true;
    if (Entity* go = owner()) go->Changed();
    for (auto& c : children_) c->MarkStale();
}

void Transform::Refresh() const
{
    const Matrix4x4 local = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
    // Asking the parent may refresh it first, and so on up to the root. The rotation is carried
    // beside the matrix because the matrix mixes it with scale.
    if (auto p = parent_.lock()) {
        world_ = p->localToWorldMatrix() * local;
        worldRotation_ = (p->rotation() * localRotation_).normalized();
    } else {
        world_ = local;
        worldRotation_ = localRotation_;
    }
    stale_ = false;
}

Matrix4x4 Transform::worldToLocalMatrix() const { return localToWorldMatrix().inverse(); }

// Goes through the parent's matrix and leaves this transform's own stale flag alone. With an
// unrotated parent at x = 10 and scale 2, a local x of 3 gives 10 + 2 * 3 = 16.
Vector3 Transform::position() const
{
    auto p = parent();
    return p ? p->TransformPoint(localPosition_) : localPosition_;
}

// The reverse of position(): under that same parent, a world x of 16 is stored as (16 - 10) / 2 =
// 3.
void Transform::SetPosition(Vector3 pos)
{
    auto p = parent();
    localPosition_ = p ? p->InverseTransformPoint(pos) : pos;
    MarkStale();
}

Quaternion Transform::rotation() const
{
    if (stale_ || IsDestroyed()) Refresh();
    return worldRotation_;
}

void Transform::SetRotation(Quaternion q)
{
    auto p = parent();
    // World rotation is parent * local, so the parent's inverse has to stand on the left to leave
    // the local part.
    localRotation_ = (p ? Quaternion::Inverse(p->rotation()) * q : q).normalized();
    MarkStale();
}

void Transform::SetPositionAndRotation(Vector3 pos, Quaternion q)
{
    SetPosition(pos);
    SetRotation(q);
}

// Reads the diagonal, not column lengths, so a mirrored axis keeps its minus sign. An unrotated
// child of scale 3 under a parent of scale 2 gives 6.
Vector3 Transform::worldScale() const
{
    auto p = parent();
    if (!p) return localScale_;
    // Scale of the world matrix after removing the world rotation.
    Matrix4x4 m = Matrix4x4::Rotate(Quaternion::Inverse(rotation())) * localToWorldMatrix();
    return {m(0, 0), m(1, 1), m(2, 2)};
}

// In its own space the step is turned by the rotation but not scaled: a step of 1 moves one world
// unit at any scale.
void Transform::Translate(Vector3 d, bool relativeToSelf)
{
    SetPosition(position() + (relativeToSelf ? TransformDirection(d) : d));
}

// The side of the product picks the axes: r on the right turns about the transform's own axes, r
// on the left about the world's.
void Transform::Rotate(Vector3 eulers, bool relativeToSelf)
{
    Quaternion r = Quaternion::Euler(eulers);
    if (relativeToSelf)
        SetLocalRotation(localRotation_ * r);
    else
        SetRotation(r * rotation());
}

void Transform::LookAt(Vector3 target, Vector3 worldUp)
{
    Vector3 dir = target - position();
    // Compares squared lengths, so a target within 1e-6 units counts as the same point; it gives
    // no direction, and the rotation stays as it was.
    if (dir.sqrMagnitude() < 1e-12f) return;
    SetRotation(Quaternion::LookRotation(dir, worldUp));
}

void Transform::LookAt(const Ref<Transform>& target, Vector3 worldUp)
{
    if (target) LookAt(target->position(), worldUp);
}

Ref<Transform> Transform::root() const
{
    auto self = std::static_pointer_cast<const Transform>(shared_from_this());
    std::shared_ptr<Transform> cur = std::const_pointer_cast<Transform>(self);
    while (auto p = cur->parent_.lock()) cur = p;
    return Ref<Transform>(cur);
}

void Transform::SetParent(const Ref<Transform>& newParent, bool worldPositionStays)
{
    // Holds this object for the whole call: the old parent's list may be its last owner, and
    // RemoveChild empties that place.
    auto self = std::static_pointer_cast<Transform>(shared_from_this());
    if (newParent.get() == parent_.lock().get()) return;
    // A transform cannot become its own descendant.
    for (auto p = newParent; p; p = p->parent())
        if (p.get() == this) return;
    // The world pose and the activity must be read before the links change; afterwards they would
    // answer for the new parent.
    Vector3 pos = position();
    Quaternion rot = rotation();
    Vector3 scale = worldScale();
    Entity* go = owner();
    bool wasActive = go && go->activeInTree();
    if (auto old = parent_.lock()) old->RemoveChild(this);
    parent_.reset();
    if (newParent) {
        parent_ = newParent.shared();
        newParent->children_.push_back(self);
    }
    MarkStale();
    if (worldPositionStays) {
        SetPosition(pos);
        SetRotation(rot);
        // Divides per axis: world scale 6 under a parent of scale 2 is stored as 3. A parent scale
        // of 0 cannot be divided by, so that axis keeps the world value.
        Vector3 ps = newParent ? newParent->worldScale() : Vector3::one();
        auto safe = [](float a, float b) { return b != 0 ? a / b : a; };
        SetLocalScale({safe(scale.x, ps.x), safe(scale.y, ps.y), safe(scale.z, ps.z)});
    }
    if (!go) return;
    go->UpdateActiveInTree();
    if (wasActive != go->activeInTree()) go->PropagateActivity();
}

Ref<Transform> Transform::GetChild(int index) const
{
    if (index < 0 || index >= childCount()) return nullptr;
    return Ref<Transform>(children_[static_cast<std::size_t>(index)]);
}

int Transform::GetSiblingIndex() const
{
    auto p = parent_.lock();
    if (!p) return 0;
    auto& c = p->children_;
    auto it = std::find_if(c.begin(), c.end(), [this](const auto& t) { return t.get() == this; });
    return static_cast<int>(it - c.begin());
}

// The index counts places after the removal. With A, B, C, moving A to 2 first leaves B, C and
// then gives B, C, A.
void Transform::SetSiblingIndex(int index)
{
    auto p = parent_.lock();
    if (!p) return;
    auto& c = p->children_;
    auto it = std::find_if(c.begin(), c.end(), [this](const auto& t) { return t.get() == this; });
    if (it == c.end()) return;
    auto self = *it;
    c.erase(it);
    index = std::clamp(index, 0, static_cast<int>(c.size()));
    c.insert(c.begin() + index, self);
}

void Transform::SetAsLastSibling()
{
    auto p = parent_.lock();
    // The full size is one past the last valid place, and the clamp in SetSiblingIndex brings it
    // down.
    if (p) SetSiblingIndex(static_cast<int>(p->children_.size()));
}

// Each name is looked up among direct children alone, and the first match is final: if a later
// name is missing below it, a sibling of the same name is not tried. Empty parts are skipped, so
// "a//b" equals "a/b", and a path with no name in it, such as "/", gives null.
Ref<Transform> Transform::Find(const std::string& path) const
{
    const Transform* cur = this;
    std::shared_ptr<Transform> found;
    std::stringstream ss(path);
    std::string part;
    while (std::getline(ss, part, '/')) {
        if (part.empty()) continue;
        found.reset();
        for (auto& c : cur->children_)
            if (!c->IsDestroyed() && c->entity()->name() == part) {
                found = c;
                break;
            }
        if (!found) return nullptr;
        cur = found.get();
    }
    return Ref<Transform>(found);
}

// The walk starts at this transform, so it counts as a child of itself.
bool Transform::IsChildOf(const Ref<Transform>& other) const
{
    if (!other) return false;
    for (const Transform* t = this; t; t = t->parent_.lock().get())
        if (t == other.get()) return true;
    return false;
}

void Transform::DetachChildren()
{
    // A copy, because SetParent removes entries from children_ during the loop.
    auto children = children_;
    for (auto& c : children) c->SetParent(nullptr, true);
}

void Transform::RemoveChild(const Transform* child)
{
    std::erase_if(children_, [child](const auto& c) { return c.get() == child; });
}

}  // namespace engine
