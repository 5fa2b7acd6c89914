#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/ui/ScrollView.h"
#include "engine_ui/UiFixture.h"
#include "ui/PageView.h"

using namespace engine;
using uitest::Frame;

namespace {
// A 200 x 100 pager in the middle of the screen (x 300..500) over a row of three pages
// of its own width; the scroll view keeps its default elastic edges and inertia.
class PageViewTest : public uitest::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        auto view = uitest::MakeImage("Pages", canvasRect, {0, 0}, {200, 100});
        scroll = view->entity()->AddComponent<ScrollView>();
        auto row = uitest::MakeImage("Row", view->rectTransform(), {0, 0}, {600, 100});
        content = row->rectTransform();
        content->SetAnchorMin({0, 0.5f});
        content->SetAnchorMax({0, 0.5f});
        content->SetPivot({0, 0.5f});
        content->SetAnchoredPosition({0, 0});
        scroll->content = content;
        scroll->vertical = false;
        pager = view->entity()->AddComponent<PageView>();
        pager->OnPageChanged = [this](int page) { changes.push_back(page); };
        pager->ReDo(3);
        log = Log::Capture();
        Frame();
    }
    float Position() { return scroll->horizontalNormalizedPosition(); }
    // Presses at x 480, starts the drag at 460 and lets go at `releaseX`.
    void Drag(float releaseX)
    {
        Input::BeginTouch(0, {480, 300});
        Frame();
        Input::MoveTouch(0, {460, 300});
        Frame();
        Input::MoveTouch(0, {releaseX, 300});
        Frame();
        Input::EndTouch(0);
        Frame();
    }

    Ref<ScrollView> scroll;
    Ref<RectTransform> content;
    Ref<PageView> pager;
    std::vector<int> changes;
    std::shared_ptr<CaptureLogSink> log;
};
}  // namespace

TEST_F(PageViewTest, PagesSitAtViewportWidthsOfTheScrollableDistance)
{
    EXPECT_EQ(pager->pagePositions(), (std::vector<float>{0, 0.5f, 1}));
    content->SetSizeDelta({1000, 100});
    pager->ReDo(5);
    EXPECT_EQ(pager->pagePositions(), (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));
    for (int count : {0, 1, 2}) {
        pager->ReDo(count);
        EXPECT_EQ(pager->pagePositions(), (std::vector<float>{0, 1})) << count;
    }
    // A single page still has a right end to glide to.
    ASSERT_TRUE(pager->pageTo(1));
    uitest::Frames(70);
    EXPECT_FLOAT_EQ(Position(), 1);
    EXPECT_FLOAT_EQ(content->anchoredPosition().x, -800);
    EXPECT_EQ(changes, (std::vector<int>{1}));
}

TEST_F(PageViewTest, PageToGlidesForOneOverSmootingSecondsAndLandsExactly)
{
    pager->smooting = 2;
    ASSERT_TRUE(pager->pageTo(2));
    EXPECT_EQ(pager->GetCurrentPage(), 2);
    EXPECT_EQ(changes, (std::vector<int>{2}));
    float last = Position();
    for (int i = 0; i < 3; ++i) {
        Frame(0.125f);
        EXPECT_GT(Position(), last);
        EXPECT_LT(Position(), 1);
        last = Position();
    }
    Frame(0.125f);  // half a second in
    EXPECT_FLOAT_EQ(Position(), 1);
    EXPECT_FALSE(pager->isGliding());
    EXPECT_FLOAT_EQ(content->anchoredPosition().x, -400);

    // No such page: a warning, and nothing moves or changes.
    EXPECT_FALSE(pager->pageTo(3));
    EXPECT_FALSE(pager->pageTo(-1));
    EXPECT_EQ(log->Texts(LogLevel::Warning), (std::vector<std::string>{"页码不存在", "页码不存在"}));
    EXPECT_FALSE(pager->ChangePageByStep(true));
    EXPECT_EQ(log->Texts(LogLevel::Warning).back(), "页码不存在");
    EXPECT_EQ(log->Texts(LogLevel::Warning)[2], "lastpage3");
    EXPECT_EQ(pager->GetCurrentPage(), 2);
    EXPECT_FALSE(pager->isGliding());

    EXPECT_TRUE(pager->ChangePageByStep(false));
    EXPECT_EQ(log->Texts(LogLevel::Warning).back(), "lastpage1");
    uitest::Frames(8, 0.125f);
    EXPECT_FLOAT_EQ(Position(), 0.5f);
    EXPECT_EQ(changes, (std::vector<int>{2, 1}));
}

TEST_F(PageViewTest, AFlickCarriesTheReleaseTowardsTheNextPage)
{
    // Released 90 pixels on (0.225): without the flick the first page is nearer, with
    // 30% of the drag's travel added (0.2925) the second is.
    pager->sensitivity = 0;
    Drag(370);
    EXPECT_EQ(pager->GetCurrentPage(), 0);
    uitest::Frames(70);
    EXPECT_FLOAT_EQ(Position(), 0);
    EXPECT_TRUE(changes.empty());  // the glide ended on the page that was current

    pager->sensitivity = 0.3f;
    Drag(370);
    EXPECT_EQ(pager->GetCurrentPage(), 1);
    EXPECT_EQ(changes, (std::vector<int>{1}));
    uitest::Frames(70);
    EXPECT_FLOAT_EQ(Position(), 0.5f);
    EXPECT_FLOAT_EQ(content->anchoredPosition().x, -200);
}

TEST_F(PageViewTest, AReleaseHalfWayBetweenPagesSnapsToTheLowerOne)
{
    pager->sensitivity = 0;
    Input::BeginTouch(0, {480, 300});
    Frame();
    Input::MoveTouch(0, {460, 300});
    Frame();
    Input::MoveTouch(0, {360, 300});
    Frame();
    EXPECT_FLOAT_EQ(Position(), 0.25f);
    Input::EndTouch(0);
    Frame();
    EXPECT_EQ(pager->GetCurrentPage(), 0);
    uitest::Frames(70);
    EXPECT_FLOAT_EQ(Position(), 0);
}

TEST_F(PageViewTest, ADragStopsTheGlideWhereItIs)
{
    ASSERT_TRUE(pager->pageTo(2));
    Frame(0.25f);
    Input::BeginTouch(0, {400, 300});
    Frame(0.25f);
    // The finger is down but not dragging yet: the glide goes on.
    float pressed = Position();
    EXPECT_GT(pressed, 0.25f);
    EXPECT_LT(pressed, 1);
    Input::MoveTouch(0, {430, 300});
    Frame(0.25f);
    float began = Position();
    Input::MoveTouch(0, {440, 300});
    Frame(0.25f);
    // Only the finger moves the row now: 10 pixels of 400.
    EXPECT_NEAR(Position(), began - 10.0f / 400.0f, 1e-4f);
    Input::EndTouch(0);
    Frame();
    EXPECT_EQ(pager->GetCurrentPage(), 1);
    EXPECT_EQ(changes, (std::vector<int>{2, 1}));
    uitest::Frames(70);
    EXPECT_FLOAT_EQ(Position(), 0.5f);
}
