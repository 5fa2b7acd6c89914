/*
 * Checks the layout arithmetic of rectangles on bare elements, with no canvas or screen involved.
 * Anchors are fractions of the parent's rect and the pivot a fraction of the element's own; size
 * delta and anchored position are added to what these give. Values are read straight after the
 * setters, with no frame in between, so every change has to show at once.
 */
#include <gtest/gtest.h>

#include "UiFixture.h"
#include "engine/math/Quaternion.h"

using namespace engine;
using uitest::ExpectNear;

namespace {
Ref<RectTransform> Parent400x300()
{
    // Its pivot is in the middle, so its rect runs from -200 to 200 and from -150 to 150. The
    // expected local positions of its children are in this space.
    auto p = RectTransform::Create("Parent");
    p->SetSizeDelta({400, 300});
    return p;
}
}  // namespace

TEST(RectTransform, RectAndPositionFollowAnchorsPivotAndSize)
{
    // The first five vectors are the input, the rest is expected output. The rect is relative to
    // the element's own pivot, the local position to the parent's pivot, and the offsets run from
    // each anchor to the matching corner.
    struct Case {
        const char* name;
        Vector2 anchorMin, anchorMax, pivot, sizeDelta, anchored;
        Rect rect;
        Vector2 localPosition, offsetMin, offsetMax;
    };
    // In the stretched case the anchors span 400 x 300, and the size delta (-20, -10) leaves 380 x
    // 290. The pivot is top-left, so the rect extends down from 0 to -290, and the position is the
    // parent's corner (-200, 150) plus (5, -5). Its offsets are (5, 5) at the lower corner and (5
    // - 20, -5) at the upper.
    const Case cases[] = {
        {"centred",
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {100, 50},
         {10, 20},
         {-50, -25, 100, 50},
         {10, 20},
         {-40, -5},
         {60, 45}},
        {"stretched, pivot top-left",
         {0, 0},
         {1, 1},
         {0, 1},
         {-20, -10},
         {5, -5},
         {0, -290, 380, 290},
         {-195, 145},
         {5, 5},
         {-15, -5}},
        {"bottom-right corner",
         {1, 0},
         {1, 0},
         {1, 0},
         {60, 40},
         {-10, 10},
         {-60, 0, 60, 40},
         {190, -140},
         {-70, 10},
         {-10, 50}},
    };
    auto parent = Parent400x300();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rt = RectTransform::Create("Child", parent);
        rt->SetAnchorMin(c.anchorMin);
        rt->SetAnchorMax(c.anchorMax);
        rt->SetPivot(c.pivot);
        rt->SetSizeDelta(c.sizeDelta);
        rt->SetAnchoredPosition(c.anchored);
        EXPECT_EQ(rt->rect(), c.rect);
        ExpectNear(Vector2(rt->localPosition().x, rt->localPosition().y), c.localPosition);
        ExpectNear(rt->offsetMin(), c.offsetMin);
        ExpectNear(rt->offsetMax(), c.offsetMax);
        // Offsets written back reproduce the same layout.
        auto copy = RectTransform::Create("Copy", parent);
        copy->SetAnchorMin(c.anchorMin);
        copy->SetAnchorMax(c.anchorMax);
        copy->SetPivot(c.pivot);
        // The two offsets together fix size and position: their difference is the size delta, in
        // the stretched case (-15 - 5, -5 - 5) = (-20, -10).
        copy->SetOffsetMin(c.offsetMin);
        copy->SetOffsetMax(c.offsetMax);
        EXPECT_EQ(copy->rect(), c.rect);
        ExpectNear(copy->anchoredPosition(), c.anchored);
    }
}

