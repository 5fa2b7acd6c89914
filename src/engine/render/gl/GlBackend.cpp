/*
 * Draws frames with OpenGL into offscreen targets: a render texture's own target, or one that
 * stands for the screen. DrawCamera clears the camera's rectangle, draws its calls in order and
 * lays the overlays on top; EndFrame adds the overlays of the screen itself and checks for errors.
 * Drawing into a render texture only marks it, and its pixels come back through ReadBack when
 * someone reads them. Mesh and overlay passes share one GL context, so each sets the state it
 * depends on.
 */
#include "engine/render/gl/GlBackend.h"

#include <cmath>

#include "engine/core/Application.h"
#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/render/Camera.h"
#include "engine/render/GpuBuffer.h"
#include "engine/render/InstancedDraw.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"

namespace engine {

namespace {
// Samplers are set to this unit and textures are bound to it, for meshes and overlays alike, so
// both sides must use the same constant.
constexpr GLuint kMainTextureUnit = 0;

// The linear value of a colour given as it looks (sRGB); alpha stays.
Color Linear(Color c)
{
    // The curve has a straight part near black and a power part above it: 0.5 becomes about 0.214,
    // while 0 and 1 stay as they are.
    auto f = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    return {f(c.r), f(c.g), f(c.b), c.a};
}

// The draw's per-instance matrices: its property block's "positionBuffer", else its
// material's.
Ref<GpuBuffer> PositionBuffer(const DrawCall& d, const Material& material)
{
    if (d.properties) {
        // An entry in the property block wins whatever it holds; the material is asked only when
        // the name is absent.
        auto it = d.properties->buffers().find("positionBuffer");
        if (it != d.properties->buffers().end()) return it->second.As<GpuBuffer>();
    }
    return material.GetBuffer("positionBuffer").As<GpuBuffer>();
}

struct PixelBox {
    int x = 0, y = 0, width = 0, height = 0;
};

// Draws with the program and vertex array that the caller has bound. The start counts indices but
// GL wants bytes, so an indexStart of 36 becomes offset 144; baseVertex is added to each index as
// it is read.
void DrawSubMesh(const SubMesh& sub)
{
    glDrawElementsBaseVertex(
        GL_TRIANGLES, static_cast<GLsizei>(sub.indexCount), GL_UNSIGNED_INT,
        reinterpret_cast<const void*>(static_cast<std::uintptr_t>(sub.indexStart) * sizeof(std::uint32_t)),
        sub.baseVertex);
}

PixelBox Pixels(const Rect& r)
{
    // Rounds the edges, not the size, so that neighbours meet without a gap or an overlap: two
    // halves of a target 101 wide, split at 50.5, become columns 0 to 50 and 51 to 100.
    const int x0 = static_cast<int>(std::lround(r.x)), y0 = static_cast<int>(std::lround(r.y));
    const int x1 = static_cast<int>(std::lround(r.xMax())), y1 = static_cast<int>(std::lround(r.yMax()));
    return {x0, y0, x1 - x0, y1 - y0};
}
}  // namespace

GlBackend::GlBackend()
{
    // The array is indexed by the value of the shader kind, which is also how the draws look
    // programs up.
    programs_[static_cast<int>(GlShaderKind::Unlit)] = BuildMeshProgram(GlShaderKind::Unlit);
    programs_[static_cast<int>(GlShaderKind::Lit)] = BuildMeshProgram(GlShaderKind::Lit);
    programs_[static_cast<int>(GlShaderKind::Instanced)] = BuildMeshProgram(GlShaderKind::Instanced);
    overlay_ = BuildOverlayProgram();

    glCreateBuffers(1, &overlayVertices_);
    glCreateBuffers(1, &overlayIndices_);
    glCreateVertexArrays(1, &overlayArray_);
    // The vertex array remembers the buffer names, not their storage, so DrawOverlays can refill
    // both buffers each frame without repeating this setup. The stride and offsets follow
    // ScreenVertex, and a change to that struct has to be matched here.
    glVertexArrayVertexBuffer(overlayArray_, 0, overlayVertices_, 0, sizeof(ScreenVertex));
    glVertexArrayElementBuffer(overlayArray_, overlayIndices_);
    glEnableVertexArrayAttrib(overlayArray_, 0);
    glVertexArrayAttribFormat(overlayArray_, 0, 2, GL_FLOAT, GL_FALSE, offsetof(ScreenVertex, x));
    glEnableVertexArrayAttrib(overlayArray_, 1);
    glVertexArrayAttribFormat(overlayArray_, 1, 2, GL_FLOAT, GL_FALSE, offsetof(ScreenVertex, u));
    glEnableVertexArrayAttrib(overlayArray_, 2);
    // Four bytes are read as values from 0 to 1, so the default 0xffffffff arrives as opaque
    // white.
    glVertexArrayAttribFormat(overlayArray_, 2, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(ScreenVertex, rgba));
    for (GLuint a = 0; a < 3; ++a) glVertexArrayAttribBinding(overlayArray_, a, 0);
    SizeScreen();
}

GlBackend::~GlBackend()
{
    // GL deletes names in the current context, so this backend's own must be current first.
    device_.MakeCurrent();
    for (auto& p : programs_) glDeleteProgram(p.program);
    glDeleteProgram(overlay_.program);
    glDeleteVertexArrays(1, &overlayArray_);
    glDeleteBuffers(1, &overlayVertices_);
    glDeleteBuffers(1, &overlayIndices_);
    GlResources::Free(screen_);
}

GlBackend& GlBackend::Install()
{
    auto backend = std::make_shared<GlBackend>();
    // The reference is taken before the move empties the pointer. The render system then owns the
    // backend, and the reference holds only as long as the backend stays alive.
    GlBackend& out = *backend;
    RenderSystem::Instance().SetBackend(std::move(backend));
    return out;
}

// Null when no backend is set or when it is of another kind.
GlBackend* GlBackend::Installed() { return dynamic_cast<GlBackend*>(RenderSystem::Instance().backend()); }

void GlBackend::SizeScreen()
{
    // Runs before each camera and at the end of the frame, so the target follows the size of the
    // screen. The lower limit of 1 keeps it a real surface when the screen reports zero.
    GlResources::Size(screen_, std::max(1, Screen::width()), std::max(1, Screen::height()));
}

const GlMeshProgram& GlBackend::ProgramFor(const Material* material)
{
    // A draw of one copy has no instance matrices: an instancing material draws it lit.
    GlShaderKind kind = material ? ShaderKindFor(material->shader()) : GlShaderKind::Lit;
    if (kind == GlShaderKind::Instanced) kind = GlShaderKind::Lit;
    return programs_[static_cast<int>(kind)];
}

void GlBackend::UseMaterial(const GlMeshProgram& p, const Material* material)
{
    // A material without a colour draws white: its texture alone, or a plain surface.
    const Color c = material && material->HasProperty("_Color") ? material->color() : Color(1, 1, 1, 1);
    // Uniforms go to the program in use, so the caller must have made p current before this call.
    glUniform4f(p.color, c.r, c.g, c.b, c.a);
    const Ref<Texture> texture = material ? material->mainTexture() : nullptr;
    // Binds even when there is no texture, so that the one from the previous draw does not carry
    // over.
    glBindTextureUnit(kMainTextureUnit, resources_.TextureOf(texture ? texture.get() : nullptr));
}

void GlBackend::DrawCamera(const Camera& camera, std::span<const DrawCall> draws,
                           std::span<IScreenDrawSource* const> overlays)
{
    device_.MakeCurrent();
    SizeScreen();
    const Ref<RenderTexture> texture = camera.targetTexture();
    GlTarget& target = texture ? resources_.TargetOf(*texture) : screen_;
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    // Shaders and clears work in linear values; with this on, GL converts to sRGB as it writes to
    // an sRGB surface.
    glEnable(GL_FRAMEBUFFER_SRGB);

    const PixelBox view = Pixels(camera.pixelRect());
    // An empty rectangle skips the clear and the scene, but the overlays below are still drawn.
    if (view.width > 0 && view.height > 0) {
        glViewport(view.x, view.y, view.width, view.height);
        // A clear ignores the viewport but obeys the scissor. Without it, a camera covering the
        // right half would wipe the picture of the one on the left.
        glEnable(GL_SCISSOR_TEST);
        glScissor(view.x, view.y, view.width, view.height);
        // Clears obey the write masks too, so both must be open before the switch.
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        switch (camera.clearFlags()) {
            // No sky is drawn: this mode fills with the background colour just as SolidColor does.
            case CameraClearFlags::Skybox:
            case CameraClearFlags::SolidColor: {
                const Color b = camera.backgroundColor();
                // The framebuffer stores sRGB: the clear colour is given in linear values.
                const Color l = Linear(b);
                glClearColor(l.r, l.g, l.b, l.a);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                break;
            }
            // The colours stay, so this camera draws over what is already in the target without
            // being hidden by its depth.
            case CameraClearFlags::Depth:
                glClear(GL_DEPTH_BUFFER_BIT);
                break;
            case CameraClearFlags::Nothing:
                break;
        }

        glEnable(GL_DEPTH_TEST);
        // Less or equal: a camera that keeps the depth of the last frame draws the same
        // surfaces again.
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_BLEND);
        // Both faces: the meshes' winding is not something content is asked to keep.
        glDisable(GL_CULL_FACE);
        const Matrix4x4 viewProjection = camera.cullingMatrix();
        const Vector3 toward = light.direction.normalized();
        const Color lightColor = Linear(light.color), ambient = Linear(light.ambient);
        // Zero names no program, so the first draw of each camera sets one up. Uniforms belong to
        // a program, so each switch loads the camera and light values again, while runs of draws
        // with the same program skip that work.
        GLuint bound = 0;
        auto use = [&](const GlMeshProgram& p) {
            if (p.program == bound) return;
            bound = p.program;
            glUseProgram(p.program);
            glUniformMatrix4fv(p.viewProjection, 1, GL_FALSE, viewProjection.m.data());
            glUniform3f(p.lightDirection, toward.x, toward.y, toward.z);
            glUniform3f(p.lightColor, lightColor.r, lightColor.g, lightColor.b);
            glUniform3f(p.ambient, ambient.r, ambient.g, ambient.b);
            glUniform1i(p.mainTexture, static_cast<GLint>(kMainTextureUnit));
        };

        for (const DrawCall& d : draws) {
            if (d.kind == DrawKind::Renderer) {
                if (!d.renderer) continue;
                const auto filter = d.renderer->GetComponent<MeshFilter>();
                if (!filter || !filter->sharedMesh) continue;
                const Mesh& mesh = *filter->sharedMesh;
                const Material* material = d.renderer->sharedMaterial ? d.renderer->sharedMaterial.get() : nullptr;
                const GlMeshProgram& p = ProgramFor(material);
                use(p);
                UseMaterial(p, material);
                glUniformMatrix4fv(p.model, 1, GL_FALSE, d.renderer->transform()->localToWorldMatrix().m.data());
                glBindVertexArray(resources_.MeshOf(mesh).vertexArray);
                // One material covers all the submeshes of a renderer, unlike the direct mesh draw
                // below, which draws just the submesh it names.
                for (int s = 0; s < mesh.subMeshCount(); ++s) DrawSubMesh(mesh.GetSubMesh(s));
                continue;
            }
            const auto mesh = d.meshObject.As<Mesh>();
            const auto material = d.materialObject.As<Material>();
            // Both remaining kinds need a mesh, a material and a submesh in range; a call lacking
            // one is passed over and the next is drawn.
            if (!mesh || !material || d.subMesh < 0 || d.subMesh >= mesh->subMeshCount()) continue;
            if (d.kind == DrawKind::Mesh) {
                const GlMeshProgram& p = ProgramFor(material.get());
                use(p);
                UseMaterial(p, material.get());
                // There is no object behind this draw, so its vertices are taken as world
                // positions.
                glUniformMatrix4fv(p.model, 1, GL_FALSE, Matrix4x4::identity().m.data());
                glBindVertexArray(resources_.MeshOf(*mesh).vertexArray);
                DrawSubMesh(mesh->GetSubMesh(d.subMesh));
                continue;
            }
            // One indirect instanced draw: the GPU reads the five words and each instance its
            // matrix; nothing per instance happens here.
            const auto arguments = d.arguments.As<GpuBuffer>();
            const auto positions = PositionBuffer(d, *material);
            if (!arguments || !arguments->IsValid() || !positions || !positions->IsValid()) continue;
            // Chosen directly, since ProgramFor would replace the instanced program with the lit
            // one.
            const GlMeshProgram& p = programs_[static_cast<int>(GlShaderKind::Instanced)];
            use(p);
            UseMaterial(p, material.get());
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kPositionBufferBinding, resources_.BufferOf(*positions));
            // With a buffer bound here, the last argument of the draw is a byte offset into it and
            // not a pointer. Five words take 20 bytes, so a second record directly after the first
            // starts at 20. The index range comes from those words; d.subMesh was only checked.
            glBindBuffer(GL_DRAW_INDIRECT_BUFFER, resources_.BufferOf(*arguments));
            glBindVertexArray(resources_.MeshOf(*mesh).vertexArray);
            glDrawElementsIndirect(GL_TRIANGLES, GL_UNSIGNED_INT,
                                   reinterpret_cast<const void*>(static_cast<std::uintptr_t>(d.argumentsOffset)));
            glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
        }
        glBindVertexArray(0);
        glDisable(GL_SCISSOR_TEST);
    }

    // Overlays cover the whole target, not just the camera's rectangle, which is why the scissor
    // was turned off above.
    DrawOverlays(overlays, &camera, target.width, target.height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Follows the overlays, so the next read of the texture fetches scene and overlays together.
    if (texture) texture->MarkDrawnOnDevice();
}

