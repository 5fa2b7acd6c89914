/*
 * Tracks the enabled cameras and turns a camera's pose and settings into the matrices that map
 * points between world, viewport and screen space. Enabling and disabling a camera edits a list
 * held by the current context, which the static lookups walk in order. Setters that affect the
 * matrices raise version_, and the matrix getters and world conversions go through Refresh, which
 * rebuilds its cache when that counter, the pose or the aspect differs. Screen conversions are
 * chained through viewport space, using the pixel rectangle of the screen or target texture.
 */
#include "engine/render/Camera.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/core/Application.h"
#include "engine/core/Context.h"
#include "engine/core/Entity.h"
#include "engine/core/Transform.h"
#include "engine/render/Texture.h"

namespace engine {

namespace {
// The entries are weak, so the list keeps no camera alive; readers must lock each one and skip
// those that are expired or destroyed.
std::vector<std::weak_ptr<Camera>>& Enabled()
{
    return engine::Context::Current().Get<std::vector<std::weak_ptr<Camera>>>();
}

bool Same(Vector3 a, Vector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool Same(Quaternion a, Quaternion b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
}  // namespace

Ref<Camera> Camera::main()
{
    for (auto& w : Enabled()) {
        auto c = w.lock();
        if (c && !c->IsDestroyed() && c->CompareTag("MainCamera")) return Ref<Camera>(c);
    }
    return nullptr;
}

std::vector<Ref<Camera>> Camera::allCameras()
{
    std::vector<Ref<Camera>> out;
    for (auto& w : Enabled())
        if (auto c = w.lock(); c && !c->IsDestroyed()) out.emplace_back(c);
    return out;
}

int Camera::allCamerasCount() { return static_cast<int>(allCameras().size()); }

void Camera::OnEnable()
{
    auto self = std::static_pointer_cast<Camera>(shared_from_this());
    auto& list = Enabled();
    // Dropping an earlier entry for this camera first prevents duplicates and puts a camera that
    // is enabled again at the end of the order.
    std::erase_if(list, [&](const std::weak_ptr<Camera>& w) { return w.expired() || w.lock() == self; });
    list.push_back(self);
}

void Camera::OnDisable()
{
    std::erase_if(Enabled(), [this](const std::weak_ptr<Camera>& w) {
        auto c = w.lock();
        return !c || c.get() == this;
    });
}

void Camera::SetOrthographic(bool on)
{
    orthographic_ = on;
    ++version_;
}

float Camera::aspect() const
{
    if (aspectSet_) return aspect_;
    Rect r = pixelRect();
    return r.height > 0 ? r.width / r.height : 1.0f;
}

void Camera::SetAspect(float a)
{
    aspect_ = a;
    aspectSet_ = true;
    ++version_;
}

void Camera::ResetAspect()
{
    aspectSet_ = false;
    ++version_;
}

void Camera::SetRect(const Rect& r)
{
    // The corners are clamped rather than the size, so a rectangle hanging over an edge is cut,
    // not shifted: x -0.25 with width 0.5 becomes x 0 with width 0.25. One wholly outside ends up
    // with zero size.
    float x0 = std::clamp(r.x, 0.0f, 1.0f), y0 = std::clamp(r.y, 0.0f, 1.0f);
    float x1 = std::clamp(r.xMax(), 0.0f, 1.0f), y1 = std::clamp(r.yMax(), 0.0f, 1.0f);
    rect_ = Rect(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0));
    ++version_;
}

void Camera::SetTargetTexture(const Ref<RenderTexture>& texture)
{
    targetTexture_ = texture;
    ++version_;
}

Rect Camera::pixelRect() const
{
    float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
    if (targetTexture_) {
        w = static_cast<float>(targetTexture_->width());
        h = static_cast<float>(targetTexture_->height());
    }
    return Rect(rect_.x * w, rect_.y * h, rect_.width * w, rect_.height * h);
}

int Camera::pixelWidth() const { return static_cast<int>(std::lround(pixelRect().width)); }
int Camera::pixelHeight() const { return static_cast<int>(std::lround(pixelRect().height)); }

void Camera::SetProjectionMatrix(const Matrix4x4& m)
{
    projection_ = m;
    customProjection_ = true;
    ++version_;
}

void Camera::ResetProjectionMatrix()
{
    customProjection_ = false;
    ++version_;
}

void Camera::SetWorldToCameraMatrix(const Matrix4x4& m)
{
    worldToCamera_ = m;
    customWorldToCamera_ = true;
    ++version_;
}

void Camera::ResetWorldToCameraMatrix()
{
    customWorldToCamera_ = false;
    ++version_;
}

void Camera::OnAttached()
{
    Behaviour::OnAttached();
    // Refresh reads the pose through this pointer; while it is null, the camera counts as sitting
    // unrotated at the origin.
    transform_ = transform().shared();
}

const Camera::Cache& Camera::Refresh() const
{
    const Transform* t = transform_.get();
    Vector3 pos = t ? t->position() : Vector3::zero();
    Quaternion rot = t ? t->rotation() : Quaternion::identity();
    float a = aspect();
    Cache& c = cache_;
    // The aspect is compared as well as the version because a resized screen changes it without
    // any setter running. The comparisons are exact, so even the smallest movement rebuilds the
    // matrices.
    if (c.valid && c.version == version_ && Same(c.position, pos) && Same(c.rotation, rot) && c.aspect == a) return c;

    c.valid = true;
    c.version = version_;
    c.position = pos;
    c.rotation = rot;
    c.aspect = a;
    // A custom projection is used as given: field of view, clip planes and aspect have no effect
    // on it until it is reset.
    if (customProjection_) {
        c.projection = projection_;
    } else if (orthographic_) {
        float h = orthographicSize_, w = orthographicSize_ * a;
        c.projection = Matrix4x4::Ortho(-w, w, -h, h, nearClipPlane_, farClipPlane_);
    } else {
        c.projection = Matrix4x4::Perspective(fieldOfView_, a, nearClipPlane_, farClipPlane_);
    }
    if (customWorldToCamera_) {
        c.worldToCamera = worldToCamera_;
    } else {
        // The inverse of a rotation and translation is exact with the transposed rotation;
        // the third row is negated to turn the engine's forward (+z) into view space -z.
        Matrix4x4 inv = Matrix4x4::Rotate(Quaternion::Inverse(rot));
        Vector3 tr = -(inv.MultiplyVector(pos));
        inv(0, 3) = tr.x;
        inv(1, 3) = tr.y;
        inv(2, 3) = tr.z;
        // This must follow the writes to column 3, since the translation is negated too. For an
        // unrotated camera at z = -10, tr.z is 10 and becomes -10, so the world origin lands at
        // view z -10, which is depth 10.
        for (int col = 0; col < 4; ++col) inv(2, col) = -inv(2, col);
        c.worldToCamera = inv;
    }
    c.culling = c.projection * c.worldToCamera;
    return c;
}

Matrix4x4 Camera::projectionMatrix() const { return Refresh().projection; }
Matrix4x4 Camera::worldToCameraMatrix() const { return Refresh().worldToCamera; }
Matrix4x4 Camera::cullingMatrix() const { return Refresh().culling; }

Vector3 Camera::WorldToViewportPoint(Vector3 world) const
{
    const Cache& c = Refresh();
    Vector4 clip = c.culling * Vector4(world, 1.0f);
    float depth = -c.worldToCamera.MultiplyPoint3x4(world).z;
    // A point with clip w of 0 has no projection, so the division is avoided and the viewport
    // centre is returned with the real depth.
    if (clip.w == 0.0f) return {0.5f, 0.5f, depth};
    return {(clip.x / clip.w + 1.0f) * 0.5f, (clip.y / clip.w + 1.0f) * 0.5f, depth};
}

Vector3 Camera::ViewportToWorldPoint(Vector3 viewport) const
{
    const Cache& c = Refresh();
    float nx = viewport.x * 2.0f - 1.0f, ny = viewport.y * 2.0f - 1.0f;
    // Unproject onto the near plane, then move along the view ray to the asked depth.
    Vector4 v = c.projection.inverse() * Vector4(nx, ny, -1.0f, 1.0f);
    Vector3 view = v.w != 0.0f ? Vector3(v.x / v.w, v.y / v.w, v.z / v.w) : Vector3(v.x, v.y, v.z);
    // The test reads the matrix rather than orthographic_, so it also holds for a custom
    // projection: a perspective matrix takes w from view z, an orthographic one leaves this
    // element 0.
    bool perspective = c.projection(3, 2) != 0.0f;
    if (perspective && view.z != 0.0f)
        view = view * (viewport.z / -view.z);
    else
        view.z = -viewport.z;
    return c.worldToCamera.inverse().MultiplyPoint3x4(view);
}

Vector3 Camera::ViewportToScreenPoint(Vector3 viewport) const
{
    Rect r = pixelRect();
    return {r.x + viewport.x * r.width, r.y + viewport.y * r.height, viewport.z};
}

Vector3 Camera::ScreenToViewportPoint(Vector3 screen) const
{
    Rect r = pixelRect();
    // An empty pixel rectangle yields 0 on that axis instead of dividing by zero.
    return {r.width != 0 ? (screen.x - r.x) / r.width : 0.0f, r.height != 0 ? (screen.y - r.y) / r.height : 0.0f,
            screen.z};
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const { return ViewportToScreenPoint(WorldToViewportPoint(world)); }
Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const { return ViewportToWorldPoint(ScreenToViewportPoint(screen)); }

}  // namespace engine
