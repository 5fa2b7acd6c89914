/*
 * Tests boxes and points against the camera's view by handing them to BoundsEx and MatrixEx. Start
 * has to run first, as it fetches the camera. The base GetDetectedCode goes through the virtual
 * CalculateCullCode, so the widened variant replaces only that step and the box test, using
 * margins its Update derives from the movement since the previous call.
 */
#include "streaming/SceneCameraDetector.h"

#include "engine/core/Entity.h"
#include "engine/math/MathUtil.h"
#include "engine/core/Transform.h"
#include "streaming/BoundsEx.h"
#include "streaming/MatrixEx.h"

void SceneCameraDetector::Start() { m_Camera = GetComponent<engine::Camera>(); }

bool SceneCameraDetector::IsDetected(const engine::Bounds& bounds)
{
    if (!m_Camera) return false;
    return BoundsEx::IsBoundsInCamera(bounds, m_Camera.get());
}

int SceneCameraDetector::GetDetectedCode(float x, float y, float z, bool)
{
    if (!m_Camera) return 0;
    return CalculateCullCode(engine::Vector4(x, y, z, 1.0f), m_Camera->cullingMatrix());
}

int SceneCameraDetector::CalculateCullCode(const engine::Vector4& position, const engine::Matrix4x4& matrix)
{
    return MatrixEx::ComputeOutCode(position, matrix);
}

void SceneCameraExDetector::Start()
{
    SceneCameraDetector::Start();
    m_Position = Position();
}

void SceneCameraExDetector::Update()
{
    // Where the detector was last frame, seen from where it is now.
    auto t = transform();
    if (!t) return;
    engine::Vector3 last = t->worldToLocalMatrix().MultiplyPoint3x4(m_Position);
    // Overwritten only after the old value has been converted above.
    m_Position = t->position();
    constexpr float eps = engine::MathUtil::Epsilon;
    // Axes are the detector's own: a last position at local x = -2 means it moved right, so
    // m_RightEx is set and m_LeftEx is 0. Without movement all four fall back to 0.
    m_LeftEx = last.x > eps ? -horizontalExtDis : 0.0f;
    m_RightEx = last.x < -eps ? horizontalExtDis : 0.0f;
    m_UpEx = last.y < -eps ? topExtDis : 0.0f;
    m_DownEx = last.y > eps ? -bottomExtDis : 0.0f;
}

bool SceneCameraExDetector::IsDetected(const engine::Bounds& bounds)
{
    if (!m_Camera) return false;
    return BoundsEx::IsBoundsInCameraEx(bounds, m_Camera.get(), m_LeftEx, m_RightEx, m_DownEx, m_UpEx);
}

int SceneCameraExDetector::CalculateCullCode(const engine::Vector4& position, const engine::Matrix4x4& matrix)
{
    return MatrixEx::ComputeOutCodeEx(position, matrix, m_LeftEx, m_RightEx, m_DownEx, m_UpEx);
}
