#include "engine/render/Renderer.h"

#include <cmath>

#include "engine/core/Transform.h"
#include "engine/render/RenderSystem.h"

namespace engine {

Bounds Renderer::bounds() const
{
    const Transform* t = ownerTransform();
    Ref<Transform> left;  // a renderer that has left its object still follows it while it lives
    if (!t) t = (left = transform()).get();
    if (!t) return localBounds_;
    // The box around the turned and scaled box: its centre moves with the matrix, and each
    // world extent sums the local extents weighted by the matrix's absolute entries.
    const Matrix4x4& m = t->localToWorldMatrix();
    const Vector3 c = localBounds_.center, e = localBounds_.extents;
    Bounds b;
    b.center = m.MultiplyPoint3x4(c);
    b.extents = {std::fabs(m(0, 0)) * e.x + std::fabs(m(0, 1)) * e.y + std::fabs(m(0, 2)) * e.z,
                 std::fabs(m(1, 0)) * e.x + std::fabs(m(1, 1)) * e.y + std::fabs(m(1, 2)) * e.z,
                 std::fabs(m(2, 0)) * e.x + std::fabs(m(2, 1)) * e.y + std::fabs(m(2, 2)) * e.z};
    return b;
}

void Renderer::OnEnable()
{
    // Disabling leaves the renderer listed: the next pass sees that it is no longer drawn,
    // reports it invisible if a camera saw it, and lets it go.
    if (!system_) RenderSystem::Instance().Add(std::static_pointer_cast<Renderer>(shared_from_this()));
}

void Renderer::OwnerChanged()
{
    if (system_) system_->Stale(index_);
}

}  // namespace engine
