#include "lua/behaviours/GameBehaviour.h"

#include "engine/physics/Collider.h"

void GameBehaviour::OnEnable() { CallWithObject(FuncName::OnEnable); }
void GameBehaviour::Start() { CallWithObject(FuncName::Start); }
void GameBehaviour::Update() { CallWithObject(FuncName::Update); }
void GameBehaviour::LateUpdate() { CallWithObject(FuncName::LateUpdate); }
void GameBehaviour::FixedUpdate() { CallWithObject(FuncName::FixedUpdate); }
void GameBehaviour::OnDisable() { CallWithObject(FuncName::OnDisable); }

void GameBehaviour::OnDestroy() { DestroyTable(); }

void GameBehaviour::OnCollisionEnter(const engine::Collision& c) { CallWithObject(FuncName::OnCollisionEnter, c); }
void GameBehaviour::OnCollisionStay(const engine::Collision& c) { CallWithObject(FuncName::OnCollisionStay, c); }
void GameBehaviour::OnCollisionExit(const engine::Collision& c) { CallWithObject(FuncName::OnCollisionExit, c); }
void GameBehaviour::OnTriggerEnter(const engine::Ref<engine::Collider>& o)
{
    CallWithObject(FuncName::OnTriggerEnter, o);
}
void GameBehaviour::OnTriggerStay(const engine::Ref<engine::Collider>& o)
{
    CallWithObject(FuncName::OnTriggerStay, o);
}
void GameBehaviour::OnTriggerExit(const engine::Ref<engine::Collider>& o)
{
    CallWithObject(FuncName::OnTriggerExit, o);
}
void GameBehaviour::OnBecameVisible() { CallWithObject(FuncName::OnBecameVisible); }
void GameBehaviour::OnBecameInvisible() { CallWithObject(FuncName::OnBecameInvisible); }
void GameBehaviour::OnAnimatorIK(int layerIndex) { CallWithObject(FuncName::OnAnimatorIK, layerIndex); }
