#include <gtest/gtest.h>

#include "Support.h"
#include "engine/core/Errors.h"
#include "streaming/LinkedList.h"
#include "streaming/SceneObject.h"

using engine::Bounds;
using streamingtest::TestObject;

namespace {
// An element type of another list kind, to put a foreign node into a map.
class OtherElement : public SceneObject {
public:
    using SceneObject::SceneObject;
};
}  // namespace

TEST(SceneObject, WrapsItsTargetAndResetsTheWeightOnHide)
{
    auto target = std::make_shared<TestObject>("a", Bounds({1, 2, 3}, {2, 2, 2}), false);
    SceneObject so(target);
    EXPECT_EQ(so.Flag, CreateFlag::None);
    EXPECT_EQ(so.ProcessFlag, CreatingProcessFlag::None);
    EXPECT_EQ(so.Weight(), 0);
    EXPECT_EQ(so.TargetObj(), target);

    target->box = Bounds({5, 5, 5}, {1, 1, 1});
    EXPECT_TRUE(so.Bounds() == target->box);  // read through every time

    auto parent = engine::Entity::Create("Parent")->transform();
    EXPECT_FALSE(so.OnShow(parent));  // the target's answer
    EXPECT_TRUE(target->lastParent == parent);

    so.SetWeight(7);
    so.OnHide();
    EXPECT_EQ(so.Weight(), 0);
    EXPECT_EQ(target->hides, 1);

    // Also when the target does nothing at all.
    SceneObject empty(nullptr);
    empty.SetWeight(3);
    empty.OnHide();
    EXPECT_EQ(empty.Weight(), 0);
    EXPECT_FALSE(empty.OnShow(parent));
}

TEST(SceneObject, NodeMapIsMadeOnFirstStoreAndChecksTheNodeType)
{
    SceneObject so(std::make_shared<TestObject>("a", Bounds()));
    EXPECT_EQ(so.GetLinkedListNode<SceneObject>(0), nullptr);
    EXPECT_EQ(so.GetNodes(), nullptr);  // asking does not make the map

    streaming::LinkedList<SceneObject> list;
    auto first = list.AddFirst(&so);
    so.SetLinkedListNode(4, first);
    ASSERT_NE(so.GetNodes(), nullptr);
    EXPECT_EQ(so.GetLinkedListNode<SceneObject>(4), first.get());
    EXPECT_EQ(so.GetLinkedListNode<SceneObject>(5), nullptr);

    auto second = list.AddFirst(&so);
    so.SetLinkedListNode(4, second);  // replaces
    EXPECT_EQ(so.GetNodes()->size(), 1u);
    EXPECT_EQ(so.GetLinkedListNode<SceneObject>(4), second.get());
    // The replaced node is still in the list, so the map no longer names every list.
    EXPECT_TRUE(so.GetNodes()->HasUntracked());

    streaming::LinkedList<OtherElement> otherList;
    OtherElement other(nullptr);
    so.SetLinkedListNode(9, otherList.AddFirst(&other));
    EXPECT_THROW(so.GetLinkedListNode<SceneObject>(9), engine::InvalidCastException);
}

TEST(SceneObject, ListNodesOutliveTheirListAndElementsUnlinkThemselves)
{
    auto a = std::make_unique<SceneObject>(nullptr);
    SceneObject b(nullptr);
    streaming::NodePtr<streaming::LinkedListNode<SceneObject>> kept;
    {
        streaming::LinkedList<SceneObject> list;
        a->SetLinkedListNode(0, list.AddFirst(a.get()));
        kept = list.AddFirst(&b);
        b.SetLinkedListNode(0, kept);
        EXPECT_EQ(list.Count(), 2);
        a.reset();  // unlinks its node
        EXPECT_EQ(list.Count(), 1);
        EXPECT_EQ(list.First()->Value(), &b);
        EXPECT_EQ(kept->List(), &list);
    }
    // The list is gone; the node the element keeps belongs to no list.
    EXPECT_EQ(kept->List(), nullptr);
    EXPECT_EQ(b.GetLinkedListNode<SceneObject>(0), kept.get());
}

TEST(LinkedList, EnumerationFailsWhenTheCallbackChangesTheList)
{
    SceneObject a(nullptr), b(nullptr), c(nullptr);
    streaming::LinkedList<SceneObject> list;
    list.AddFirst(&a);
    auto nb = list.AddFirst(&b);
    list.AddFirst(&c);
    std::vector<SceneObject*> seen;
    list.ForEach([&](SceneObject* e) { seen.push_back(e); });
    EXPECT_EQ(seen, (std::vector<SceneObject*>{&c, &b, &a}));  // newest first

    EXPECT_THROW(list.ForEach([&](SceneObject* e) {
        if (e == &b) list.Remove(nb.get());
    }),
                 engine::InvalidOperationException);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_FALSE(list.Contains(&b));
}
