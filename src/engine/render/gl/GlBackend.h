#pragma once
// The render pass drawn with OpenGL 4.5, headless (engine/render/gl/GlDevice.h).
//
//   auto& gl = engine::GlBackend::Install();   // throws RenderDeviceUnavailable
//   engine::Screen::SetResolution(1280, 720);  // the screen's size, read every frame
//   ... frames ...
//   std::vector<engine::Color32> picture = gl.ReadScreen();  // bottom row first, RGBA
//
// Installed, every camera draws at its turn in the render pass (depth order) into its
// target texture or the screen: its viewport rectangle, clear flags and background
// colour, its projection and view; the renderers it sees with the mesh of their
// MeshFilter and their shared material, the draws submitted without a renderer (the
// indirect instanced ones with their "positionBuffer"), then the screen draws laid over
// its picture. Reading a render texture's pixels then reads what was drawn.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/math/Color.h"
#include "engine/math/Vector.h"
#include "engine/render/RenderBackend.h"
#include "engine/render/ScreenDraw.h"
#include "engine/render/gl/GlDevice.h"
#include "engine/render/gl/GlPrograms.h"
#include "engine/render/gl/GlResources.h"

namespace engine {

class Material;

// The one light of the lit shaders.
struct DirectionalLight {
    Vector3 direction{0.3f, -1.0f, 0.5f};  // where the light travels, world space
    Color color{1.0f, 0.96f, 0.9f, 1.0f};
    Color ambient{0.25f, 0.27f, 0.3f, 1.0f};
};

class GlBackend : public IRenderBackend {
public:
    // Makes the device; throws RenderDeviceUnavailable naming what is missing.
    GlBackend();
    ~GlBackend() override;

    // Makes a backend and installs it in the current context's render pass, which keeps
    // it until the context ends or another backend (or null) is installed.
    static GlBackend& Install();
    // The installed one; null when none is.
    static GlBackend* Installed();

    // "GL 4.5 (Core Profile) Mesa ... | llvmpipe ...".
    const std::string& deviceName() const { return device_.description(); }
    DirectionalLight light;

    // The screen's picture (Screen::width x Screen::height as of the last frame), bottom
    // row first, opaque: what the cameras without a target texture drew, with the overlays.
    std::vector<Color32> ReadScreen();
    int screenWidth() const { return screen_.width; }
    int screenHeight() const { return screen_.height; }
    // What a camera drew into its target: its render texture, or else the screen.
    std::vector<Color32> ReadCamera(const Camera& camera);
    // Waits until the device has drawn everything asked of it so far.
    void Finish();
    // The device copies of engine objects held (meshes, textures, buffers, render textures).
    std::size_t deviceCopies() const { return resources_.size(); }

    void DrawCamera(const Camera& camera, std::span<const DrawCall> draws,
                    std::span<IScreenDrawSource* const> overlays) override;
    void EndFrame(std::span<IScreenDrawSource* const> overlays) override;
    void ReadBack(const RenderTexture& texture, std::vector<Color32>& pixels) override;

private:
    const GlMeshProgram& ProgramFor(const Material* material);
    void UseMaterial(const GlMeshProgram& program, const Material* material);
    void DrawOverlays(std::span<IScreenDrawSource* const> overlays, const Camera* camera, int width, int height);
    void SizeScreen();

    GlDevice device_;  // first in, last out: everything below lives on its context
    GlResources resources_;
    std::array<GlMeshProgram, 3> programs_;
    GlOverlayProgram overlay_;
    GlTarget screen_;
    GLuint overlayArray_ = 0, overlayVertices_ = 0, overlayIndices_ = 0;
    std::size_t overlayVertexBytes_ = 0, overlayIndexBytes_ = 0;
    ScreenDrawList list_;
};

}  // namespace engine
