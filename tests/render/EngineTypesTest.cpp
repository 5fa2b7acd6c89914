// The engine's components in the type registry: copies carry their settings, and
// templates can set them by name.
#include <gtest/gtest.h>

#include "RenderSupport.h"
#include "engine/EngineTypes.h"
#include "engine/core/Errors.h"
#include "engine/core/TypeRegistry.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/WheelCollider.h"

using namespace engine;
using namespace rendertest;

TEST(EngineTypes, InstantiateCopiesPhysicsRenderingAndCameraSettings)
{
    // The types have to be registered before Instantiate, which copies the settings the registry
    // knows.
    RegisterEngineTypes();
    RegisterEngineTypes();  // twice is harmless
    auto root = Entity::Create("truck");
    auto body = root->AddComponent<PhysicsBody>();
    body->SetMass(1500);
    body->SetDrag(0.1f);
    body->SetAngularDrag(0.3f);
    body->SetUseGravity(false);
    body->SetIsKinematic(true);
    body->SetMaxAngularVelocity(3);
    auto box = root->AddComponent<BoxCollider>();
    box->SetCenter({0, 0.6f, 0});
    box->SetSize({2, 1, 5});
    box->SetIsTrigger(true);
    box->SetFriction(0.9f);
    box->SetBounciness(0.2f);
    auto wheelObject = Entity::Create("wheel");
    // With false the child keeps its local pose as it is, instead of being adjusted to hold its
    // world position.
    wheelObject->transform()->SetParent(root->transform(), false);
    // The wheel sits on a child, so the copy has to carry the hierarchy as well; it is looked up
    // with GetComponentInChildren below.
    auto wheel = wheelObject->AddComponent<WheelCollider>();
    wheel->radius = 0.45f;
    wheel->suspensionDistance = 0.25f;
    wheel->center = {0, 0.1f, 0};
    wheel->mass = 60;
    wheel->wheelDampingRate = 0.4f;
    wheel->forceAppPointDistance = 0.2f;
    // In order: spring, damper and target position.
    wheel->suspensionSpring = {30000, 2500, 0.3f};
    wheel->forwardFriction = {0.3f, 1.2f, 0.9f, 0.6f, 1.5f};
    wheel->sidewaysFriction = {0.25f, 1.1f, 0.6f, 0.7f, 0.8f};
    wheel->motorTorque = 400;  // driving state, not a setting
    auto sphere = wheelObject->AddComponent<SphereCollider>();
    sphere->SetRadius(0.7f);
    auto capsule = wheelObject->AddComponent<CapsuleCollider>();
    capsule->SetHeight(3);
    capsule->SetDirection(2);
    auto renderer = root->AddComponent<MeshRenderer>();
    renderer->meshName = "Truck";
    renderer->materialName = "Paint";
    renderer->SetLocalBounds(Bounds({0, 1, 0}, {2, 2, 6}));
    auto cam = Entity::Create("cam");
    cam->transform()->SetParent(root->transform(), false);
    auto camera = cam->AddComponent<Camera>();
    camera->SetFieldOfView(45);
    camera->SetFarClipPlane(300);
    camera->SetDepth(2);
    camera->SetCullingMask(0xff);
    camera->SetUseOcclusionCulling(false);

    // The source stays alive, so the friction curves can be compared with it further down.
    auto copy = Entity::Instantiate(root);
    auto b = copy->GetComponent<PhysicsBody>();
    // An assertion and not an expectation, because the lines after it dereference the component.
    ASSERT_TRUE(b);
    EXPECT_EQ(b->mass(), 1500);
    EXPECT_EQ(b->drag(), 0.1f);
    EXPECT_EQ(b->angularDrag(), 0.3f);
    EXPECT_FALSE(b->useGravity());
    EXPECT_TRUE(b->isKinematic());
    EXPECT_EQ(b->maxAngularVelocity(), 3);
    auto bx = copy->GetComponent<BoxCollider>();
    ASSERT_TRUE(bx);
    EXPECT_EQ(bx->center(), Vector3(0, 0.6f, 0));
    EXPECT_EQ(bx->size(), Vector3(2, 1, 5));
    EXPECT_TRUE(bx->isTrigger());
    EXPECT_EQ(bx->friction(), 0.9f);
    EXPECT_EQ(bx->bounciness(), 0.2f);
    auto w = copy->GetComponentInChildren<WheelCollider>();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->radius, 0.45f);
    EXPECT_EQ(w->suspensionDistance, 0.25f);
    EXPECT_EQ(w->center, Vector3(0, 0.1f, 0));
    EXPECT_EQ(w->mass, 60);
    EXPECT_EQ(w->wheelDampingRate, 0.4f);
    EXPECT_EQ(w->forceAppPointDistance, 0.2f);
    EXPECT_EQ(w->suspensionSpring.spring, 30000);
    EXPECT_EQ(w->suspensionSpring.damper, 2500);
    EXPECT_EQ(w->suspensionSpring.targetPosition, 0.3f);
    // Pairs each curve of the copy with its source, so that one loop compares all five members of
    // both.
    const FrictionCurve* curves[][2] = {{&w->forwardFriction, &wheel->forwardFriction},
                                        {&w->sidewaysFriction, &wheel->sidewaysFriction}};
    for (auto& [got, want] : curves) {
        EXPECT_EQ(got->extremumSlip, want->extremumSlip);
        EXPECT_EQ(got->extremumValue, want->extremumValue);
        EXPECT_EQ(got->asymptoteSlip, want->asymptoteSlip);
        EXPECT_EQ(got->asymptoteValue, want->asymptoteValue);
        EXPECT_EQ(got->stiffness, want->stiffness);
    }
    // The source was set to 400. Torque is not among the registered fields, so the copy starts
    // from the default.
    EXPECT_EQ(w->motorTorque, 0);
    EXPECT_EQ(copy->GetComponentInChildren<SphereCollider>()->radius(), 0.7f);
    EXPECT_EQ(copy->GetComponentInChildren<CapsuleCollider>()->height(), 3);
    EXPECT_EQ(copy->GetComponentInChildren<CapsuleCollider>()->direction(), 2);
    auto r = copy->GetComponent<MeshRenderer>();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->meshName, "Truck");
    EXPECT_EQ(r->materialName, "Paint");
    EXPECT_EQ(r->localBounds(), Bounds({0, 1, 0}, {2, 2, 6}));
    auto c = copy->GetComponentInChildren<Camera>();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->fieldOfView(), 45);
    EXPECT_EQ(c->farClipPlane(), 300);
    EXPECT_EQ(c->depth(), 2);
    EXPECT_EQ(c->cullingMask(), 0xff);
    EXPECT_FALSE(c->useOcclusionCulling());
}

