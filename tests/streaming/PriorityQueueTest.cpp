#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/core/Errors.h"
#include "streaming/PriorityQueue.h"
#include "streaming/SceneObjectLoadController.h"

TEST(PriorityQueue, HeapLayoutWithTheRootsSingleChild)
{
    PriorityQueue<int> q;
    EXPECT_EQ(q.heap().size(), 16u);
    for (int v : {1, 2, 3}) q.Push(v);
    // 2 rises over 1; 3 sits at index 2, whose parent is 1, and rises to the root.
    EXPECT_EQ(std::vector<int>(q.heap().begin(), q.heap().begin() + 3), (std::vector<int>{3, 2, 1}));
    q.Push(4);  // index 3, parent 1, then 0
    EXPECT_EQ(std::vector<int>(q.heap().begin(), q.heap().begin() + 4), (std::vector<int>{4, 3, 1, 2}));

    EXPECT_EQ(q.Pop(), 4);
    // The last element moves to the root and sinks through index 1; the vacated slot
    // keeps its old value.
    EXPECT_EQ(std::vector<int>(q.heap().begin(), q.heap().begin() + 4), (std::vector<int>{3, 2, 1, 2}));
    EXPECT_EQ(q.Count(), 3);
    EXPECT_EQ(q.Top(), 3);
    EXPECT_EQ(q.Count(), 3);
}

TEST(PriorityQueue, PopsInDescendingOrderAndGrowsByDoubling)
{
    std::mt19937 rng(5);
    PriorityQueue<int> q(2);
    std::vector<int> values;
    for (int i = 0; i < 300; ++i) {
        values.push_back(static_cast<int>(rng() % 50));
        q.Push(values.back());
        if (i == 2) {
            EXPECT_EQ(q.heap().size(), 4u);  // 2 slots, grown to 2 * Count
        }
    }
    std::sort(values.rbegin(), values.rend());
    std::vector<int> popped;
    while (q.Count() > 0) popped.push_back(q.Pop());
    EXPECT_EQ(popped, values);

    // Interleaved pushes and pops against a sorted reference.
    std::vector<int> ref;
    for (int i = 0; i < 2000; ++i) {
        if (rng() % 3 && !ref.empty()) {
            auto top = std::max_element(ref.begin(), ref.end());
            EXPECT_EQ(q.Pop(), *top);
            ref.erase(top);
        } else {
            int v = static_cast<int>(rng() % 1000);
            q.Push(v);
            ref.push_back(v);
        }
        ASSERT_EQ(q.Count(), static_cast<int>(ref.size()));
    }
}

TEST(PriorityQueue, EmptyQueueAndZeroCapacity)
{
    PriorityQueue<int> q;
    try {
        q.Top();
        FAIL() << "no error";
    } catch (const engine::InvalidOperationException& e) {
        EXPECT_STREQ(e.what(), "优先队列为空");
    }
    EXPECT_THROW(q.Pop(), engine::InvalidOperationException);

    // Twice zero is zero: a queue made without room still takes elements.
    PriorityQueue<int> none(0);
    EXPECT_TRUE(none.heap().empty());
    for (int i = 0; i < 5; ++i) none.Push(i);
    EXPECT_EQ(none.Pop(), 4);
    EXPECT_EQ(none.Count(), 4);
}

TEST(PriorityQueue, WeightComparerPutsTheHeaviestObjectOnTop)
{
    SceneObject a(nullptr), b(nullptr), c(nullptr), d(nullptr);
    a.SetWeight(2);
    b.SetWeight(5);
    c.SetWeight(5);
    d.SetWeight(0);
    SceneObjectLoadController::SceneObjectWeightComparer cmp;
    EXPECT_EQ(cmp.Compare(&b, &a), 1);
    EXPECT_EQ(cmp.Compare(&b, &c), 0);
    EXPECT_EQ(cmp.Compare(&d, &a), -1);

    PriorityQueue<SceneObject*> q(std::make_shared<SceneObjectLoadController::SceneObjectWeightComparer>());
    for (auto* e : {&a, &b, &c, &d}) q.Push(e);
    SceneObject* first = q.Pop();
    SceneObject* second = q.Pop();
    EXPECT_TRUE((first == &b && second == &c) || (first == &c && second == &b));
    EXPECT_EQ(q.Pop(), &a);
    EXPECT_EQ(q.Pop(), &d);

    // A weight that ranks below itself (NaN) does not hang the queue.
    SceneObject n1(nullptr), n2(nullptr);
    n1.SetWeight(std::nanf(""));
    n2.SetWeight(std::nanf(""));
    q.Push(&n1);
    q.Push(&n2);
    q.Push(&a);
    int popped = 0;
    while (q.Count() > 0) {
        q.Pop();
        ++popped;
    }
    EXPECT_EQ(popped, 3);
}
