#pragma once
// A wheel on a rigid body: a suspension ray and a tyre, our own model on top of Bullet's
// ray tests and forces.
//
// Geometry. The suspension hangs from `center` (in the wheel object's frame) along the
// object's down axis. At full compression the wheel's centre sits at `center`; at full
// extension it is `suspensionDistance` below. Each step one ray is cast from `center`
// down by suspensionDistance + radius, ignoring the wheel's own body and triggers; a hit
// grounds the wheel, and the extension x is the hit distance minus the radius.
//
// Suspension. The rest extension is targetPosition x suspensionDistance (0: fully
// compressed, 1: fully extended). The spring carries the wheel's share of the body's
// weight (its sprung mass times gravity along the suspension) at the rest extension,
// plus spring x (rest - x) and damper x compression speed; it never pulls. The sprung
// masses split the body's mass over its wheels so that they balance about the centre of
// mass (the least-squares split of mass and moments), so a body at rest sits at the
// rest extension whatever the spring's stiffness.
//
// Tyre. The contact frame is the ground normal, the wheel's heading (its forward axis
// turned by steerAngle about its up axis) flattened onto the ground, and the sideways
// axis to its right. With v the velocity of the contact point relative to the ground,
// w the wheel's spin and r the radius:
//   forward slip  s_f = (w r - v_f) / max(|v_f|, 1 m/s)        (positive when driving)
//   sideways slip s_s = atan(|v_s| / max(|v_f|, 1 m/s))         (radians)
// Each slip goes through its friction curve, which rises from 0 to extremumValue at
// extremumSlip (a parabola that arrives flat), eases to asymptoteValue at asymptoteSlip
// and stays there; the value times the curve's stiffness times the suspension force is
// the tyre force along that axis. Combined forces are held inside the ellipse of the two
// peak forces. No force is larger than what would stop the slip within the step, so a
// tyre at rest grips without jitter.
//
// Spin. The wheel's inertia is mass x r^2 / 2. Motor torque, the tyre's reaction
// (- F_f r), and wheelDampingRate x w change the spin; brake torque pulls it towards 0
// and holds it there. Spin and tyre are integrated together in substeps of the fixed
// step, with the body's share of each force fed back, so stiff tyres stay stable.
//
// The suspension and tyre forces act on the body at the bottom of the resting wheel
// raised by forceAppPointDistance, and the opposite forces on a ground that moves.
#include "engine/math/Quaternion.h"
#include "engine/physics/Collider.h"

namespace engine {

struct SuspensionSpring {
    float spring = 0;
    float damper = 0;
    float targetPosition = 0;
};

struct FrictionCurve {
    float extremumSlip = 0;
    float extremumValue = 0;
    float asymptoteSlip = 0;
    float asymptoteValue = 0;
    float stiffness = 0;
    // The curve's value at a slip (its sign ignored), stiffness included.
    float Evaluate(float slip) const;
};

struct WheelHit {
    Vector3 point;
    Vector3 normal;
    Vector3 forwardDir;
    Vector3 sidewaysDir;
    // Suspension force along the suspension, newtons.
    float force = 0;
    // Negative while driving, positive while braking.
    float forwardSlip = 0;
    // Positive when the contact slides to the wheel's right.
    float sidewaysSlip = 0;
    Ref<Collider> collider;
};

class WheelCollider : public Collider {
public:
    WheelCollider();

    float radius = 0.5f;
    float suspensionDistance = 0.3f;
    Vector3 center;
    SuspensionSpring suspensionSpring{35000.0f, 4500.0f, 0.5f};
    FrictionCurve forwardFriction{0.4f, 1.0f, 0.8f, 0.5f, 1.0f};
    FrictionCurve sidewaysFriction{0.2f, 1.0f, 0.5f, 0.75f, 1.0f};
    float mass = 20.0f;
    float wheelDampingRate = 0.25f;
    float forceAppPointDistance = 0.0f;
    // N·m; positive drives forwards. They stay applied until changed.
    float motorTorque = 0;
    float brakeTorque = 0;
    // Degrees about the wheel's up axis; positive turns right.
    float steerAngle = 0;

    // Spin in revolutions per minute; positive rolls forwards.
    float rpm() const { return spin_ * 60.0f / (2.0f * 3.14159265358979f); }
    bool isGrounded() const { return grounded_; }
    float sprungMass() const { return sprungMass_; }
    // Where the wheel is and how it is turned: steered, spun, at its current extension.
    void GetWorldPose(Vector3& position, Quaternion& rotation) const;
    bool GetGroundHit(WheelHit& hit) const;

protected:
    std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale, bool moving) const override;
    float Volume(Vector3 scale) const override { return 0; }

private:
    friend class PhysicsWorld;
    // One fixed step of suspension, tyre and spin; forces go to the body.
    void Simulate(float dt, PhysicsBody& body, Vector3 gravity);
    void Hang(float dt);

    float spin_ = 0;        // rad/s
    float spinAngle_ = 0;   // degrees, for the pose
    float extension_ = -1;  // < 0: not simulated yet
    float sprungMass_ = 0;
    bool grounded_ = false;
    WheelHit hit_;
};

}  // namespace engine
