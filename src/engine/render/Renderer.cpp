#include "engine/render/Renderer.h"

#include <array>

#include "engine/GeometryUtility.h"
#include "engine/Transform.h"
#include "engine/render/RenderSystem.h"

namespace engine {

Bounds Renderer::bounds() const
{
    auto t = transform();
    if (!t) return localBounds_;
    const Vector3 mn = localBounds_.min(), mx = localBounds_.max();
    const std::array<Vector3, 8> corners = {
        Vector3{mn.x, mn.y, mn.z}, Vector3{mx.x, mn.y, mn.z}, Vector3{mn.x, mx.y, mn.z}, Vector3{mx.x, mx.y, mn.z},
        Vector3{mn.x, mn.y, mx.z}, Vector3{mx.x, mn.y, mx.z}, Vector3{mn.x, mx.y, mx.z}, Vector3{mx.x, mx.y, mx.z}};
    return GeometryUtility::CalculateBounds(corners, t->localToWorldMatrix());
}

void Renderer::OnEnable()
{
    // Disabling leaves the renderer listed: the next pass sees that it is no longer drawn,
    // reports it invisible if a camera saw it, and lets it go.
    if (!listed_) RenderSystem::Instance().Add(std::static_pointer_cast<Renderer>(shared_from_this()));
}

}  // namespace engine
