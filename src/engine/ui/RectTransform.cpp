/*
 * Computes a UI element's rectangle from its parent's rectangle, its anchors, its pivot and its
 * size delta. Nothing derived is cached: each query walks up through the parent rectangles, while
 * the position itself lives in the Transform. Changes to anchors, pivot or size therefore go
 * through one routine that records the anchored positions of the subtree, applies the change and
 * writes the positions back.
 */
#include "engine/ui/RectTransform.h"

#include "engine/core/Entity.h"

namespace engine {

namespace {
float Get(Vector2 v, int axis) { return axis == 0 ? v.x : v.y; }
void Put(Vector2& v, int axis, float value) { (axis == 0 ? v.x : v.y) = value; }
Vector2 Mul(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
}  // namespace

Ref<RectTransform> RectTransform::Create(std::string name, const Ref<RectTransform>& parent)
{
    auto go = Entity::Create(std::move(name));
    auto rt = go->AddComponent<RectTransform>();
    if (parent) go->transform()->SetParent(parent->transform(), false);
    return rt;
}

Ref<RectTransform> RectTransform::Ensure(const Ref<Entity>& go)
{
    if (!go) return nullptr;
    if (auto rt = go->GetComponent<RectTransform>()) return rt;
    return go->AddComponent<RectTransform>();
}

Ref<RectTransform> RectTransform::parentRect() const
{
    auto t = transform();
    auto p = t ? t->parent() : nullptr;
    return p ? p->GetComponent<RectTransform>() : nullptr;
}

Vector2 RectTransform::ParentSize() const
{
    auto p = parentRect();
    // With no parent rectangle the size is zero, so anchors add nothing and the size delta is the
    // whole size.
    return p ? p->rect().size() : Vector2::zero();
}

Vector2 RectTransform::AnchorReference() const
{
    auto p = parentRect();
    if (!p) return Vector2::zero();
    Rect pr = p->rect();
    // The pivot picks a point between the two anchors. In a 200 x 100 parent with a centred pivot,
    // both anchors at (1, 1) give the fraction (1, 1) and the reference (-100, -50) + (200, 100) =
    // (100, 50).
    Vector2 fraction = anchorMin_ + Mul(anchorMax_ - anchorMin_, pivot_);
    return pr.position() + Mul(pr.size(), fraction);
}

Rect RectTransform::rect() const
{
    // The size delta is added to the span between the anchors: a parent 200 wide, anchors at 0 and
    // 1 and a delta of -20 give a width of 180, and a centred pivot puts the left edge at -90.
    Vector2 size = Mul(ParentSize(), anchorMax_ - anchorMin_) + sizeDelta_;
    return Rect(-pivot_.x * size.x, -pivot_.y * size.y, size.x, size.y);
}

Vector2 RectTransform::anchoredPosition() const
{
    Vector3 lp = transform()->localPosition();
    return Vector2(lp.x, lp.y) - AnchorReference();
}

void RectTransform::SetAnchoredPosition(Vector2 p)
{
    Vector3 lp = transform()->localPosition();
    Vector2 ref = AnchorReference();
    transform()->SetLocalPosition({ref.x + p.x, ref.y + p.y, lp.z});
}

Vector3 RectTransform::anchoredPosition3D() const
{
    Vector2 a = anchoredPosition();
    return {a.x, a.y, transform()->localPosition().z};
}

void RectTransform::SetAnchoredPosition3D(Vector3 p)
{
    Vector2 ref = AnchorReference();
    transform()->SetLocalPosition({ref.x + p.x, ref.y + p.y, p.z});
}

// Records this element before its descendants, the order that ChangeLayout() needs to restore
// them. The raw pointers are used just within that one call.
void RectTransform::CollectLayout(std::vector<std::pair<RectTransform*, Vector2>>& out)
{
    out.emplace_back(this, anchoredPosition());
    auto t = transform();
    // Below an element without a rectangle nothing depends on this one's layout.
    for (int i = 0; i < t->childCount(); ++i)
        if (auto child = t->GetChild(i)->GetComponent<RectTransform>()) child->CollectLayout(out);
}

template <class Fn>
void RectTransform::ChangeLayout(Fn&& change)
{
    std::vector<std::pair<RectTransform*, Vector2>> kept;
    // Positions must be read before the change, since they are derived from the current anchors.
    // If both x anchors move from 0.5 to 1 in a centred parent 200 wide, the reference goes from 0
    // to 100, and an element at anchored x 30 moves from local x 30 to 130.
    CollectLayout(kept);
    change();
    // Parents first: a child's anchor reference depends on its parent's new rectangle.
    for (auto& [rt, anchored] : kept) rt->SetAnchoredPosition(anchored);
}

void RectTransform::SetAnchorMin(Vector2 v)
{
    ChangeLayout([&] { anchorMin_ = v; });
}

void RectTransform::SetAnchorMax(Vector2 v)
{
    ChangeLayout([&] { anchorMax_ = v; });
}

void RectTransform::SetPivot(Vector2 v)
{
    ChangeLayout([&] { pivot_ = v; });
}

void RectTransform::SetSizeDelta(Vector2 v)
{
    ChangeLayout([&] { sizeDelta_ = v; });
}

Vector2 RectTransform::offsetMin() const { return anchoredPosition() - Mul(sizeDelta_, pivot_); }

Vector2 RectTransform::offsetMax() const { return anchoredPosition() + Mul(sizeDelta_, Vector2::one() - pivot_); }

void RectTransform::SetOffsetMin(Vector2 v)
{
    Vector2 d = v - offsetMin();
    // Moves one corner while the opposite one stays. With size 100, pivot 0.5 and anchored
    // position 0, the offsets are -50 and 50; setting the minimum to -30 gives d = 20, size 80 and
    // anchored position 10, so the maximum is still 10 + 40 = 50.
    Vector2 anchored = anchoredPosition() + Mul(d, Vector2::one() - pivot_);
    SetSizeDelta(sizeDelta_ - d);
    SetAnchoredPosition(anchored);
}

void RectTransform::SetOffsetMax(Vector2 v)
{
    Vector2 d = v - offsetMax();
    // The mirror case: the size grows by d and the pivot shifts by its own share of d, which
    // leaves the minimum offset where it was.
    Vector2 anchored = anchoredPosition() + Mul(d, pivot_);
    SetSizeDelta(sizeDelta_ + d);
    SetAnchoredPosition(anchored);
}

std::array<Vector3, 4> RectTransform::GetLocalCorners() const
{
    Rect r = rect();
    return {Vector3(r.xMin(), r.yMin(), 0), Vector3(r.xMin(), r.yMax(), 0), Vector3(r.xMax(), r.yMax(), 0),
            Vector3(r.xMax(), r.yMin(), 0)};
}

std::array<Vector3, 4> RectTransform::GetWorldCorners() const
{
    auto corners = GetLocalCorners();
    Matrix4x4 m = transform()->localToWorldMatrix();
    for (auto& c : corners) c = m.MultiplyPoint3x4(c);
    return corners;
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size)
{
    int a = static_cast<int>(axis);
    Vector2 sd = sizeDelta_;
    // Solves rect()'s size formula for the delta: for a size of 150 in a parent 200 wide with
    // anchors at 0 and 1, the delta is 150 - 200 = -50.
    Put(sd, a, size - Get(ParentSize(), a) * (Get(anchorMax_, a) - Get(anchorMin_, a)));
    SetSizeDelta(sd);
}

void RectTransform::SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size)
{
    int a = (edge == Edge::Top || edge == Edge::Bottom) ? 1 : 0;
    bool end = edge == Edge::Top || edge == Edge::Right;
    float anchor = end ? 1.0f : 0.0f;
    ChangeLayout([&] {
        Put(anchorMin_, a, anchor);
        Put(anchorMax_, a, anchor);
        Put(sizeDelta_, a, size);
    });
    Vector2 anchored = anchoredPosition();
    float pv = Get(pivot_, a);
    // The pivot's distance from the edge is the inset plus the part of the size between them,
    // negative from the top or right. Inset 10, size 50 and pivot 0.5 give 35 from the left edge
    // and -35 from the right. The other axis keeps the value just read.
    Put(anchored, a, end ? -inset - size * (1.0f - pv) : inset + size * pv);
    SetAnchoredPosition(anchored);
}

void RectTransform::SetParent(const Ref<RectTransform>& parent, bool worldPositionStays)
{
    transform()->SetParent(parent ? parent->transform() : nullptr, worldPositionStays);
}

}  // namespace engine
