#pragma once
// A camera: the projection and view of one viewpoint. The camera looks down its
// transform's +z; its view space is right-handed with the camera looking down -z, and
// clip space has depth -1..1, as the engine's graphics conventions have it.
#include <cstdint>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Transform.h"
#include "engine/math/Color.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Rect.h"

namespace engine {

class RenderTexture;

// What a camera clears of its viewport before it draws. No sky is modelled: Skybox
// clears to the background colour as SolidColor does.
enum class CameraClearFlags : int { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };

class Camera : public Behaviour {
public:
    // The first enabled camera tagged "MainCamera", in the order cameras were enabled.
    static Ref<Camera> main();
    // Every enabled camera, in the order they were enabled.
    static std::vector<Ref<Camera>> allCameras();
    static int allCamerasCount();

    float fieldOfView() const { return fieldOfView_; }
    void SetFieldOfView(float degrees) { Set(fieldOfView_, degrees); }
    float nearClipPlane() const { return nearClipPlane_; }
    void SetNearClipPlane(float d) { Set(nearClipPlane_, d); }
    float farClipPlane() const { return farClipPlane_; }
    void SetFarClipPlane(float d) { Set(farClipPlane_, d); }
    bool orthographic() const { return orthographic_; }
    void SetOrthographic(bool on);
    // Half the vertical size of the view in orthographic mode.
    float orthographicSize() const { return orthographicSize_; }
    void SetOrthographicSize(float s) { Set(orthographicSize_, s); }
    // Width over height; follows the pixel rectangle until set, and again after
    // ResetAspect.
    float aspect() const;
    void SetAspect(float a);
    void ResetAspect();
    float depth() const { return depth_; }
    void SetDepth(float d) { depth_ = d; }
    CameraClearFlags clearFlags() const { return clearFlags_; }
    void SetClearFlags(CameraClearFlags flags) { clearFlags_ = flags; }
    Color backgroundColor() const { return backgroundColor_; }
    void SetBackgroundColor(Color c) { backgroundColor_ = c; }
    int cullingMask() const { return cullingMask_; }
    void SetCullingMask(int mask) { cullingMask_ = mask; }
    // Whether the camera asks for occlusion culling (on by default). The render pass does
    // not model occlusion; the setting is kept for the code that reads it.
    bool useOcclusionCulling() const { return useOcclusionCulling_; }
    void SetUseOcclusionCulling(bool on) { useOcclusionCulling_ = on; }

    // Viewport rectangle in normalised screen coordinates (0..1).
    Rect rect() const { return rect_; }
    void SetRect(const Rect& r);
    Rect pixelRect() const;
    int pixelWidth() const;
    int pixelHeight() const;
    // The render texture the camera draws into; null for the screen. With a target, the
    // pixel rectangle is a part of the texture instead of the screen.
    Ref<RenderTexture> targetTexture() const { return targetTexture_; }
    void SetTargetTexture(const Ref<RenderTexture>& texture);

    Matrix4x4 projectionMatrix() const;
    // Replaces the projection built from the camera's settings until
    // ResetProjectionMatrix.
    void SetProjectionMatrix(const Matrix4x4& m);
    void ResetProjectionMatrix();
    // World to view space: the inverse of the transform's position and rotation (its
    // scale is ignored), with z negated so that the camera looks down -z.
    Matrix4x4 worldToCameraMatrix() const;
    void SetWorldToCameraMatrix(const Matrix4x4& m);
    void ResetWorldToCameraMatrix();
    Matrix4x4 cameraToWorldMatrix() const { return worldToCameraMatrix().inverse(); }
    // projectionMatrix * worldToCameraMatrix: world space to clip space.
    Matrix4x4 cullingMatrix() const;

    // Viewport points: x, y in 0..1 across the camera's rectangle, z the distance in
    // front of the camera in world units. Screen points: x, y in pixels.
    Vector3 WorldToViewportPoint(Vector3 world) const;
    Vector3 ViewportToWorldPoint(Vector3 viewport) const;
    Vector3 WorldToScreenPoint(Vector3 world) const;
    Vector3 ScreenToWorldPoint(Vector3 screen) const;
    Vector3 ViewportToScreenPoint(Vector3 viewport) const;
    Vector3 ScreenToViewportPoint(Vector3 screen) const;

    void OnEnable() override;
    void OnDisable() override;

protected:
    // The transform is looked up once: culling asks for the matrices for every point.
    void OnAttached() override;

private:
    void Set(float& field, float value)
    {
        field = value;
        ++version_;
    }
    // The matrices are rebuilt only when the pose, the settings or the aspect changed:
    // the culling code asks for them for every point it classifies.
    struct Cache {
        bool valid = false;
        std::uint64_t version = 0;
        Vector3 position;
        Quaternion rotation;
        float aspect = 0;
        Matrix4x4 projection, worldToCamera, culling;
    };
    const Cache& Refresh() const;

    float fieldOfView_ = 60.0f;
    float nearClipPlane_ = 0.3f;
    float farClipPlane_ = 1000.0f;
    bool orthographic_ = false;
    float orthographicSize_ = 5.0f;
    float aspect_ = 0;
    bool aspectSet_ = false;
    float depth_ = 0;
    int cullingMask_ = -1;
    CameraClearFlags clearFlags_ = CameraClearFlags::Skybox;
    Color backgroundColor_{0.19f, 0.30f, 0.47f, 0.0f};
    bool useOcclusionCulling_ = true;
    Rect rect_{0, 0, 1, 1};
    bool customProjection_ = false;
    Matrix4x4 projection_;
    bool customWorldToCamera_ = false;
    Matrix4x4 worldToCamera_;
    std::uint64_t version_ = 1;
    std::shared_ptr<Transform> transform_;
    mutable Cache cache_;
    Ref<RenderTexture> targetTexture_;
};

}  // namespace engine
