#include "engine/Transform.h"
#include "streaming/IDetector.h"

engine::Vector3 SceneDetectorBase::Position()
{
    auto t = transform();
    return t ? t->position() : engine::Vector3::zero();
}

bool IsDetectorAlive(const IDetector* detector)
{
    if (!detector) return false;
    auto* obj = dynamic_cast<const engine::Object*>(detector);
    return !obj || !obj->IsDestroyed();
}
