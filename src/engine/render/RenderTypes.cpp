/*
 * Binds string names to the adjustable values of three component types, so that the registry can
 * reach them without knowing the classes. Values whose stored type differs from the exposed one
 * pass through lambdas that convert in both directions. Writes to a renderer's bounds go through
 * its setter, which also tells the render system; the mesh and material references are bound as
 * plain members.
 */
#include "engine/render/RenderTypes.h"

#include "engine/core/TypeRegistry.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/Renderer.h"

namespace engine {

void RegisterRenderTypes()
{
    TypeRegistry::Instance()
        .Register<Camera>("Camera")
        .Property("fieldOfView", &Camera::fieldOfView, &Camera::SetFieldOfView)
        .Property("nearClipPlane", &Camera::nearClipPlane, &Camera::SetNearClipPlane)
        .Property("farClipPlane", &Camera::farClipPlane, &Camera::SetFarClipPlane)
        .Property("orthographic", &Camera::orthographic, &Camera::SetOrthographic)
        .Property("orthographicSize", &Camera::orthographicSize, &Camera::SetOrthographicSize)
        .Property("depth", &Camera::depth, &Camera::SetDepth)
        .Property("cullingMask", &Camera::cullingMask, &Camera::SetCullingMask)
        .Property(
            "clearFlags", [](const Camera& c) { return static_cast<int>(c.clearFlags()); },
            [](Camera& c, int flags) { c.SetClearFlags(static_cast<CameraClearFlags>(flags)); })
        .Property("backgroundColor", &Camera::backgroundColor, &Camera::SetBackgroundColor)
        .Property(
            "rect",
            [](const Camera& c) {
                // The rectangle travels as a four-vector with width in z and height in w, so the
                // setter below must unpack in the same order.
                const Rect r = c.rect();
                return Vector4(r.x, r.y, r.width, r.height);
            },
            [](Camera& c, Vector4 r) { c.SetRect(Rect(r.x, r.y, r.z, r.w)); })
        .Property("useOcclusionCulling", &Camera::useOcclusionCulling, &Camera::SetUseOcclusionCulling);
    TypeRegistry::Instance()
        .Register<MeshRenderer>("MeshRenderer")
        .Property(
            "meshName", [](const MeshRenderer& r) { return r.meshName.str(); },
            [](MeshRenderer& r, const std::string& n) { r.meshName = n; })
        .Property(
            "materialName", [](const MeshRenderer& r) { return r.materialName.str(); },
            [](MeshRenderer& r, const std::string& n) { r.materialName = n; })
        .Field<Ref<Material>>("sharedMaterial", &MeshRenderer::sharedMaterial)
        .Property(
            "localBounds.center", [](const MeshRenderer& r) { return r.localBounds().center; },
            [](MeshRenderer& r, Vector3 c) {
                // Moving the centre keeps the current size. SetLocalBounds also marks a listed
                // renderer stale, which a direct write to the box would not do.
                r.SetLocalBounds({c, r.localBounds().size()});
            })
        .Property(
            "localBounds.extents", [](const MeshRenderer& r) { return r.localBounds().extents; },
            [](MeshRenderer& r, Vector3 e) {
                // Bounds is built from a centre and a full size, while extents are half sizes:
                // extents of (1, 2, 3) go in as a size of (2, 4, 6).
                r.SetLocalBounds({r.localBounds().center, e * 2.0f});
            });
    TypeRegistry::Instance().Register<MeshFilter>("MeshFilter").Field("sharedMesh", &MeshFilter::sharedMesh);
}

}  // namespace engine
