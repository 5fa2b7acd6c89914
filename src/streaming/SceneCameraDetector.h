#pragma once
// Detectors that test against the view frustum of the camera on their scene object.
#include "engine/render/Camera.h"
#include "engine/math/Matrix4x4.h"
#include "streaming/IDetector.h"

class SceneCameraDetector : public SceneDetectorBase {
public:
    bool UseCameraCulling() override { return true; }
    // Nothing is detected without a camera.
    bool IsDetected(const engine::Bounds& bounds) override;
    // The out-code of (x, y, z, 1) under the camera's culling matrix; 0 without a camera.
    int GetDetectedCode(float x, float y, float z, bool ignoreY) override;

    void Start() override;
    const engine::Ref<engine::Camera>& camera() const { return m_Camera; }

protected:
    virtual int CalculateCullCode(const engine::Vector4& position, const engine::Matrix4x4& matrix);

    engine::Ref<engine::Camera> m_Camera;
};

// Widens the frustum on the sides towards which the camera moved in the last frame, so
// that objects ahead of the motion are shown early. Margins are in normalised device
// units (1.0 is half the width or height of the view).
class SceneCameraExDetector : public SceneCameraDetector {
public:
    bool IsDetected(const engine::Bounds& bounds) override;

    void Start() override;
    void Update() override;

    float horizontalExtDis = 0;
    float topExtDis = 0;
    float bottomExtDis = 0;

    float LeftEx() const { return m_LeftEx; }
    float RightEx() const { return m_RightEx; }
    float UpEx() const { return m_UpEx; }
    float DownEx() const { return m_DownEx; }

protected:
    int CalculateCullCode(const engine::Vector4& position, const engine::Matrix4x4& matrix) override;

    engine::Vector3 m_Position;
    float m_LeftEx = 0;
    float m_RightEx = 0;
    float m_UpEx = 0;
    float m_DownEx = 0;
};
