#pragma once
// The boundary between the engine's left-handed coordinates (x right, y up, z forward)
// and Bullet's right-handed ones. Mirroring z maps one onto the other: positions,
// velocities and forces flip z; axial vectors (angular velocity, torque) flip x and y,
// because a mirror also reverses the sense of rotation; quaternions likewise keep z and
// w and flip x and y. Only files of the physics module include this.
#include <btBulletDynamicsCommon.h>

#include "engine/math/Quaternion.h"
#include "engine/math/Vector.h"

namespace engine::physics_detail {

inline btVector3 ToBt(Vector3 v) { return {v.x, v.y, -v.z}; }
inline Vector3 FromBt(const btVector3& v) { return {v.x(), v.y(), -v.z()}; }
inline btVector3 AxialToBt(Vector3 v) { return {-v.x, -v.y, v.z}; }
inline Vector3 AxialFromBt(const btVector3& v) { return {-v.x(), -v.y(), v.z()}; }
inline btQuaternion ToBt(Quaternion q) { return {-q.x, -q.y, q.z, q.w}; }
inline Quaternion FromBt(const btQuaternion& q) { return Quaternion{-q.x(), -q.y(), q.z(), q.w()}.normalized(); }
inline btTransform ToBt(Vector3 p, Quaternion q) { return btTransform(ToBt(q), ToBt(p)); }

// Collision filter groups. Pairs that can never matter (static with static, kinematic
// with static, static triggers with static colliders) are kept out of the broadphase.
enum FilterGroup : int {
    kDynamicGroup = 1,
    kStaticGroup = 2,
    kKinematicGroup = 4,
    kBodyTriggerGroup = 16,    // a trigger that moves with a rigid body
    kStaticTriggerGroup = 64,  // a trigger with no rigid body
};
inline int MaskFor(int group)
{
    switch (group) {
        case kDynamicGroup:
        case kBodyTriggerGroup:
            return kDynamicGroup | kStaticGroup | kKinematicGroup | kBodyTriggerGroup | kStaticTriggerGroup;
        case kStaticGroup:
            return kDynamicGroup | kBodyTriggerGroup;
        case kKinematicGroup:
            return kDynamicGroup | kBodyTriggerGroup | kStaticTriggerGroup;
        case kStaticTriggerGroup:
            return kDynamicGroup | kKinematicGroup | kBodyTriggerGroup;
        default:
            return 0;
    }
}

// What a Bullet collision object's user index says its user pointer is.
enum ObjectKind : int { kNoOwner = 0, kBodyOwner = 1, kColliderOwner = 2 };

}  // namespace engine::physics_detail
