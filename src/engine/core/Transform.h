#pragma once
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector.h"

namespace engine {

// Position, rotation and scale of a scene object, relative to its parent. The world
// matrix and rotation are kept until the transform or one above it changes: a change
// marks the transforms below it stale (down to those already stale), and the next
// question recomputes them from the parent's.
class Transform : public Component {
public:
    Transform() = default;
    ~Transform() override;

    Vector3 localPosition() const { return localPosition_; }
    void SetLocalPosition(Vector3 p);
    Quaternion localRotation() const { return localRotation_; }
    void SetLocalRotation(Quaternion q);
    Vector3 localScale() const { return localScale_; }
    void SetLocalScale(Vector3 s);
    Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
    void SetLocalEulerAngles(Vector3 e) { SetLocalRotation(Quaternion::Euler(e)); }

    Vector3 position() const;
    void SetPosition(Vector3 p);
    Quaternion rotation() const;
    void SetRotation(Quaternion q);
    Vector3 eulerAngles() const { return rotation().eulerAngles(); }
    void SetEulerAngles(Vector3 e) { SetRotation(Quaternion::Euler(e)); }
    // World scale, exact only without skew.
    Vector3 worldScale() const;
    void SetPositionAndRotation(Vector3 p, Quaternion q);

    Vector3 forward() const { return rotation() * Vector3::forward(); }
    Vector3 right() const { return rotation() * Vector3::right(); }
    Vector3 up() const { return rotation() * Vector3::up(); }

    const Matrix4x4& localToWorldMatrix() const
    {
        if (stale_ || IsDestroyed()) Refresh();
        return world_;
    }
    Matrix4x4 worldToLocalMatrix() const;
    Vector3 TransformPoint(Vector3 p) const { return localToWorldMatrix().MultiplyPoint3x4(p); }
    Vector3 InverseTransformPoint(Vector3 p) const { return worldToLocalMatrix().MultiplyPoint3x4(p); }
    Vector3 TransformDirection(Vector3 d) const { return rotation() * d; }
    Vector3 InverseTransformDirection(Vector3 d) const { return Quaternion::Inverse(rotation()) * d; }
    Vector3 TransformVector(Vector3 v) const { return localToWorldMatrix().MultiplyVector(v); }
    Vector3 InverseTransformVector(Vector3 v) const { return worldToLocalMatrix().MultiplyVector(v); }

    void Translate(Vector3 d, bool relativeToSelf = true);
    void Rotate(Vector3 eulers, bool relativeToSelf = true);
    void LookAt(Vector3 worldPosition, Vector3 worldUp = Vector3::up());
    void LookAt(const Ref<Transform>& target, Vector3 worldUp = Vector3::up());

    Ref<Transform> parent() const { return Ref<Transform>(parent_.lock()); }
    Ref<Transform> root() const;
    // Keeps the world pose when worldPositionStays, else keeps the local values.
    void SetParent(const Ref<Transform>& parent, bool worldPositionStays = true);
    int childCount() const { return static_cast<int>(children_.size()); }
    Ref<Transform> GetChild(int index) const;
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    // Child by name, or by a path of names separated by '/'.
    Ref<Transform> Find(const std::string& path) const;
    bool IsChildOf(const Ref<Transform>& other) const;
    void DetachChildren();

private:
    friend class Entity;
    friend class World;
    void RemoveChild(const Transform* child);
    // After a change of the local values or of the parent.
    void MarkStale();
    // Recomputes the world values from the parent's. A destroyed transform may have left
    // its parent's list of children, where changes above would not reach it: it
    // recomputes on every question.
    void Refresh() const;

    Vector3 localPosition_;
    Quaternion localRotation_;
    Vector3 localScale_ = Vector3::one();
    std::weak_ptr<Transform> parent_;
    std::vector<std::shared_ptr<Transform>> children_;
    mutable Matrix4x4 world_;
    mutable Quaternion worldRotation_;
    mutable bool stale_ = true;
};

}  // namespace engine