void GlBackend::DrawOverlays(std::span<IScreenDrawSource* const> overlays, const Camera* camera, int width, int height)
{
    // State is set up for the first source that has something to draw, and restored at the end
    // only if that happened. The caller must have bound the framebuffer.
    bool ready = false;
    for (IScreenDrawSource* source : overlays) {
        list_.Clear();
        source->FillScreenDraws(camera, width, height, list_);
        if (list_.batches.empty() || list_.vertices.empty() || list_.indices.empty()) continue;
        if (!ready) {
            ready = true;
            glViewport(0, 0, width, height);
            glDisable(GL_DEPTH_TEST);
            glDepthMask(GL_FALSE);
            glEnable(GL_BLEND);
            // Alpha uses its own factors so that an opaque target stays opaque: alpha 0.5 over 1
            // gives 0.5 + 1 * 0.5 = 1, where the colour factors would give 0.75.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glUseProgram(overlay_.program);
            glUniform2f(overlay_.targetSize, static_cast<float>(width), static_cast<float>(height));
            glUniform1i(overlay_.texture, static_cast<GLint>(kMainTextureUnit));
            glBindVertexArray(overlayArray_);
        }
        // The lists change every frame: the buffers are given new storage each time, so the
        // driver need not wait for the last frame's draws.
        glNamedBufferData(overlayVertices_, static_cast<GLsizeiptr>(list_.vertices.size() * sizeof(ScreenVertex)),
                          list_.vertices.data(), GL_STREAM_DRAW);
        glNamedBufferData(overlayIndices_, static_cast<GLsizeiptr>(list_.indices.size() * sizeof(std::uint32_t)),
                          list_.indices.data(), GL_STREAM_DRAW);
        for (const ScreenBatch& b : list_.batches) {
            // The start is tested first because the subtraction is unsigned and would wrap. With 6
            // indices, a batch starting at 3 may hold at most 3; a longer one is skipped whole.
            if (b.indexCount == 0 || b.firstIndex > list_.indices.size() ||
                b.indexCount > list_.indices.size() - b.firstIndex)
                continue;
            if (b.clipped) {
                const PixelBox clip = Pixels(b.clip);
                // An empty clip hides the batch, and GL refuses a negative scissor size.
                if (clip.width <= 0 || clip.height <= 0) continue;
                glEnable(GL_SCISSOR_TEST);
                glScissor(clip.x, clip.y, clip.width, clip.height);
            } else {
                // The scissor stays on between draws, so a batch without a clip has to switch it
                // off or it would inherit the previous one's.
                glDisable(GL_SCISSOR_TEST);
            }
            const bool coverage = b.use == ScreenTextureUse::Coverage;
            glUniform1i(overlay_.coverage, coverage ? 1 : 0);
            glBindTextureUnit(kMainTextureUnit, resources_.TextureOf(b.texture ? b.texture.get() : nullptr, coverage));
            glDrawElements(
                GL_TRIANGLES, static_cast<GLsizei>(b.indexCount), GL_UNSIGNED_INT,
                reinterpret_cast<const void*>(static_cast<std::uintptr_t>(b.firstIndex) * sizeof(std::uint32_t)));
        }
    }
    if (ready) {
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        // Depth writes are reopened here, but depth testing stays off until DrawCamera enables it
        // for its scene.
        glDepthMask(GL_TRUE);
        glBindVertexArray(0);
    }
}

