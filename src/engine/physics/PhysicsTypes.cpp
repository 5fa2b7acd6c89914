/*
 * Tells the type registry which settings of bodies and colliders can be read and written by name.
 * Settings of bodies and shaped colliders go through getters and setters, so a value set by name
 * takes the same path as one set from code. Wheel settings are plain data members, reached
 * directly or through a pair of member pointers. One template adds the three settings that the
 * shaped colliders share and hands back its builder for the type's own properties; the wheel
 * collider is registered without those three.
 */
#include "engine/physics/PhysicsTypes.h"

#include "engine/core/TypeRegistry.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/WheelCollider.h"

namespace engine {

namespace {

// The settings every collider shares (Collider itself is abstract).
template <class T>
TypeRegistry::Builder<T> ColliderType(const std::string& name)
{
    // The registration is made for the concrete type T, so the shared settings are entered again
    // for each collider type that uses this template.
    auto b = TypeRegistry::Instance().Register<T>(name);
    b.Property("isTrigger", &T::isTrigger, &T::SetIsTrigger)
        .Property("friction", &T::friction, &T::SetFriction)
        .Property("bounciness", &T::bounciness, &T::SetBounciness);
    // Handed back so that the caller can chain the type's own properties onto the same
    // registration.
    return b;
}

}  // namespace

void RegisterPhysicsTypes()
{
    // The centre of mass is left out: unless code sets it, it follows the colliders.
    TypeRegistry::Instance()
        .Register<PhysicsBody>("PhysicsBody")
        .Property("mass", &PhysicsBody::mass, &PhysicsBody::SetMass)
        .Property("drag", &PhysicsBody::drag, &PhysicsBody::SetDrag)
        .Property("angularDrag", &PhysicsBody::angularDrag, &PhysicsBody::SetAngularDrag)
        .Property("useGravity", &PhysicsBody::useGravity, &PhysicsBody::SetUseGravity)
        .Property("isKinematic", &PhysicsBody::isKinematic, &PhysicsBody::SetIsKinematic)
        .Property("maxAngularVelocity", &PhysicsBody::maxAngularVelocity, &PhysicsBody::SetMaxAngularVelocity);
    ColliderType<BoxCollider>("BoxCollider")
        .Property("center", &BoxCollider::center, &BoxCollider::SetCenter)
        .Property("size", &BoxCollider::size, &BoxCollider::SetSize);
    ColliderType<SphereCollider>("SphereCollider")
        .Property("center", &SphereCollider::center, &SphereCollider::SetCenter)
        .Property("radius", &SphereCollider::radius, &SphereCollider::SetRadius);
    ColliderType<CapsuleCollider>("CapsuleCollider")
        .Property("center", &CapsuleCollider::center, &CapsuleCollider::SetCenter)
        .Property("radius", &CapsuleCollider::radius, &CapsuleCollider::SetRadius)
        .Property("height", &CapsuleCollider::height, &CapsuleCollider::SetHeight)
        .Property("direction", &CapsuleCollider::direction, &CapsuleCollider::SetDirection);
    // SetMesh takes both lists at once, so each setter passes on the mesh's current other list.
    // Setting vertices and then triangles first calls SetMesh(v, old triangles), then SetMesh(v,
    // t).
    ColliderType<MeshCollider>("MeshCollider")
        .Property("convex", &MeshCollider::convex, &MeshCollider::SetConvex)
        // The shape is rebuilt from both lists before the next step, so either may come first.
        .Property("vertices", &MeshCollider::vertices,
                  [](MeshCollider& m, const std::vector<Vector3>& v) { m.SetMesh(v, m.triangles()); })
        .Property("triangles", &MeshCollider::triangles,
                  [](MeshCollider& m, const std::vector<int>& t) { m.SetMesh(m.vertices(), t); });

    // The suspension spring and the friction curves are stored member by member, as
    // "suspensionSpring.spring" and so on. Torques and the steering angle are driving
    // state, not settings.
    using W = WheelCollider;
    // Kept in a variable because the wheel's properties are added over several statements, partly
    // through the lambda below.
    auto wheel = TypeRegistry::Instance().Register<W>("WheelCollider");
    wheel.Field("radius", &W::radius)
        .Field("suspensionDistance", &W::suspensionDistance)
        .Field("center", &W::center)
        .Field("mass", &W::mass)
        .Field("wheelDampingRate", &W::wheelDampingRate)
        .Field("forceAppPointDistance", &W::forceAppPointDistance);
    // Adds a property for a float inside a struct member: group picks the struct in the wheel and
    // field the float in it, so &W::suspensionSpring with &SuspensionSpring::damper reaches
    // w.suspensionSpring.damper. The accessors copy both pointers because they are handed to the
    // registry, while wheel is taken by reference as this lambda is only called here.
    auto member = [&wheel]<class Group>(const std::string& name, Group W::*group, float Group::*field) {
        wheel.Property(
            name, [group, field](const W& w) { return (w.*group).*field; },
            [group, field](W& w, float v) { (w.*group).*field = v; });
    };
    member("suspensionSpring.spring", &W::suspensionSpring, &SuspensionSpring::spring);
    member("suspensionSpring.damper", &W::suspensionSpring, &SuspensionSpring::damper);
    member("suspensionSpring.targetPosition", &W::suspensionSpring, &SuspensionSpring::targetPosition);
    // Both curves have the same type, so one body serves both: five properties for each prefix,
    // from "forwardFriction.extremumSlip" to "sidewaysFriction.stiffness".
    for (auto [prefix, curve] :
         {std::pair{"forwardFriction.", &W::forwardFriction}, std::pair{"sidewaysFriction.", &W::sidewaysFriction}}) {
        // The prefix is a plain character pointer, and + can't join two of those, so it becomes a
        // string first.
        const std::string p = prefix;
        member(p + "extremumSlip", curve, &FrictionCurve::extremumSlip);
        member(p + "extremumValue", curve, &FrictionCurve::extremumValue);
        member(p + "asymptoteSlip", curve, &FrictionCurve::asymptoteSlip);
        member(p + "asymptoteValue", curve, &FrictionCurve::asymptoteValue);
        member(p + "stiffness", curve, &FrictionCurve::stiffness);
    }
}

}  // namespace engine
