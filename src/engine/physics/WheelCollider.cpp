#include "engine/physics/WheelCollider.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Entity.h"
#include "engine/core/Transform.h"
#include "engine/math/MathUtil.h"
#include "engine/physics/BulletConvert.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsWorld.h"

namespace engine {

using namespace physics_detail;

namespace {
// Slip speeds are measured against at least this speed, so a tyre at rest has a finite slip.
constexpr float kSlipFloor = 1.0f;
// Substeps of the spin and tyre integration per fixed step.
constexpr int kSubsteps = 8;

float Sign(float v) { return v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f; }

Vector3 PointVelocity(const btRigidBody& b, Vector3 p)
{
    return FromBt(b.getVelocityInLocalPoint(ToBt(p) - b.getCenterOfMassPosition()));
}

// The body's effective mass along a direction at the point where the forces act (turning
// included), the wheel's share of it by its sprung mass.
float ShareAlong(const btRigidBody& b, const btVector3& lever, float massFraction, Vector3 dir)
{
    btVector3 d = ToBt(dir);
    btVector3 rd = lever.cross(d);
    float k = b.getInvMass() + rd.dot(b.getInvInertiaTensorWorld() * rd);
    return k > 0 ? std::max(massFraction / k, 1e-3f) : 1e-3f;
}

// Pulls the spin towards 0 by a torque impulse, and holds it there.
void Brake(float& spin, float impulse, float inertia)
{
    if (std::fabs(spin) * inertia <= impulse)
        spin = 0;
    else
        spin -= Sign(spin) * impulse / inertia;
}

float SpinAngleAfter(float angle, float spin, float dt)
{
    return std::fmod(angle + spin * dt * MathUtil::Rad2Deg, 360.0f);
}

// The suspension's push along its axis: the wheel's share of the body's weight, spring and
// damper; it never pulls.
float SuspensionLoad(const SuspensionSpring& spring, float sprungMass, float compression, float compressionSpeed,
                     Vector3 gravity, Vector3 up)
{
    const float weight = sprungMass * std::max(0.0f, -Vector3::Dot(gravity, up));
    return std::max(0.0f, weight + spring.spring * compression + spring.damper * compressionSpeed);
}

// The contact's axes: the ground normal, the wheel's steered heading flattened onto the
// ground, and the sideways axis to its right.
struct ContactFrame {
    Vector3 normal, forward, sideways;
};
ContactFrame ContactFrameAt(const Quaternion& rot, float steerAngle, Vector3 n)
{
    Vector3 heading = rot * (Quaternion::AngleAxis(steerAngle, Vector3::up()) * Vector3::forward());
    Vector3 f = (heading - n * Vector3::Dot(heading, n)).normalized();
    if (f.sqrMagnitude() == 0) f = Vector3::Cross(rot * Vector3::right(), n).normalized();
    return {n, f, Vector3::Cross(n, f)};
}

struct TyreForces {
    float forward, sideways;          // mean forces over the step
    float forwardSlip, sidewaysSlip;  // at the last substep
};

// Spin and tyre over one step in substeps; the speeds are the contact's along the frame's
// axes, the shares the body's effective mass along them. The body's share of the forces is
// fed back into the contact velocity so that the slip settles instead of overshooting.
TyreForces IntegrateTyre(const WheelCollider& w, float& wheelSpin, float dt, float load, float vf, float vs,
                         float shareF, float shareS)
{
    float spin = wheelSpin;  // a local: the wheel's fields are then known not to change in the loop
    const float r = std::max(w.radius, 1e-3f);
    const float inertia = 0.5f * std::max(w.mass, 1e-3f) * r * r;
    const float h = dt / kSubsteps;
    const FrictionCurve& forward = w.forwardFriction;
    const FrictionCurve& sideways = w.sidewaysFriction;
    const float fxPeak =
        std::max(forward.extremumValue, forward.asymptoteValue) * std::max(forward.stiffness, 0.0f) * load;
    const float fyPeak =
        std::max(sideways.extremumValue, sideways.asymptoteValue) * std::max(sideways.stiffness, 0.0f) * load;
    float sumFx = 0, sumFy = 0, slipF = 0, slipS = 0;
    const float damping = std::max(w.wheelDampingRate, 0.0f);
    const float brakeImpulse = std::max(w.brakeTorque, 0.0f) * h;
    for (int k = 0; k < kSubsteps; ++k) {
        const float denom = std::max(std::fabs(vf), kSlipFloor);
        const float u = spin * r - vf;
        slipF = u / denom;
        float fx = Sign(u) * forward.Evaluate(slipF) * load;
        const float capX = std::fabs(u) / (h * (r * r / inertia + 1.0f / shareF));
        fx = MathUtil::Clamp(fx, -capX, capX);

        slipS = std::atan2(std::fabs(vs), denom) * Sign(vs);
        float fy = -Sign(vs) * sideways.Evaluate(slipS) * load;
        const float capY = std::fabs(vs) * shareS / h;
        fy = MathUtil::Clamp(fy, -capY, capY);

        float q = 0;
        if (fxPeak > 0) q += (fx / fxPeak) * (fx / fxPeak);
        if (fyPeak > 0) q += (fy / fyPeak) * (fy / fyPeak);
        if (q > 1) {
            float k2 = 1.0f / std::sqrt(q);
            fx *= k2;
            fy *= k2;
        }

        spin += h * (w.motorTorque - fx * r - damping * spin) / inertia;
        Brake(spin, brakeImpulse, inertia);
        vf += fx * h / shareF;
        vs += fy * h / shareS;
        sumFx += fx;
        sumFy += fy;
    }
    wheelSpin = spin;
    return {sumFx / kSubsteps, sumFy / kSubsteps, slipF, slipS};
}
}  // namespace

float FrictionCurve::Evaluate(float slip) const
{
    float s = std::fabs(slip);
    float es = std::max(extremumSlip, 1e-6f);
    float value;
    if (s <= es) {
        float u = s / es;
        value = extremumValue * (2 * u - u * u);
    } else if (s < asymptoteSlip) {
        float u = (s - es) / (asymptoteSlip - es);
        value = extremumValue + (asymptoteValue - extremumValue) * (u * u * (3 - 2 * u));
    } else {
        value = asymptoteValue;
    }
    return value * std::max(stiffness, 0.0f);
}

WheelCollider::WheelCollider() { hasShape_ = false; }

std::unique_ptr<btCollisionShape> WheelCollider::MakeShape(Vector3, bool) const { return nullptr; }

void WheelCollider::GetWorldPose(Vector3& position, Quaternion& rotation) const
{
    auto t = transform();
    if (!t) return;
    float travel = std::max(suspensionDistance, 0.0f);
    float ext = extension_ < 0 ? travel : extension_;
    position = t->TransformPoint(center) - t->up() * ext;
    rotation = t->rotation() * Quaternion::Euler(spinAngle_, steerAngle, 0);
}

bool WheelCollider::GetGroundHit(WheelHit& hit) const
{
    if (!grounded_) return false;
    hit = hit_;
    return true;
}

void WheelCollider::Hang(float dt)
{
    // In the air the wheel only spins: motor, bearing damping and brake.
    float r = std::max(radius, 1e-3f);
    float inertia = 0.5f * std::max(mass, 1e-3f) * r * r;
    grounded_ = false;
    hit_ = {};
    extension_ = std::max(suspensionDistance, 0.0f);
    spin_ += dt * (motorTorque - std::max(wheelDampingRate, 0.0f) * spin_) / inertia;
    Brake(spin_, std::max(brakeTorque, 0.0f) * dt, inertia);
    spinAngle_ = SpinAngleAfter(spinAngle_, spin_, dt);
}

void WheelCollider::Simulate(float dt, PhysicsBody& body, Vector3 gravity)
{
    auto t = transform();
    if (!t || !world_) return;
    const float r = std::max(radius, 1e-3f);
    const float travel = std::max(suspensionDistance, 0.0f);
    const Quaternion rot = t->rotation();
    const Vector3 up = rot * Vector3::up();
    const Vector3 top = t->TransformPoint(center);

    RayHit ray;
    const btCollisionObject* ground = nullptr;
    if (!world_->CastRay(top, -up, travel + r, LayerMask::kAll, false, &body.body(), &ray, &ground)) {
        Hang(dt);
        return;
    }

    const float ext = ray.distance - r;  // below 0: the ground is above the compressed wheel
    extension_ = MathUtil::Clamp(ext, 0.0f, travel);
    grounded_ = true;

    auto& bt = body.body();
    const btRigidBody* groundBody = ground ? btRigidBody::upcast(ground) : nullptr;
    Vector3 v = PointVelocity(bt, ray.point);
    if (groundBody) v -= PointVelocity(*groundBody, ray.point);

    const float rest = MathUtil::Clamp01(suspensionSpring.targetPosition) * travel;
    const float load = SuspensionLoad(suspensionSpring, sprungMass_, rest - ext, -Vector3::Dot(v, up), gravity, up);
    const ContactFrame frame = ContactFrameAt(rot, steerAngle, ray.normal);

    // The forces act at the bottom of the resting wheel; the body's share of them there is
    // split over the wheels by their sprung masses.
    const Vector3 at = top - up * (rest + r) + up * forceAppPointDistance;
    const btVector3 lever = ToBt(at) - bt.getCenterOfMassPosition();
    const float massFraction = body.mass_ > 0 ? sprungMass_ / body.mass_ : 1.0f;
    const TyreForces tyre = IntegrateTyre(
        *this, spin_, dt, load, Vector3::Dot(v, frame.forward), Vector3::Dot(v, frame.sideways),
        ShareAlong(bt, lever, massFraction, frame.forward), ShareAlong(bt, lever, massFraction, frame.sideways));
    spinAngle_ = SpinAngleAfter(spinAngle_, spin_, dt);

    const Vector3 force = up * load + frame.forward * tyre.forward + frame.sideways * tyre.sideways;
    bt.applyForce(ToBt(force), lever);
    if (groundBody && !groundBody->isStaticOrKinematicObject()) {
        auto* g = const_cast<btRigidBody*>(groundBody);
        g->applyForce(ToBt(-force), ToBt(ray.point) - g->getCenterOfMassPosition());
    }

    hit_.point = ray.point;
    hit_.normal = frame.normal;
    hit_.forwardDir = frame.forward;
    hit_.sidewaysDir = frame.sideways;
    hit_.force = load;
    hit_.forwardSlip = -tyre.forwardSlip;
    hit_.sidewaysSlip = tyre.sidewaysSlip;
    hit_.collider = ray.collider;
}

}  // namespace engine
