/*
 * Detects with a box rebuilt around the current position on every query. The Ex variant stretches
 * that box towards its latest movement in x and z, which Update measures and RefreshBounds
 * applies.
 */
#include "streaming/SceneTransformDetector.h"

#include <cmath>

#include "engine/math/MathUtil.h"

void SceneTransformDetector::RefreshBounds() { m_Bounds = engine::Bounds(Position(), detectorSize); }

bool SceneTransformDetector::IsDetected(const engine::Bounds& bounds)
{
    RefreshBounds();
    return bounds.Intersects(m_Bounds);
}

int SceneTransformDetector::GetDetectedCode(float x, float y, float z, bool ignoreY)
{
    RefreshBounds();
    const engine::Vector3 mn = m_Bounds.min(), mx = m_Bounds.max();
    const bool lx = x >= mn.x, ux = x <= mx.x;
    const bool lz = z >= mn.z, uz = z <= mx.z;
    // Each bit stands for one quadrant around the point that the box reaches. With a box spanning
    // 0 to 10 in x and z, the point (12, 5) gives 1 | 2 = 3, and a point inside gives 15.
    if (ignoreY) return (lx && lz ? 1 : 0) | (lx && uz ? 2 : 0) | (ux && lz ? 4 : 0) | (ux && uz ? 8 : 0);
    const bool ly = y >= mn.y, uy = y <= mx.y;
    int code = 0;
    if (lx && ly && lz) code |= 1;
    if (lx && ly && uz) code |= 2;
    if (lx && uy && lz) code |= 4;
    if (lx && uy && uz) code |= 8;
    if (ux && ly && lz) code |= 16;
    if (ux && ly && uz) code |= 32;
    if (ux && uy && lz) code |= 64;
    if (ux && uy && uz) code |= 128;
    return code;
}

void SceneTransformExDetector::Start() { m_Position = Position(); }

void SceneTransformExDetector::Update()
{
    engine::Vector3 now = Position();
    float dx = now.x - m_Position.x, dz = now.z - m_Position.z;
    m_Position = now;
    constexpr float eps = engine::MathUtil::Epsilon;
    float ex = dx < -eps ? -leftExtDis : dx > eps ? rightExtDis : 0.0f;
    float ez = dz < -eps ? -bottomExtDis : dz > eps ? topExtDis : 0.0f;
    // Shifting the centre by half the growth keeps the trailing side in place: width 10 with ex =
    // 4 spans -5 to 9 around the position.
    m_PosOffset = engine::Vector3(ex * 0.5f, 0.0f, ez * 0.5f);
    m_SizeEx = engine::Vector3(std::fabs(ex), 0.0f, std::fabs(ez));
}

void SceneTransformExDetector::RefreshBounds()
{
    m_Bounds = engine::Bounds(Position() + m_PosOffset, detectorSize + m_SizeEx);
}
