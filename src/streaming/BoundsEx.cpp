/*
 * Answers visibility and containment questions about axis-aligned boxes by looking at their eight
 * corners. The two camera tests turn each corner into an out-code under the camera's culling
 * matrix and combine the codes with AND; they differ only in the out-code function. The
 * containment test asks the outer box about each corner of the inner one, and no state is kept
 * between calls.
 */
#include "streaming/BoundsEx.h"

#include "engine/render/Camera.h"
#include "engine/core/Errors.h"
#include "engine/render/Gizmos.h"
#include "streaming/MatrixEx.h"

namespace {

// Turns a null or destroyed camera into an exception before its matrix is read, so callers can use
// the returned reference directly.
const engine::Camera& Require(const engine::Camera* camera)
{
    if (!camera || camera->IsDestroyed())
        throw engine::NullReferenceException("Object reference not set to an instance of an object.");
    return *camera;
}

// The eight corners in the order (+,+,+), (-,+,+), (+,-,+), (-,-,+), (+,+,-), (-,+,-),
// (+,-,-), (-,-,-) of the signs of x, y and z; the AND of their codes.
template <class Code>
int CornerCodesAnd(const engine::Bounds& b, Code code)
{
    engine::Vector3 c = b.center, s = b.size();
    // Half sizes reach from the centre to the faces: centre x 10 and size 4 give hx 2 and corners
    // at 8 and 12.
    float hx = s.x * 0.5f, hy = s.y * 0.5f, hz = s.z * 0.5f;
    // A bit survives the AND only when every corner has it: codes 1 and 3 leave 1, while 1 and 2
    // leave 0.
    int all = code(engine::Vector4(c.x + hx, c.y + hy, c.z + hz, 1.0f));
    all &= code(engine::Vector4(c.x - hx, c.y + hy, c.z + hz, 1.0f));
    all &= code(engine::Vector4(c.x + hx, c.y - hy, c.z + hz, 1.0f));
    all &= code(engine::Vector4(c.x - hx, c.y - hy, c.z + hz, 1.0f));
    all &= code(engine::Vector4(c.x + hx, c.y + hy, c.z - hz, 1.0f));
    all &= code(engine::Vector4(c.x - hx, c.y + hy, c.z - hz, 1.0f));
    all &= code(engine::Vector4(c.x + hx, c.y - hy, c.z - hz, 1.0f));
    all &= code(engine::Vector4(c.x - hx, c.y - hy, c.z - hz, 1.0f));
    return all;
}

}  // namespace

bool BoundsEx::IsBoundsInCamera(const engine::Bounds& bounds, const engine::Camera* camera)
{
    // The culling matrix is the camera's projection times its world-to-camera matrix.
    const engine::Matrix4x4 m = Require(camera).cullingMatrix();
    // Zero means that no single plane has all corners beyond it, so a box outside the frustum near
    // one of its edges can still pass.
    return CornerCodesAnd(bounds, [&](const engine::Vector4& p) { return MatrixEx::ComputeOutCode(p, m); }) == 0;
}

bool BoundsEx::IsBoundsInCameraEx(const engine::Bounds& bounds, const engine::Camera* camera, float leftex,
                                  float rightex, float downex, float upex)
{
    const engine::Matrix4x4 m = Require(camera).cullingMatrix();
    return CornerCodesAnd(bounds, [&](const engine::Vector4& p) {
               return MatrixEx::ComputeOutCodeEx(p, m, leftex, rightex, downex, upex);
           }) == 0;
}

bool BoundsEx::IsBoundsContainsAnotherBounds(const engine::Bounds& bounds, const engine::Bounds& compareTo)
{
    engine::Vector3 c = compareTo.center, s = compareTo.size();
    float hx = s.x * 0.5f, hy = s.y * 0.5f, hz = s.z * 0.5f;
    // Corner order (-,+,-), (+,+,-), (+,+,+), (-,+,+), (-,-,-), (+,-,-), (+,-,+), (-,-,+).
    return bounds.Contains({c.x - hx, c.y + hy, c.z - hz}) && bounds.Contains({c.x + hx, c.y + hy, c.z - hz}) &&
           bounds.Contains({c.x + hx, c.y + hy, c.z + hz}) && bounds.Contains({c.x - hx, c.y + hy, c.z + hz}) &&
           bounds.Contains({c.x - hx, c.y - hy, c.z - hz}) && bounds.Contains({c.x + hx, c.y - hy, c.z - hz}) &&
           bounds.Contains({c.x + hx, c.y - hy, c.z + hz}) && bounds.Contains({c.x - hx, c.y - hy, c.z + hz});
}

void BoundsEx::DrawBounds(const engine::Bounds& bounds, const engine::Color& color)
{
    // Set first because DrawWireCube is given no colour of its own.
    engine::Gizmos::SetColor(color);
    engine::Gizmos::DrawWireCube(bounds.center, bounds.size());
}
