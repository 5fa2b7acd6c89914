// Held background work: its ends show only when the loop settles, in the order the work
// began, whatever order the threads finish in; work a worker begins for itself is not
// held; letting go applies what has ended.
#include <gtest/gtest.h>

#include <thread>

#include "engine/core/PendingWork.h"

using engine::PendingWork;
using namespace std::chrono_literals;

TEST(PendingWork, HeldEndsShowAtTheSettleInTheOrderTheWorkBegan)
{
    std::vector<std::string> seen;
    PendingWork::Hold(true);
    auto first = PendingWork::Begin("first");
    auto second = PendingWork::Begin("second");
    // The second ends first, on a thread of its own; the first ends later.
    std::thread([&] { second->End([&] { seen.push_back("second"); }); }).join();
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(PendingWork::Settle(10ms)) << "the first is still under way";
    EXPECT_TRUE(seen.empty()) << "no end overtakes the end of work begun before it";
    EXPECT_EQ(PendingWork::Outstanding(), std::vector<std::string>{"first"});

    std::thread late([&] {
        std::this_thread::sleep_for(20ms);
        first->End([&] { seen.push_back("first"); });
    });
    EXPECT_TRUE(PendingWork::Settle(5s));
    late.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));

    // Work begun on another thread is for that thread: its end applies at once.
    std::thread([&] { PendingWork::Begin("a worker's own")->End([&] { seen.push_back("worker's"); }); }).join();
    EXPECT_EQ(seen.back(), "worker's");

    // Letting go applies what has ended; what is still under way applies when it ends.
    auto ended = PendingWork::Begin("ended");
    auto running = PendingWork::Begin("running");
    ended->End([&] { seen.push_back("ended"); });
    PendingWork::Hold(false);
    EXPECT_EQ(seen.back(), "ended");
    running->End([&] { seen.push_back("running"); });
    EXPECT_EQ(seen.back(), "running");
    // Not holding, work ends at once.
    PendingWork::Begin("free")->End([&] { seen.push_back("free"); });
    EXPECT_EQ(seen.back(), "free");
}
