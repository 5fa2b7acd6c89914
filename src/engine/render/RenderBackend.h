#pragma once
// What turns the render pass's draws into pictures. Without one (the default) the pass
// culls and records draws and nothing is rasterised; with one installed in the render
// pass, the pass hands it each camera's draws at that camera's turn, and the backend
// draws them into the camera's target (its render texture, or the screen).
#include <span>
#include <vector>

#include "engine/math/Color.h"

namespace engine {

class Camera;
class IScreenDrawSource;
class RenderTexture;
struct DrawCall;

class IRenderBackend {
public:
    virtual ~IRenderBackend() = default;
    // One camera's draws of this pass, culled, in the order recorded; `overlays` lay
    // their draws over its picture after the scene.
    virtual void DrawCamera(const Camera& camera, std::span<const DrawCall> draws,
                            std::span<IScreenDrawSource* const> overlays) = 0;
    // After the last camera: the overlays of the screen itself, then the end of the frame.
    virtual void EndFrame(std::span<IScreenDrawSource* const> overlays) = 0;
    // The pixels the backend drew into `texture`, bottom row first, one per texel.
    virtual void ReadBack(const RenderTexture& texture, std::vector<Color32>& pixels) = 0;
};

}  // namespace engine
