#include <gtest/gtest.h>

#include "UiFixture.h"
#include "engine/ui/ScrollView.h"

using namespace engine;
using uitest::Frame;

namespace {
// A 200 x 100 scroll view in the middle of the screen (x 300..500, y 250..350) over a
// 600 x 100 row that starts at its left edge; horizontal only, no inertia.
class ScrollTest : public uitest::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        auto view = uitest::MakeImage("Scroll", canvasRect, {0, 0}, {200, 100});
        scroll = view->entity()->AddComponent<ScrollView>();
        auto row = uitest::MakeImage("Content", view->rectTransform(), {0, 0}, {600, 100});
        content = row->rectTransform();
        content->SetAnchorMin({0, 0.5f});
        content->SetAnchorMax({0, 0.5f});
        content->SetPivot({0, 0.5f});
        content->SetAnchoredPosition({0, 0});
        scroll->content = content;
        scroll->vertical = false;
        scroll->movementType = ScrollView::MovementType::Clamped;
        scroll->inertia = false;
        Frame();
    }
    float X() const { return content->anchoredPosition().x; }

    Ref<ScrollView> scroll;
    Ref<RectTransform> content;
};
}  // namespace

TEST_F(ScrollTest, NormalisedPositionSpansTheScrollableDistance)
{
    EXPECT_FLOAT_EQ(scroll->horizontalNormalizedPosition(), 0);
    scroll->SetHorizontalNormalizedPosition(0.5f);
    EXPECT_FLOAT_EQ(X(), -200);
    EXPECT_FLOAT_EQ(scroll->horizontalNormalizedPosition(), 0.5f);
    scroll->SetHorizontalNormalizedPosition(1);
    EXPECT_FLOAT_EQ(X(), -400);
    // A zoomed content is measured as drawn, in the view's space.
    content->SetLocalScale({2, 2, 1});
    EXPECT_FLOAT_EQ(scroll->horizontalNormalizedPosition(), 400.0f / 1000.0f);
    scroll->SetHorizontalNormalizedPosition(1);
    EXPECT_FLOAT_EQ(X(), -1000);
}

TEST_F(ScrollTest, DragMovesTheContentWithTheFingerAndStopsAtTheEnds)
{
    std::vector<Vector2> reported;
    scroll->onValueChanged.push_back([&](Vector2 v) { reported.push_back(v); });
    scroll->SetHorizontalNormalizedPosition(0.5f);
    Frame();
    reported.clear();

    // The drag starts 25 pixels in, where it passed the threshold, and follows from there.
    Swipe(0, {450, 300}, {350, 300});
    EXPECT_FLOAT_EQ(X(), -275);
    ASSERT_FALSE(reported.empty());
    EXPECT_FLOAT_EQ(reported.back().x, 275.0f / 400.0f);

    Swipe(0, {310, 300}, {790, 300});
    EXPECT_FLOAT_EQ(X(), 0);
    Swipe(0, {490, 300}, {10, 300}, 8);
    EXPECT_FLOAT_EQ(X(), -400);
}

TEST_F(ScrollTest, ElasticEdgeGivesWayAndSpringsBack)
{
    scroll->movementType = ScrollView::MovementType::Elastic;
    Input::BeginTouch(0, {320, 300});
    Frame();
    for (float x = 340; x <= 420; x += 20) {
        Input::MoveTouch(0, {x, 300});
        Frame();
    }
    // Pulled 80 pixels past the left end, the row follows only part of the way.
    EXPECT_GT(X(), 10);
    EXPECT_LT(X(), 80);
    Input::EndTouch(0);
    Frame();
    float released = X();
    Frame();
    EXPECT_LT(X(), released);
    uitest::Frames(60);
    EXPECT_NEAR(X(), 0, 0.5f);
}

TEST_F(ScrollTest, InertiaCarriesAFlickOnAndSlowsDown)
{
    scroll->inertia = true;
    Input::BeginTouch(0, {480, 300});
    Frame();
    for (float x = 460; x >= 380; x -= 20) {
        Input::MoveTouch(0, {x, 300});
        Frame();
    }
    Input::EndTouch(0);
    Frame();
    float released = X();
    Frame();
    float next = X();
    EXPECT_LT(next, released);
    Frame();
    EXPECT_LT(X() - next, 0);
    EXPECT_GT(X() - next, next - released);  // slower each frame
    uitest::Frames(300);
    EXPECT_EQ(scroll->velocity(), Vector2::zero());
    EXPECT_GE(X(), -400);
}
