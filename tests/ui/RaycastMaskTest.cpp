#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/render/Sprite.h"
#include "engine/ui/Button.h"
#include "engine_ui/UiFixture.h"
#include "ui/CircleRaycastMask.h"
#include "ui/IrregularRaycastMask.h"
#include "ui/PhotoStick.h"

using namespace engine;
using uitest::Frame;

namespace {
// Records which of two stacked elements a tap reached.
class MaskTest : public uitest::UiTest {
protected:
    Ref<Image> Stack(Vector2 size, Vector2 pivot = {0.5f, 0.5f})
    {
        auto below = uitest::MakeImage("Below", canvasRect, {0, 0}, {800, 600});
        Watch(below, "below");
        auto masked = uitest::MakeImage("Masked", canvasRect, {0, 0}, size);
        masked->rectTransform()->SetPivot(pivot);
        masked->rectTransform()->SetAnchoredPosition({0, 0});
        Watch(masked, "masked");
        return masked;
    }
    void Watch(const Ref<Image>& image, std::string label)
    {
        auto b = image->entity()->AddComponent<Button>();
        b->onClick.AddListener([this, label] { hits.push_back(label); });
    }
    std::string TapAt(Vector2 p)
    {
        hits.clear();
        Tap(0, p);
        return hits.size() == 1 ? hits[0] : "none";
    }
    std::vector<std::string> hits;
};

Ref<Texture2D> MakeTexture(int w, int h, const std::string& name)
{
    auto t = Ref<Texture2D>(std::make_shared<Texture2D>(w, h, TextureFormat::RGBAFloat, false));
    t->SetName(name);
    return t;
}
}  // namespace

TEST_F(MaskTest, CircleMaskHitsWithinHalfTheWidthOfThePivot)
{
    auto image = Stack({200, 200});
    image->entity()->AddComponent<CircleRaycastMask>();
    Frame();
    EXPECT_EQ(TapAt({400, 300}), "masked");
    EXPECT_EQ(TapAt({460, 380}), "masked");  // exactly 100 from the pivot
    EXPECT_EQ(TapAt({461, 380}), "below");
    EXPECT_EQ(TapAt({310, 210}), "below");  // a corner of the rectangle
}

TEST_F(MaskTest, CircleAboutACornerPivotCoversAQuarterOfTheElement)
{
    // Pivot at the lower-left corner, which sits at the screen's centre: the element
    // spans 400..600 x 300..500 and the circle reaches 100 from (400, 300).
    auto image = Stack({200, 200}, {0, 0});
    image->entity()->AddComponent<CircleRaycastMask>();
    Frame();
    EXPECT_EQ(TapAt({460, 380}), "masked");
    EXPECT_EQ(TapAt({405, 398}), "masked");
    EXPECT_EQ(TapAt({550, 320}), "below");
    EXPECT_EQ(TapAt({450, 450}), "below");
    EXPECT_EQ(TapAt({350, 350}), "below");  // inside the circle, outside the element
}

TEST_F(MaskTest, AlphaMaskReadsTheSpritePixelUnderTheTouch)
{
    // A 64 x 64 sprite drawn at 128 x 128 (x 336..464, y 236..364): two screen pixels per
    // texture pixel. Pixel (10, 10) has alpha 0.5, (11, 10) 0.51, (40, 50) 1, the rest 0.
    auto tex = MakeTexture(64, 64, "badge");
    tex->SetPixel(10, 10, Color(1, 1, 1, 0.5f));
    tex->SetPixel(11, 10, Color(1, 1, 1, 0.51f));
    tex->SetPixel(40, 50, Color(1, 1, 1, 1));
    auto image = Stack({128, 128});
    image->sprite = Sprite::Create(tex, Rect(0, 0, 64, 64));
    image->entity()->AddComponent<IrregularRaycastMask>();
    Frame();
    EXPECT_EQ(TapAt({336 + 21, 236 + 21}), "below");  // alpha 0.5 is not above 0.5
    EXPECT_EQ(TapAt({336 + 23, 236 + 21}), "masked");
    EXPECT_EQ(TapAt({336 + 81, 236 + 101}), "masked");
    EXPECT_EQ(TapAt({336 + 83, 236 + 101}), "below");
    image->entity()->GetComponent<IrregularRaycastMask>()->alpahThreshold = 0.2f;
    EXPECT_EQ(TapAt({336 + 21, 236 + 21}), "masked");
}

