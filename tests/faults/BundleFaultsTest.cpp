// Bundles that fail on the device: a cached copy cut short on disk, or one that does not
// decipher, in the middle of a batch. The batch ends, the other bundles of it load whole,
// the broken copy is not kept, and the next start reads the package's copy again.
#include <gtest/gtest.h>

#include "../bundles/BundleFixture.h"
#include "shell/core/Places.h"

using namespace bundletest;

TEST_F(BundleFixture, ABrokenCachedBundleInABatchEndsItAndTheNextStartReadsThePackage)
{
    Ship(Chain());
    {
        // A first start caches every bundle from the package.
        auto m = ReadyManager();
        Got truck, hud;
        m->Load("Assets/Models/Truck.entity", truck.Handler());
        m->Load("Assets/UI/Hud.entity", hud.Handler());
        RunUntil([&] { return truck.called && hud.called; });
        engine::DestroyImmediate(m->entity());
    }
    const auto good = ReadFile(CachedBundle("paint.ab"));
    ASSERT_GT(good.size(), 64u);

    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    for (const Case& c :
         {Case{"cut short on disk", {good.begin(), good.begin() + static_cast<long>(good.size() / 2 + 3)}},
          Case{"deciphers to no bundle", Encipher(Bytes("half a bundle"))}, Case{"empty", {}}}) {
        SCOPED_TRACE(c.name);
        WriteFile(CachedBundle("paint.ab"), c.bytes);
        // As a hot update left it: the kept list names the copy.
        const std::string kept = "AssetBundles/hud.ab|h1|1.0.0.1\n";
        WriteFile(fs::path(LuaFramework::Places::DataDirectory()) / "files.txt",
                  Bytes("AssetBundles/paint.ab|p1|1.0.0.1\n" + kept));
        {
            // paint.ab is a dependency of two bundles of the batch, hud.ab is not.
            auto m = ReadyManager();
            Got truck, wheels, hud;
            m->Load("Assets/Models/Truck.entity", truck.Handler());
            m->Load("Assets/Models/Wheels.entity", wheels.Handler());
            m->Load("Assets/UI/Hud.entity", hud.Handler());
            RunUntil([&] { return truck.called && wheels.called && hud.called; });
            EXPECT_FALSE(m->isCurrentLoading());
            EXPECT_EQ(MainText(truck.record), "content of truck.ab");
            EXPECT_EQ(MainText(wheels.record), "content of wheels.ab");
            EXPECT_EQ(MainText(hud.record), "content of hud.ab");
            auto paint = m->GetLoadedRecord("paint.ab");
            ASSERT_TRUE(paint);
            EXPECT_FALSE(paint->bundle);  // this start goes on without it
            EXPECT_FALSE(fs::exists(CachedBundle("paint.ab"))) << "the broken copy is kept";
            // Nor is its line: with it the next update would take the copy for current.
            EXPECT_TRUE(ReadFile(fs::path(LuaFramework::Places::DataDirectory()) / "files.txt") == Bytes(kept));
            engine::DestroyImmediate(m->entity());
        }
        // The next start: the package's copy, cached again whole.
        auto m = ReadyManager();
        Got paint;
        m->Load("Assets/Materials/Paint.mat", paint.Handler());
        RunUntil([&] { return paint.called; });
        EXPECT_EQ(MainText(paint.record), "content of paint.ab");
        EXPECT_TRUE(ReadFile(CachedBundle("paint.ab")) == good);
        engine::DestroyImmediate(m->entity());
    }
}
