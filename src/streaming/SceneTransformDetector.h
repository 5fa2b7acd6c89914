#pragma once
// Detectors that test against an axis-aligned box centred on their transform. The box
// is rebuilt before every test, so a detector that moves during a traversal is seen at
// its new place by the later tests.
#include "streaming/IDetector.h"

class SceneTransformDetector : public SceneDetectorBase {
public:
    bool UseCameraCulling() override { return false; }
    // Inclusive intersection with the detection box: touching boxes are detected.
    bool IsDetected(const engine::Bounds& bounds) override;
    // Bit i: the child of index i of a cell centred on the point can meet the detection
    // box; the child index is 4*xs + 2*ys + zs (2*xs + zs with ignoreY), side 0 being the
    // lower half.
    int GetDetectedCode(float x, float y, float z, bool ignoreY) override;

    // The full size of the detection box.
    engine::Vector3 detectorSize;

    const engine::Bounds& DetectionBounds() const { return m_Bounds; }
    // Rebuilds the box, as every test does, and returns it.
    const engine::Bounds& RefreshedBounds()
    {
        RefreshBounds();
        return m_Bounds;
    }

protected:
    virtual void RefreshBounds();

    engine::Bounds m_Bounds;
};

// Grows the detection box by a configured distance on the side towards which the
// detector moved in the last frame (x and z only).
class SceneTransformExDetector : public SceneTransformDetector {
public:
    void Start() override;
    void Update() override;

    float leftExtDis = 0;    // towards -x
    float rightExtDis = 0;   // towards +x
    float topExtDis = 0;     // towards +z
    float bottomExtDis = 0;  // towards -z

    engine::Vector3 PosOffset() const { return m_PosOffset; }
    engine::Vector3 SizeEx() const { return m_SizeEx; }

protected:
    void RefreshBounds() override;

    engine::Vector3 m_Position;
    engine::Vector3 m_PosOffset;
    engine::Vector3 m_SizeEx;
};
