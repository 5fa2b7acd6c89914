// Scene texts made and shared by an arena: the arena counts its texts in its chunks'
// reserves, so a wrong count shows as a text read after its chunk went (or a chunk that
// never goes) under the sanitizers, and as a wrong text here.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "content/SceneText.h"

namespace {

std::string Name(int i) { return "Prop_" + std::to_string(i) + "_of_the_roadside"; }

}  // namespace

// Texts over several chunks, shared, copied and dropped in every order around the
// arena's end: each keeps its text for as long as one copy of it is left.
TEST(SceneTextArena, TextsOutliveTheArenaWhateverTheOrder)
{
    constexpr int kTexts = 5000;  // some 300 KB of texts: several chunks
    enum class Order { DropBeforeTheArenaGoes, DropAfter, DropSomeOfEachBefore };
    for (Order order : {Order::DropBeforeTheArenaGoes, Order::DropAfter, Order::DropSomeOfEachBefore}) {
        std::vector<SceneText> made, shared, copies;
        {
            SceneTextArena arena;
            for (int i = 0; i < kTexts; ++i) {
                made.push_back(arena.Make(Name(i)));
                shared.push_back(arena.Share(made.back(), arena.SlotOf(made.back())));
                copies.push_back(shared.back());  // a plain copy, counted in the chunk
            }
            if (order == Order::DropBeforeTheArenaGoes) {
                for (SceneText& t : made) arena.Drop(t, arena.SlotOf(t));
                shared.clear();
            } else if (order == Order::DropSomeOfEachBefore) {
                for (int i = 0; i < kTexts; i += 2) {
                    arena.Drop(made[i], arena.SlotOf(made[i]));
                    copies[i + 1].reset();
                }
            }
        }
        for (int i = 0; i < kTexts; ++i) {
            ASSERT_EQ(copies[i].has_value(), order != Order::DropSomeOfEachBefore || i % 2 == 0) << i;
            if (copies[i]) {
                EXPECT_EQ(*copies[i], Name(i));
            }
            if (i < static_cast<int>(shared.size())) {
                EXPECT_EQ(*shared[i], Name(i));
            }
            if (made[i]) {
                EXPECT_EQ(*made[i], Name(i));
            }
        }
    }
}

// A text the arena did not make (of its own, too long for a chunk, another arena's) is
// shared and dropped as any copy is; null stays null.
TEST(SceneTextArena, TextsItDidNotMakePassAsPlainCopies)
{
    SceneTextArena arena, other;
    std::vector<SceneText> texts = {SceneText("on its own"), arena.Make(std::string(40000, 'x')),
                                    other.Make("another arena's"), SceneText(std::nullopt)};
    for (SceneText& t : texts) {
        const std::uint32_t slot = arena.SlotOf(t);
        EXPECT_EQ(slot, SceneTextArena::kNone);
        SceneText copy = arena.Share(t, slot);
        EXPECT_EQ(copy, t);
        arena.Drop(copy, slot);
        EXPECT_FALSE(copy.has_value());
    }
    EXPECT_EQ(*texts[1], std::string(40000, 'x'));
    EXPECT_EQ(texts[2], "another arena's");
    EXPECT_FALSE(texts[3].has_value());
}

// Copies taken and dropped on another thread while the arena goes on making texts in the
// same chunks: the reserve keeps the chunks, the atomic counts keep the copies.
TEST(SceneTextArena, CopiesLiveOnOtherThreadsWhileItFills)
{
    std::vector<SceneText> kept;
    {
        SceneTextArena arena;
        std::vector<SceneText> first;
        for (int i = 0; i < 2000; ++i) first.push_back(arena.Make(Name(i)));
        std::thread worker([&first, &kept] {
            for (int round = 0; round < 20; ++round) {
                std::vector<SceneText> copies(first.begin(), first.end());
                if (round == 19) kept = std::move(copies);
            }
        });
        std::vector<SceneText> later;
        for (int i = 0; i < 2000; ++i) {
            later.push_back(arena.Make(Name(2000 + i)));
            later.push_back(arena.Share(first[i], arena.SlotOf(first[i])));
        }
        worker.join();
        for (SceneText& t : first) arena.Drop(t, arena.SlotOf(t));
    }
    ASSERT_EQ(kept.size(), 2000u);
    for (int i = 0; i < 2000; ++i) EXPECT_EQ(*kept[i], Name(i));
}
