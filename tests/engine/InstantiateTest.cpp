/*
 * Exercises the type registry and entity cloning together, since a clone gets its component fields
 * through what the registry knows. RegisterTypes fills the shared registry and must run before a
 * lookup or a clone; both tests call it, so registering the same types twice in one process has to
 * work. The first test creates components by name and edits them through field descriptors. The
 * second builds a small tree with references into and out of it, clones it, and checks where every
 * kind of reference ends up.
 */
#include <gtest/gtest.h>

#include "Support.h"
#include "engine/core/Entity.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/TypeRegistry.h"

using namespace engine;

namespace {

// The values leave a gap, so setting the number 2 shows conversion by value: as a position, 2
// would name no enumerator.
enum class Mode { Idle = 0, Fast = 2 };

struct Spinner : Behaviour {
    float speed = 1;
    Vector3 axis = Vector3::up();
    Mode mode = Mode::Idle;
    std::string label;
    Ref<Transform> pivot;  // inside the hierarchy: follows the copy
    Ref<Entity> target;    // outside: kept
    Ref<Spinner> partner;  // a component of the hierarchy
    // Not registered, so a clone cannot inherit it; it turns true there only if the clone's own
    // Awake already saw a partner. On the source object Awake runs inside AddComponent, before
    // partner is assigned.
    bool partnerSeenInAwake = false;
    void Awake() override { partnerSeenInAwake = static_cast<bool>(partner); }
};

// Left out of RegisterTypes, so a clone drops it with a warning.
struct Unregistered : Behaviour {};

// State behind accessors, as physics components keep it.
struct Damped : Behaviour {
    float damping() const { return damping_; }
    void SetDamping(float d) { damping_ = d < 0 ? 0 : d; }

private:
    float damping_ = 0.5f;
};

void RegisterTypes()
{
    TypeRegistry::Instance()
        .Register<Spinner>("Spinner")
        .Field("speed", &Spinner::speed)
        .Field("axis", &Spinner::axis)
        .Field("mode", &Spinner::mode)
        .Field("label", &Spinner::label)
        .Field("pivot", &Spinner::pivot)
        .Field("target", &Spinner::target)
        .Field("partner", &Spinner::partner);
    // The member is private, so the registry gets a getter and setter pair instead of a member
    // pointer; writes by name then obey the setter's rule.
    TypeRegistry::Instance().Register<Damped>("Damped").Property("damping", &Damped::damping, &Damped::SetDamping);
}

}  // namespace

TEST(TypeRegistry, CreatesByNameAndSetsFieldsByName)
{
    RegisterTypes();
    auto& r = TypeRegistry::Instance();
    auto c = r.Create("Spinner");
    ASSERT_TRUE(c);
    auto* type = r.Find("Spinner");
    ASSERT_NE(type, nullptr);
    type->FindField("speed")->set(*c, 2.5);  // numbers convert among themselves
    type->FindField("mode")->set(*c, 2);
    EXPECT_FLOAT_EQ(std::static_pointer_cast<Spinner>(c)->speed, 2.5f);
    EXPECT_EQ(std::static_pointer_cast<Spinner>(c)->mode, Mode::Fast);
    EXPECT_THROW(type->FindField("axis")->set(*c, std::string("up")), ArgumentException);
    auto other = Entity::Create("not a spinner");
    // The value arrives as a general Ref<Object>, so the mismatch can be found only from the
    // object's runtime type: an Entity is not a Spinner.
    EXPECT_THROW(type->FindField("partner")->set(*c, Ref<Object>(other)), ArgumentException);
    EXPECT_EQ(r.Create("Nope"), nullptr);

    auto d = r.Create("Damped");
    auto* damping = r.Find("Damped")->FindField("damping");
    damping->set(*d, -3);  // through the setter, which clamps
    // std::get throws unless the variant holds exactly a float, so this also fixes the type the
    // getter reports, although an int was passed in.
    EXPECT_EQ(std::get<float>(damping->get(*d)), 0.0f);
    damping->set(*d, 0.25);
    auto go = Entity::Create("d");
    // The registry made this component without an entity; Attach gives it one. The clone must then
    // read 0.25, not the default 0.5.
    go->Attach(d);
    EXPECT_FLOAT_EQ(Entity::Instantiate(go)->GetComponent<Damped>()->damping(), 0.25f);
}

TEST(Instantiate, CopiesTheHierarchyWithFieldsAndRemappedReferences)
{
    RegisterTypes();
    auto outside = Entity::Create("outside");
    auto root = Entity::Create("truck");
    root->SetTag("Player");
    root->SetLayer(3);
    root->transform()->SetPosition({1, 2, 3});
    auto wheel = Entity::Create("wheel");
    wheel->transform()->SetParent(root->transform());
    // Set after parenting, so it counts from the truck: z is 3 + 1 = 4 in the world, as checked on
    // the clone.
    wheel->transform()->SetLocalPosition({0, 0, 1});
    auto hidden = Entity::Create("hidden");
    hidden->transform()->SetParent(root->transform());
    hidden->SetActive(false);
    auto a = root->AddComponent<Spinner>();
    auto b = wheel->AddComponent<Spinner>();
    a->speed = 9;
    a->axis = {1, 0, 0};
    a->label = "front";
    a->pivot = wheel->transform();
    a->target = outside;
    a->partner = b;
    b->SetEnabled(false);
    root->AddComponent<Unregistered>();
    // Capture starts after the setup, so the single warning counted below comes from the cloning.
    auto log = Log::Capture();

    auto copy = Entity::Instantiate(root);
    EXPECT_EQ(copy->name(), "truck(Clone)");
    EXPECT_EQ(copy->tag(), "Player");
    EXPECT_EQ(copy->layer(), 3);
    EXPECT_EQ(copy->transform()->position(), (Vector3{1, 2, 3}));
    auto copyWheel = copy->transform()->Find("wheel");
    ASSERT_TRUE(static_cast<bool>(copyWheel));
    EXPECT_EQ(copyWheel->position(), (Vector3{1, 2, 4}));
    // Reads the object's own flag, which the clone must carry over; Find on a transform also
    // reaches inactive children.
    EXPECT_FALSE(copy->transform()->Find("hidden")->entity()->active());

    auto ca = copy->GetComponent<Spinner>();
    ASSERT_TRUE(static_cast<bool>(ca));
    EXPECT_FLOAT_EQ(ca->speed, 9);
    EXPECT_EQ(ca->axis, (Vector3{1, 0, 0}));
    EXPECT_EQ(ca->label, "front");
    EXPECT_EQ(ca->pivot, copyWheel);  // into the copy
    EXPECT_EQ(ca->target, outside);   // outside stays
    EXPECT_EQ(ca->partner, copyWheel->entity()->GetComponent<Spinner>());
    EXPECT_TRUE(ca->partnerSeenInAwake);  // hooks ran after the fields were set
    EXPECT_FALSE(ca->partner->enabled());
    EXPECT_EQ(copy->GetComponent<Unregistered>(), nullptr);
    EXPECT_EQ(log->Texts(LogLevel::Warning).size(), 1u);

    // The original is untouched.
    EXPECT_EQ(a->pivot, wheel->transform());
    EXPECT_THROW(Entity::Instantiate(nullptr), ArgumentException);
}