TEST_F(MaskTest, SlicedImageMapsBordersOneToOneAndStretchesTheMiddle)
{
    // A 16 x 16 sprite at (32, 8) of its texture with 4-pixel borders, drawn 100 x 100
    // (x 350..450, y 250..350). Opaque texture columns: 34 (2 into the left border),
    // 40 (the middle's centre) and 46 (2 from the right); rows the same from 10.
    auto tex = MakeTexture(64, 32, "frame");
    for (int c : {34, 40, 46})
        for (int r : {10, 16, 22}) tex->SetPixel(c, r, Color(1, 1, 1, 1));
    auto image = Stack({100, 100});
    image->sprite = Sprite::Create(tex, Rect(32, 8, 16, 16), {0.5f, 0.5f}, 100, {4, 4, 4, 4});
    image->type = Image::Type::Sliced;
    image->entity()->AddComponent<IrregularRaycastMask>();
    Frame();
    struct Probe {
        Vector2 at;
        const char* expected;
    };
    const Probe sliced[] = {
        {{352.5f, 252.5f}, "masked"},                               // border corner: one to one
        {{400.5f, 300.5f}, "masked"},                               // middle: 4 + (50.5 - 4) / 92 * 8 = 8.04
        {{448.5f, 348.5f}, "masked"},                               // far corner: 16 - (100 - 98.5) = 14.5
        {{380.5f, 252.5f}, "below"},                                // middle column 6.3: transparent
        {{352.5f, 300.5f}, "masked"}, {{351.5f, 300.5f}, "below"},  // column 33
    };
    for (const Probe& p : sliced) EXPECT_EQ(TapAt(p.at), p.expected) << p.at;

    // Drawn simple, the same touches scale across the whole sprite instead.
    image->type = Image::Type::Simple;
    EXPECT_EQ(TapAt({352.5f, 252.5f}), "below");   // column 32.4
    EXPECT_EQ(TapAt({400.5f, 300.5f}), "masked");  // column 40.08, row 16.08
}

TEST_F(MaskTest, UnreadableTextureRemovesTheMaskWithAnError)
{
    auto log = Log::Capture();
    auto tex = MakeTexture(8, 8, "locked");
    tex->Apply(false, true);
    auto image = Stack({100, 100});
    image->sprite = Sprite::Create(tex, Rect(0, 0, 8, 8));
    image->entity()->AddComponent<IrregularRaycastMask>();
    Frame();
    Input::BeginTouch(0, {400, 300});
    Frame();
    EXPECT_EQ(eventSystem->GetPointerData(0)->pointerPress,
              image->entity()->transform()->parent()->GetChild(0)->entity());
    Input::EndTouch(0);
    Frame();
    EXPECT_EQ(log->Texts(LogLevel::Error),
              (std::vector<std::string>{
                  "Mask texture not readable, set your sprite to Texture Type 'Advanced' and check 'Read/Write "
                  "Enabled'Texture 'locked' is not readable, the texture memory can not be accessed from scripts. "
                  "You can make the texture readable in the Texture Import Settings."}));
    EXPECT_FALSE(image->entity()->GetComponent<IrregularRaycastMask>());
    // Without the mask the whole image takes touches, and nothing more is logged.
    EXPECT_EQ(TapAt({400, 300}), "masked");
    EXPECT_EQ(log->Texts(LogLevel::Error).size(), 1u);
}

TEST(PhotoStick, HoldsItsDataWithTheDefaultProbability)
{
    auto post = Entity::Create("Post")->AddComponent<PhotoStick>();
    EXPECT_EQ(post->probability, 50);
    EXPECT_FALSE(post->template_);
    EXPECT_FALSE(post->root);
}
