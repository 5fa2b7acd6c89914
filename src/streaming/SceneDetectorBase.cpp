/*
 * Supplies positions from the transform cached on attachment, or the origin without one; a
 * non-null detector that is no engine::Object counts as alive.
 */
#include "engine/core/Transform.h"
#include "streaming/IDetector.h"

void SceneDetectorBase::OnAttached()
{
    Behaviour::OnAttached();
    m_Transform = transform().shared();
}

engine::Vector3 SceneDetectorBase::Position()
{
    return m_Transform ? m_Transform->position() : engine::Vector3::zero();
}

bool IsDetectorAlive(const IDetector* detector)
{
    if (!detector) return false;
    auto* obj = dynamic_cast<const engine::Object*>(detector);
    return !obj || !obj->IsDestroyed();
}