TEST(RectTransform, ResizingAParentKeepsEveryAnchoredPositionBelowIt)
{
    auto parent = Parent400x300();
    auto stretched = RectTransform::Create("Stretched", parent);
    stretched->SetAnchorMin({0, 0});
    stretched->SetAnchorMax({1, 1});
    stretched->SetPivot({0, 1});
    stretched->SetSizeDelta({-20, -10});
    stretched->SetAnchoredPosition({5, -5});
    auto inner = RectTransform::Create("Inner", stretched);
    inner->SetAnchorMin({1, 1});
    inner->SetAnchorMax({1, 1});
    inner->SetAnchoredPosition({-30, -40});

    parent->SetSizeDelta({500, 400});
    // The anchors now span 500 x 400, less the size delta (-20, -10). The position moves with the
    // parent's corner: -250 + 5 = -245 and 200 - 5 = 195.
    EXPECT_EQ(stretched->rect(), Rect(0, -390, 480, 390));
    ExpectNear(stretched->anchoredPosition(), {5, -5});
    ExpectNear(stretched->localPosition(), {-245, 195, 0});
    ExpectNear(inner->anchoredPosition(), {-30, -40});
    // The inner element hangs from the stretched one's top-right corner.
    ExpectNear(inner->localPosition(), {480 - 30, -40, 0});

    stretched->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, 100);
    EXPECT_FLOAT_EQ(stretched->rect().width, 100);
    // The anchors stay stretched over 500, so a width of 100 has to be stored as 100 - 500.
    EXPECT_FLOAT_EQ(stretched->sizeDelta().x, -400);
}

TEST(RectTransform, InsetFromParentEdges)
{
    auto parent = Parent400x300();
    auto rt = RectTransform::Create("Bar", parent);
    // Each call settles one axis only, so it takes both to place the bar.
    rt->SetInsetAndSizeFromParentEdge(RectTransform::Edge::Top, 10, 50);
    rt->SetInsetAndSizeFromParentEdge(RectTransform::Edge::Left, 20, 100);
    // Top edge 10 below the parent's top (150), left edge 20 right of its left (-200).
    auto corners = rt->GetWorldCorners();
    ExpectNear(corners[1], {-180, 140, 0});
    ExpectNear(corners[3], {-80, 90, 0});
}

TEST(RectTransform, WorldCornersFollowTheTransform)
{
    auto rt = RectTransform::Create("Root");
    rt->SetSizeDelta({100, 50});
    rt->transform()->SetPosition({100, 50, 0});
    rt->SetLocalScale({2, 2, 1});
    rt->SetLocalRotation(Quaternion::Euler(0, 0, 90));
    auto c = rt->GetWorldCorners();
    // Local (-50, -25) scaled to (-100, -50), turned a quarter counter-clockwise.
    ExpectNear(c[0], {150, -50, 0});
    // Corners are listed bottom-left, top-left, top-right, bottom-right in the element's own
    // space, whatever its rotation. This one goes from (-50, 25) to (-100, 50), turns to (-50,
    // -100) and, moved by (100, 50), ends at (50, -50).
    ExpectNear(c[1], {50, -50, 0});
    ExpectNear(c[2], {50, 150, 0});
    ExpectNear(c[3], {150, 150, 0});
}

TEST(RectTransform, ReparentingKeepsTheWorldPlaceOrTheLocalValues)
{
    auto a = Parent400x300();
    auto b = RectTransform::Create("B");
    b->SetSizeDelta({200, 200});
    b->transform()->SetPosition({1000, 0, 0});
    auto child = RectTransform::Create("Child", a);
    child->SetAnchoredPosition({30, 40});
    Vector3 world = child->position();

    child->SetParent(b, true);
    ExpectNear(child->position(), world);
    // World x is still 30, and the new parent's centre is at 1000, hence -970.
    ExpectNear(child->anchoredPosition(), {-970, 40});

    child->SetParent(a, false);
    // Without keeping the world place, the same local values now count from the old parent, so the
    // child does not return to (30, 40).
    ExpectNear(child->anchoredPosition(), {-970, 40});
    EXPECT_EQ(child->parentRect(), a);
}
