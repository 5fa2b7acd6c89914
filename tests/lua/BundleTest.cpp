// The asset-bundle container: what the writer writes the engine reads back, and what the
// reader refuses.
#include <gtest/gtest.h>

#include "engine/core/Errors.h"
#include "engine/assets/AssetBundle.h"
#include "pipeline/BundleWriter.h"

using engine::AssetBundle;

TEST(AssetBundle, ReadsWhatTheWriterWrote)
{
    pipeline::BundleWriter w;
    w.AddText("Assets/Lua/Main.bytes", "print('main')");
    w.AddText("Assets/Lua/Logic/Game.bytes", "return {}");
    w.Add("mesh", engine::AssetType::Mesh, std::vector<unsigned char>{1, 2, 3});
    // Names are compared without regard to case, so this one is a duplicate of the first and is
    // refused.
    EXPECT_THROW(w.AddText("assets/lua/main.BYTES", "x"), engine::ArgumentException);
    auto bundle = AssetBundle::Parse(w.Write(), "lua.kestra");
    EXPECT_EQ(bundle->GetAllAssetNames(),
              (std::vector<std::string>{"Assets/Lua/Main.bytes", "Assets/Lua/Logic/Game.bytes", "mesh"}));
    // The main asset is the one added first.
    auto main = bundle->mainAsset().As<engine::TextAsset>();
    ASSERT_TRUE(main);
    EXPECT_EQ(main->text(), "print('main')");
    EXPECT_EQ(bundle->LoadAsset<engine::TextAsset>("assets/lua/logic/game.bytes")->text(), "return {}");
    EXPECT_EQ(bundle->LoadAsset("mesh"), nullptr);  // no decoder for meshes yet
    // The raw bytes can be had even for an asset that no decoder turns into an object.
    EXPECT_EQ(bundle->Payload(*bundle->Find("mesh")).size(), 3u);
    auto kept = bundle->LoadAsset<engine::TextAsset>("Assets/Lua/Main.bytes");
    bundle->Unload(false);
    EXPECT_TRUE(kept);  // objects taken out stay usable
    EXPECT_FALSE(bundle->Contains("mesh"));
}

TEST(AssetBundle, RefusesMalformedTables)
{
    pipeline::BundleWriter w;
    w.AddText("a", "0123456789");
    const auto good = w.Write();
    // Each call patches a fresh copy of the good bundle, so a case carries one fault and nothing
    // from the case before.
    auto with = [&](std::size_t at, std::vector<unsigned char> bytes) {
        auto b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    // The offsets follow the layout: signature at 0, version at 4, count at 8, the first entry at
    // 12. In the entry the type comes first, the payload's offset at +4 and its size at +12, so
    // 0xff there claims 255 bytes or more where 10 exist.
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"too short", {'T', 'K', 'A', 'B'}},
        {"wrong signature", with(0, {'X'})},
        {"wrong version", with(4, {9})},
        {"count larger than the data", with(8, {0xff, 0xff, 0xff, 0x7f})},
        {"unknown type", with(12, {99})},
        {"payload past the end", with(12 + 12, {0xff})},
        {"offset past the end", with(12 + 4 + 7, {0x80})},
        {"payload inside the table", with(12 + 4, {0})},
        {"name cut off", std::vector<unsigned char>(good.begin(), good.begin() + 12 + 20)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Parse reports the fault by throwing; LoadFromMemory answers empty for the same bytes.
        EXPECT_THROW(AssetBundle::Parse(c.bytes), engine::FormatException);
        EXPECT_FALSE(AssetBundle::LoadFromMemory(c.bytes));
    }
}
