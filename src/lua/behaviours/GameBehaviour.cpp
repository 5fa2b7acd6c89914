/*
 * Forwards each engine event to the attached table's function of the matching name. At turns the
 * name into its position in FuncName::All during compilation, so a name missing from that list
 * stops the build and no text is compared when an event arrives.
 */
#include "lua/behaviours/GameBehaviour.h"

#include "engine/physics/Collider.h"

void GameBehaviour::OnEnable() { CallWithObject(At(FuncName::OnEnable)); }
void GameBehaviour::Start() { CallWithObject(At(FuncName::Start)); }
void GameBehaviour::Update() { CallWithObject(At(FuncName::Update)); }
void GameBehaviour::LateUpdate() { CallWithObject(At(FuncName::LateUpdate)); }
void GameBehaviour::FixedUpdate() { CallWithObject(At(FuncName::FixedUpdate)); }
void GameBehaviour::OnDisable() { CallWithObject(At(FuncName::OnDisable)); }

// Goes through DestroyTable because the table must also be detached, which a plain call would
// leave undone.
void GameBehaviour::OnDestroy() { DestroyTable(); }

// Collision, trigger and IK events pass their argument on after the table and the scene object.
void GameBehaviour::OnCollisionEnter(const engine::Collision& c) { CallWithObject(At(FuncName::OnCollisionEnter), c); }
void GameBehaviour::OnCollisionStay(const engine::Collision& c) { CallWithObject(At(FuncName::OnCollisionStay), c); }
void GameBehaviour::OnCollisionExit(const engine::Collision& c) { CallWithObject(At(FuncName::OnCollisionExit), c); }
void GameBehaviour::OnTriggerEnter(const engine::Ref<engine::Collider>& o)
{
    CallWithObject(At(FuncName::OnTriggerEnter), o);
}
void GameBehaviour::OnTriggerStay(const engine::Ref<engine::Collider>& o)
{
    CallWithObject(At(FuncName::OnTriggerStay), o);
}
void GameBehaviour::OnTriggerExit(const engine::Ref<engine::Collider>& o)
{
    CallWithObject(At(FuncName::OnTriggerExit), o);
}
void GameBehaviour::OnBecameVisible() { CallWithObject(At(FuncName::OnBecameVisible)); }
void GameBehaviour::OnBecameInvisible() { CallWithObject(At(FuncName::OnBecameInvisible)); }
void GameBehaviour::OnAnimatorIK(int layerIndex) { CallWithObject(At(FuncName::OnAnimatorIK), layerIndex); }
