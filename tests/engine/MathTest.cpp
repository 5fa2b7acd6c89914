/*
 * Checks the math types and the transform hierarchy against values worked out by hand. The Euler
 * tests settle the rotation convention first, and the matrix and hierarchy tests rely on it for
 * their expected numbers. The last test takes another route: it recomputes world poses and
 * activity from local values alone and compares them with what the transforms report after a
 * series of changes.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/core/Entity.h"
#include "engine/core/Transform.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Quaternion.h"

using namespace engine;

namespace {
// The tolerance is absolute and applies to each component separately, so a failure names the
// component that is off and prints both whole vectors.
void ExpectNear(Vector3 a, Vector3 b, float eps = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, eps) << a << " vs " << b;
    EXPECT_NEAR(a.y, b.y, eps) << a << " vs " << b;
    EXPECT_NEAR(a.z, b.z, eps) << a << " vs " << b;
}
}  // namespace

// Rotations by hand: positive y turns forward to the right, positive x tilts forward
// down, positive z turns right to up; and the angles apply z first, then x, then y.
TEST(EulerConvention, MatchesHandComputedRotations)
{
    // The mixed rows pin the order. For (90, 90, 0) on right, the x turn leaves (1, 0, 0) alone
    // and the y turn takes it to (0, 0, -1); with y first, the x turn would then lift it to (0, 1,
    // 0).
    struct Case {
        Vector3 euler, input, expected;
    } cases[] = {
        {{0, 90, 0}, Vector3::forward(), {1, 0, 0}}, {{90, 0, 0}, Vector3::forward(), {0, -1, 0}},
        {{0, 0, 90}, Vector3::right(), {0, 1, 0}},   {{90, 90, 0}, Vector3::right(), {0, 0, -1}},  // x before y
        {{90, 0, 90}, Vector3::up(), {-1, 0, 0}},                                                  // z before x
        {{0, 180, 0}, {1, 2, 3}, {-1, 2, -3}},
    };
    for (const auto& c : cases) ExpectNear(Quaternion::Euler(c.euler) * c.input, c.expected);
}

// Angles come back wrapped: -30 as 330, -20 as 340, 370 as 10. The comparison does not wrap, so
// 359.999 in place of 0 would fail.
TEST(EulerConvention, AnglesRoundTripIntoZeroTo360)
{
    struct Case {
        Vector3 in, out;
    } cases[] = {
        {{30, 45, 60}, {30, 45, 60}},
        {{-30, 0, 0}, {330, 0, 0}},
        {{10, -20, 370}, {10, 340, 10}},
        {{0, 0, 0}, {0, 0, 0}},
    };
    // The values are degrees, hence a wider tolerance than for positions.
    for (const auto& c : cases) ExpectNear(Quaternion::Euler(c.in).eulerAngles(), c.out, 1e-2f);
    // Straight down: the decomposition puts the turn in y and keeps the rotation.
    Quaternion q = Quaternion::Euler(90, 30, 20);
    // With x at 90, y and z turn about the same line, so the angles are not unique: (90, 30, 20)
    // is the same rotation as (90, 10, 0). Hence the rotations are compared, not the angles.
    EXPECT_TRUE(Quaternion::Euler(q.eulerAngles()) == q);
}

TEST(Matrix, TrsIsColumnMajorAndScalesRotatesThenTranslates)
{
    Matrix4x4 m = Matrix4x4::TRS({1, 2, 3}, Quaternion::Euler(0, 90, 0), {2, 2, 2});
    // Step by step: scaling gives (2, 0, 0), the 90 degree y turn gives (0, 0, -2), and adding (1,
    // 2, 3) gives (1, 2, 1).
    ExpectNear(m.MultiplyPoint3x4({1, 0, 0}), {1, 2, 1});
    // Column-major storage puts the translation in the fourth column, elements 12 to 14.
    EXPECT_FLOAT_EQ(m.m[12], 1);
    EXPECT_FLOAT_EQ(m.m[13], 2);
    EXPECT_FLOAT_EQ(m.m[14], 3);
    EXPECT_TRUE(m * m.inverse() == Matrix4x4::identity());
    // A zero scale has no inverse; the result is the zero matrix, not infinities or NaN.
    EXPECT_TRUE(Matrix4x4::Scale({0, 1, 1}).inverse() == Matrix4x4::zero());
}

TEST(Matrix, PerspectiveMapsNearAndFarToClipDepth)
{
    Matrix4x4 p = Matrix4x4::Perspective(90, 1, 1, 100);
    // The view looks along negative z, so the near plane lies at z = -1 and maps to -1, and the
    // far plane at z = -100 maps to 1. MultiplyPoint includes the division by w, which
    // MultiplyPoint3x4 leaves out.
    EXPECT_NEAR(p.MultiplyPoint({0, 0, -1}).z, -1, 1e-5);
    EXPECT_NEAR(p.MultiplyPoint({0, 0, -100}).z, 1, 1e-4);
    EXPECT_NEAR(p.MultiplyPoint({1, 0, -1}).x, 1, 1e-5);  // 90 degrees: the edge at x = -z
}

TEST(TransformHierarchy, WorldAndLocalPoses)
{
    auto parent = Entity::Create("parent");
    auto child = Entity::Create("child");
    parent->transform()->SetPosition({10, 0, 0});
    parent->transform()->SetRotation(Quaternion::Euler(0, 90, 0));
    parent->transform()->SetLocalScale({2, 2, 2});
    // False keeps the local values, so the child takes on the parent's position, turn and scale.
    child->transform()->SetParent(parent->transform(), false);
    child->transform()->SetLocalPosition({0, 0, 1});

    // The local (0, 0, 1) is scaled to (0, 0, 2), turned to (2, 0, 0) and moved by 10 to (12, 0,
    // 0).
    ExpectNear(child->transform()->position(), {12, 0, 0});
    ExpectNear(child->transform()->forward(), {1, 0, 0});
    ExpectNear(parent->transform()->InverseTransformPoint({12, 0, 0}), {0, 0, 1});
    ExpectNear(child->transform()->worldScale(), {2, 2, 2});
    EXPECT_TRUE(child->transform()->worldToLocalMatrix() * child->transform()->localToWorldMatrix() ==
                Matrix4x4::identity());

    // Re-parenting keeps the world pose unless told otherwise.
    child->transform()->SetParent(nullptr, true);
    ExpectNear(child->transform()->position(), {12, 0, 0});
    // To keep its world size without the parent, the child's own scale has to absorb the parent's
    // factor of 2.
    ExpectNear(child->transform()->localScale(), {2, 2, 2});
    child->transform()->SetParent(parent->transform(), true);
    ExpectNear(child->transform()->localPosition(), {0, 0, 1});
}

TEST(TransformHierarchy, LookAtFindAndCycles)
{
    auto a = Entity::Create("a");
    auto b = Entity::Create("b");
    auto c = Entity::Create("c");
    b->transform()->SetParent(a->transform());
    c->transform()->SetParent(b->transform());

    a->transform()->LookAt(Vector3{5, 0, 0});
    ExpectNear(a->transform()->forward(), {1, 0, 0});
    EXPECT_NEAR(a->transform()->eulerAngles().y, 90, 1e-3);

    EXPECT_EQ(a->transform()->Find("b/c").get(), c->transform().get());
    EXPECT_EQ(a->transform()->Find("c"), nullptr);  // only direct children by name
    EXPECT_TRUE(c->transform()->IsChildOf(a->transform()));
    EXPECT_EQ(c->transform()->root().get(), a->transform().get());

    // A transform cannot become a child of its own descendant.
    a->transform()->SetParent(c->transform());
    // The request is ignored and the old parent, here none, stays. Accepting it would close a loop
    // and walks up the parents would not end.
    EXPECT_EQ(a->transform()->parent(), nullptr);
}

namespace {
// The world pose of a transform composed from the local values alone.
Matrix4x4 ComposedWorld(const Ref<Transform>& t)
{
    Matrix4x4 m = Matrix4x4::TRS(t->localPosition(), t->localRotation(), t->localScale());
    return t->parent() ? ComposedWorld(t->parent()) * m : m;
}

// Composed from quaternions rather than taken from the matrix, because the matrix also holds
// scale. Normalizing at each level keeps rounding errors from building up.
Quaternion ComposedRotation(const Ref<Transform>& t)
{
    return t->parent() ? (ComposedRotation(t->parent()) * t->localRotation()).normalized() : t->localRotation();
}

// The activity in the tree found by walking the parents.
bool WalkedActivity(const Ref<Entity>& e)
{
    // One inactive object on the way up makes the whole answer false; a null entity counts as
    // inactive.
    if (!e || !e->active()) return false;
    auto p = e->transform()->parent();
    return !p || WalkedActivity(p->entity());
}
}  // namespace

// The world values are kept between questions: each change above a grandchild whose pose
// was just read must reach it.
TEST(TransformHierarchy, KeptWorldPosesAndActivityFollowEveryChangeAbove)
{
    auto a = Entity::Create("a");
    auto b = Entity::Create("b");
    auto c = Entity::Create("c");
    auto other = Entity::Create("other");
    b->transform()->SetParent(a->transform(), false);
    c->transform()->SetParent(b->transform(), false);
    b->transform()->SetLocalPosition({0, 0, 2});
    c->transform()->SetLocalPosition({1, 0, 0});
    other->transform()->SetPosition({-5, 3, 0});
    other->SetActive(false);

    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    // The changes build on one another, so their order matters. When the middle moves back under
    // the first root, that root is still inactive from an earlier step: the grandchild goes
    // inactive again until the next entry activates the root.
    const Change changes[] = {
        {"move the root",
         [&] {
             a->transform()->SetPosition({4, 0, 0});
         }},
        {"turn the root",
         [&] {
             a->transform()->Rotate({0, 90, 0});
         }},
        {"scale the middle",
         [&] {
             b->transform()->SetLocalScale({2, 1, 3});
         }},
        {"turn the middle in world space", [&] { b->transform()->SetRotation(Quaternion::Euler(0, 0, 45)); }},
        {"deactivate the root", [&] { a->SetActive(false); }},
        {"move the middle under an inactive root, keeping its pose",
         [&] { b->transform()->SetParent(other->transform()); }},
        {"move the inactive root",
         [&] {
             other->transform()->Translate({0, 1, 0});
         }},
        {"activate the new root", [&] { other->SetActive(true); }},
        {"move the middle back, keeping its local values", [&] { b->transform()->SetParent(a->transform(), false); }},
        {"activate the first root", [&] { a->SetActive(true); }},
        {"detach the middle", [&] { a->transform()->DetachChildren(); }},
        {"deactivate the grandchild itself", [&] { c->SetActive(false); }},
    };
    for (auto& change : changes) {
        // Adds the name of the change to any failure inside the loop, which otherwise would not
        // show which step broke.
        SCOPED_TRACE(change.what);
        // Read first, so that what the change must reach is kept.
        (void)c->transform()->position();
        (void)c->activeInTree();
        change.apply();
        EXPECT_TRUE(c->transform()->localToWorldMatrix() == ComposedWorld(c->transform()));
        // The composed matrix applied to the origin yields its translation, the expected world
        // position.
        ExpectNear(c->transform()->position(), ComposedWorld(c->transform()).MultiplyPoint3x4({}));
        EXPECT_TRUE(c->transform()->rotation() == ComposedRotation(c->transform()));
        EXPECT_EQ(c->activeInTree(), WalkedActivity(c));
        // The last change switches off the grandchild alone, so here the middle must still be
        // active while the line above expects false.
        EXPECT_EQ(b->activeInTree(), WalkedActivity(b));
    }
}
