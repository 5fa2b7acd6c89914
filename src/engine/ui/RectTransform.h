#pragma once
// The rectangle of a UI element, laid out inside its parent's rectangle.
//
// A RectTransform is a component beside the scene object's Transform and drives it: the
// Transform's local position stays the one truth about where the element is, so every
// Transform operation (parenting with or without keeping the world pose, world points,
// rotation, scale) works on UI elements unchanged. What the RectTransform adds is the
// rectangle: anchors in the parent's rectangle, a pivot, and a size relative to the
// anchors. The anchored position is the pivot's offset from the anchor reference point
// and is read from and written to the Transform's local position.
#include <array>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Rect.h"
#include "engine/core/Transform.h"
#include "engine/math/Vector.h"

namespace engine {

class RectTransform : public Component {
public:
    enum class Axis { Horizontal = 0, Vertical = 1 };
    enum class Edge { Left = 0, Right = 1, Top = 2, Bottom = 3 };

    // A new active scene object with a rectangle, under `parent` (keeping local values)
    // when one is given: anchors and pivot centred, 100 x 100, at the anchor point.
    static Ref<RectTransform> Create(std::string name, const Ref<RectTransform>& parent = nullptr);
    // The object's rectangle transform, added when it has none.
    static Ref<RectTransform> Ensure(const Ref<Entity>& go);

    Vector2 anchorMin() const { return anchorMin_; }
    Vector2 anchorMax() const { return anchorMax_; }
    Vector2 pivot() const { return pivot_; }
    Vector2 sizeDelta() const { return sizeDelta_; }
    // Changing anchors, pivot or size keeps the anchored position of this element and of
    // every element below it, as the layout does.
    void SetAnchorMin(Vector2 v);
    void SetAnchorMax(Vector2 v);
    void SetPivot(Vector2 v);
    void SetSizeDelta(Vector2 v);

    Vector2 anchoredPosition() const;
    void SetAnchoredPosition(Vector2 p);
    Vector3 anchoredPosition3D() const;
    void SetAnchoredPosition3D(Vector3 p);
    // Corners of the rectangle relative to the anchors' corners.
    Vector2 offsetMin() const;
    Vector2 offsetMax() const;
    void SetOffsetMin(Vector2 v);
    void SetOffsetMax(Vector2 v);

    // The rectangle in this element's local space: the pivot is the origin.
    Rect rect() const;
    // Corners in local and in world space: bottom-left, top-left, top-right,
    // bottom-right.
    std::array<Vector3, 4> GetLocalCorners() const;
    std::array<Vector3, 4> GetWorldCorners() const;
    // Sets the size along one axis, keeping the anchors.
    void SetSizeWithCurrentAnchors(Axis axis, float size);
    // Anchors to one parent edge, at `inset` from it, with the given size.
    void SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size);

    // The parent's rectangle transform, if the parent has one.
    Ref<RectTransform> parentRect() const;

    // The driven Transform's values, for code written against the rectangle.
    Vector3 localPosition() const { return transform()->localPosition(); }
    void SetLocalPosition(Vector3 p) { transform()->SetLocalPosition(p); }
    Vector3 localScale() const { return transform()->localScale(); }
    void SetLocalScale(Vector3 s) { transform()->SetLocalScale(s); }
    Quaternion localRotation() const { return transform()->localRotation(); }
    void SetLocalRotation(Quaternion q) { transform()->SetLocalRotation(q); }
    Vector3 position() const { return transform()->position(); }
    void SetPosition(Vector3 p) { transform()->SetPosition(p); }
    Quaternion rotation() const { return transform()->rotation(); }
    Vector3 TransformPoint(Vector3 p) const { return transform()->TransformPoint(p); }
    Vector3 InverseTransformPoint(Vector3 p) const { return transform()->InverseTransformPoint(p); }
    void SetParent(const Ref<RectTransform>& parent, bool worldPositionStays = true);

    std::string TypeName() const override { return "RectTransform"; }

private:
    friend void RegisterUiTypes();
    // Point in the parent's local space from which the anchored position is measured.
    Vector2 AnchorReference() const;
    Vector2 ParentSize() const;
    template <class Fn>
    void ChangeLayout(Fn&& change);
    void CollectLayout(std::vector<std::pair<RectTransform*, Vector2>>& out);

    Vector2 anchorMin_{0.5f, 0.5f};
    Vector2 anchorMax_{0.5f, 0.5f};
    Vector2 pivot_{0.5f, 0.5f};
    Vector2 sizeDelta_{100.0f, 100.0f};
};

}  // namespace engine