// The triangles are tested through physics and not by reading them back: a ball dropped on the
// copy has to come to rest on it.
TEST(EngineTypes, ACopiedMeshColliderKeepsItsTriangles)
{
    RegisterEngineTypes();
    auto ground = Entity::Create("ground");
    auto mesh = ground->AddComponent<MeshCollider>();
    // Four corners of a 10 by 10 square at height 0, split into two triangles that share the
    // diagonal from corner 0 to corner 2.
    mesh->SetMesh({{-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}, {5, 0, -5}}, {0, 1, 2, 0, 2, 3});
    auto copy = Entity::Instantiate(ground);
    // At x = 100 the copy is far outside the source, which reaches from -5 to 5. With the source
    // destroyed as well, nothing but the copy's own triangles can hold the ball.
    copy->transform()->SetPosition({100, 0, 0});
    Object::Destroy(ground);

    auto ball = Entity::Create("ball");
    ball->transform()->SetPosition({100, 2, 0});
    ball->AddComponent<SphereCollider>()->SetRadius(0.5f);
    ball->AddComponent<PhysicsBody>();
    // 100 steps of 0.02 make 2 simulated seconds, time for the ball to fall 1.5 units and settle.
    Frames(100, 0.02f);
    // At rest the centre is one radius, 0.5, above the surface. Had the triangles been lost, the
    // ball would be far below zero by now.
    EXPECT_NEAR(ball->transform()->position().y, 0.5f, 0.05f);  // resting on the copy
}

TEST(EngineTypes, FieldsAreSetByTheirStoredNames)
{
    RegisterEngineTypes();
    auto& registry = TypeRegistry::Instance();
    auto go = Entity::Create("w");
    // Create makes the component from its type name with no entity; Attach then gives it one.
    auto made = registry.Create("WheelCollider");
    ASSERT_TRUE(made);
    go->Attach(made);
    auto* type = registry.Find("WheelCollider");
    ASSERT_TRUE(type);
    // The cast is valid because the component was created under this very name.
    auto& wheel = static_cast<WheelCollider&>(*made);
    // A dotted name reaches into a nested struct, so spring and friction settings can be set one
    // number at a time.
    type->FindField("suspensionSpring.damper")->set(wheel, 1234.0f);
    type->FindField("forwardFriction.stiffness")->set(wheel, 2);  // an int converts
    // A double is narrowed to float on the way in, which is why the checks compare with 0.33f.
    type->FindField("sidewaysFriction.extremumSlip")->set(wheel, 0.33);
    EXPECT_EQ(wheel.suspensionSpring.damper, 1234);
    EXPECT_EQ(wheel.forwardFriction.stiffness, 2);
    EXPECT_FLOAT_EQ(wheel.sidewaysFriction.extremumSlip, 0.33f);
    // Reading gives the value back as a float, whichever number type was used to set it; asking
    // the variant for another type would throw.
    EXPECT_EQ(std::get<float>(type->FindField("sidewaysFriction.extremumSlip")->get(wheel)), 0.33f);
    // Numbers convert to one another, but text for a number field is refused with an exception.
    EXPECT_THROW(type->FindField("suspensionSpring.spring")->set(wheel, std::string("stiff")), ArgumentException);
    // An unregistered name gives null and does not throw, so callers have to check the pointer
    // before using it.
    EXPECT_EQ(type->FindField("motorTorque"), nullptr);
    // The name is streamed into the failure message, since the loop would otherwise not tell which
    // type is missing.
    for (const char* name : {"PhysicsBody", "BoxCollider", "SphereCollider", "CapsuleCollider", "MeshCollider",
                             "WheelCollider", "Camera", "MeshRenderer"})
        EXPECT_TRUE(registry.Find(name)) << name;
}
