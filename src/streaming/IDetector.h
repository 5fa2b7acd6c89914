#pragma once
// The detector side of scene streaming: what decides that a box is "near".
#include <memory>

#include "engine/core/Behaviour.h"
#include "engine/core/Transform.h"
#include "engine/math/Bounds.h"
#include "engine/math/Vector.h"

class IDetector {
public:
    virtual ~IDetector() = default;
    // True selects the trees' frustum traversal (corner out-codes), false their box
    // traversal (child masks).
    virtual bool UseCameraCulling() = 0;
    virtual bool IsDetected(const engine::Bounds& bounds) = 0;
    // A bit code for the point: an out-code for frustum detectors, a child mask for box
    // detectors.
    virtual int GetDetectedCode(float x, float y, float z, bool ignoreY) = 0;
    virtual engine::Vector3 Position() = 0;
};

// A detector component. Its position is its transform's world position.
class SceneDetectorBase : public engine::Behaviour, public IDetector {
public:
    engine::Vector3 Position() override;

protected:
    // A component's transform never changes; the trees ask for the position for every
    // cell and element they test, so it is looked up once.
    void OnAttached() override;

private:
    std::shared_ptr<engine::Transform> m_Transform;
};

// Whether a detector can still be asked: present and, for an engine object, not destroyed.
bool IsDetectorAlive(const IDetector* detector);
