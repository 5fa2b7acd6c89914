// Template pools driven from a script: copies wait inactive under "ObjectPool", are handed
// out active until the pool runs dry (with both warnings) and come back when released.
#include "BehaviourFixture.h"
#include "shell/services/ObjectPoolManager.h"

using namespace behaviourtest;
using engine::Entity;
using engine::Ref;
using LuaFramework::ObjectPoolManager;

namespace {

// The manager's object is moved and scaled so that the pool root's local values mean something. A
// root created at the origin and attached with its world placement kept would end up at local x =
// -2.5 with scale 0.5, not at zero and one.
struct PoolTest : BehaviourTest {
    Ref<ObjectPoolManager> pools;
    Ref<Entity> coin;

    void SetUp() override
    {
        BehaviourTest::SetUp();
        auto host = Entity::Create("Pools");
        host->transform()->SetPosition({5, 0, 0});
        host->transform()->SetLocalScale({2, 2, 2});
        pools = host->AddComponent<ObjectPoolManager>();
        coin = Entity::Create("Coin");
        // The child lets a test see that a copy takes in the whole hierarchy and not just the top
        // object.
        Entity::Create("Shine")->transform()->SetParent(coin->transform(), false);
        lua().SetGlobal("pools", pools);
        lua().SetGlobal("Coin", coin);
    }
};

}  // namespace

TEST_F(PoolTest, APoolHandsOutItsCopiesRunsDryAndTakesThemBack)
{
    // The pool is made with 2 copies, so the third Get returns nil. The following 5 does not let
    // it grow.
    Run(R"(
        pool = pools:CreatePool("coins", 2, 5, Coin)
        same = pools:GetPool("coins") == pool and pools:GetPool("gems") == nil
        first = pools:Get("coins")
        second = pools:Get("coins")
        third = pools:Get("coins")
    )");
    EXPECT_TRUE(lua().GetGlobal<bool>("same"));
    auto first = lua().GetGlobal<Ref<Entity>>("first");
    auto second = lua().GetGlobal<Ref<Entity>>("second");
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first == second);
    EXPECT_TRUE(first->active() && second->active());
    EXPECT_EQ(first->transform()->childCount(), 1);  // a copy of the whole template
    EXPECT_FALSE(lua().GetGlobal<Ref<Entity>>("third"));
    EXPECT_TRUE(log->Contains("No object available & cannot grow pool: coins"));
    EXPECT_TRUE(log->Contains("No object available in pool. Consider setting fixedSize to false.: coins"));

    // Pooled copies wait inactive under the pool root, a child of the manager's object.
    auto root = pools->PoolRootObject();
    EXPECT_EQ(root->entity()->name(), "ObjectPool");
    EXPECT_TRUE(root->parent() == pools->transform());
    EXPECT_EQ(root->localPosition(), engine::Vector3::zero());
    EXPECT_EQ(root->localScale(), engine::Vector3::one());
    // Releasing switches the copy off and puts it back under the pool root. Since "second" is
    // still out, the next Get can only return this same object.
    Run("pools:Release('coins', first)");
    EXPECT_FALSE(first->active());
    EXPECT_TRUE(first->transform()->parent() == root);

    Run("again = pools:Get('coins')");
    auto again = lua().GetGlobal<Ref<Entity>>("again");
    EXPECT_TRUE(again == first);
    EXPECT_TRUE(again->active());
}

TEST_F(PoolTest, WrongNamesAreReportedAndCopiesAreNotHandedOutTwice)
{
    // With a single copy, a double release that stored it twice would hand the same coin to both
    // "a" and "b". Only "a" may get it.
    Run(R"(
        pools:CreatePool("coins", 1, 1, Coin)
        one = pools:Get("coins")
        pools:Release("coins", one)
        pools:Release("coins", one)   -- handed back twice
        a = pools:Get("coins")
        b = pools:Get("coins")
        missing = pools:Get("gems")
        pools:Release("gems", one)
    )");
    EXPECT_TRUE(lua().GetGlobal<Ref<Entity>>("a"));
    EXPECT_FALSE(lua().GetGlobal<Ref<Entity>>("b"));
    EXPECT_FALSE(lua().GetGlobal<Ref<Entity>>("missing"));
    EXPECT_TRUE(log->Contains("Invalid pool name specified: gems"));
    EXPECT_TRUE(log->Contains("No pool available with name: gems"));

    auto stray = Entity::Create("Stray");
    // The name does not match the pool, so the object is refused and left as it was: active and
    // without a parent.
    pools->GetPool("coins")->ReturnObjectToPool("gems", stray);
    EXPECT_TRUE(log->Contains("Trying to add object to incorrect pool coins "));
    EXPECT_TRUE(stray->active());
    EXPECT_FALSE(stray->transform()->parent());
}

TEST_F(PoolTest, PlainObjectPoolsByType)
{
    int gets = 0;
    // This kind of pool is found by its item type and starts empty, so the item must be released
    // into it first. The callback counts uses of Get: one Release and one Get give 1. The second
    // callback may be null.
    pools->CreatePool<std::shared_ptr<int>>([&](const std::shared_ptr<int>&) { ++gets; }, nullptr);
    auto item = std::make_shared<int>(7);
    pools->Release(item);
    EXPECT_EQ(pools->Get<std::shared_ptr<int>>(), item);
    EXPECT_EQ(gets, 1);
    EXPECT_EQ(pools->Get<std::shared_ptr<double>>(), nullptr);  // no pool of that type
}