void GlBackend::EndFrame(std::span<IScreenDrawSource* const> overlays)
{
    device_.MakeCurrent();
    SizeScreen();
    glBindFramebuffer(GL_FRAMEBUFFER, screen_.framebuffer);
    glEnable(GL_FRAMEBUFFER_SRGB);
    // A null camera asks the sources for the draws of the screen itself, on top of what the
    // cameras left there.
    DrawOverlays(overlays, nullptr, screen_.width, screen_.height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    resources_.Sweep();
    // GL holds an error until it is asked, so this one check also covers the camera passes of the
    // frame, though it cannot tell which call failed.
    if (const GLenum error = glGetError(); error != GL_NO_ERROR)
        Log::Error("OpenGL reported error " + std::to_string(error) + " while drawing a frame");
}

void GlBackend::ReadBack(const RenderTexture& texture, std::vector<Color32>& pixels)
{
    const GlTarget* target = resources_.FindTarget(texture);
    // A texture with no target on the device leaves the caller's pixels untouched.
    if (!target) return;
    device_.MakeCurrent();
    GlResources::Read(*target, pixels);
}

std::vector<Color32> GlBackend::ReadScreen()
{
    device_.MakeCurrent();
    std::vector<Color32> out;
    GlResources::Read(screen_, out);
    // A screen shows no transparency: what a camera's background or an overlay left of
    // alpha is not part of the picture.
    for (Color32& p : out) p.a = 255;
    return out;
}

void GlBackend::Finish()
{
    device_.MakeCurrent();
    // Waits until the device has completed all the commands given so far.
    glFinish();
}

std::vector<Color32> GlBackend::ReadCamera(const Camera& camera)
{
    // pixels() fetches from the device if a draw is pending. A camera without a texture yields the
    // whole screen, including what other cameras drew there.
    if (const Ref<RenderTexture> texture = camera.targetTexture()) return texture->pixels();
    return ReadScreen();
}

}  // namespace engine
