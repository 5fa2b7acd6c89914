/*
 * Keeps device copies of engine meshes, textures, buffers and render textures, made on first use
 * and refreshed when the object's version changes. Each lookup finds the entry by the object's
 * address, checks its weak owner and version, and rebuilds or rewrites the copy if either is
 * stale. Render textures work both ways: engine pixels are uploaded when their memory version
 * moves, and Read fetches what was drawn. Sweep drops copies whose objects are gone, and every
 * call that touches GL needs the context current.
 */
#include "engine/render/gl/GlResources.h"

#include "engine/render/GpuBuffer.h"
#include "engine/render/Mesh.h"
#include "engine/render/Texture.h"

namespace engine {

namespace {
// Whether the entry still stands for its object (alive, at this version of its data).
template <class E>
bool Current(const E& entry, std::uint64_t version)
{
    // A fresh entry has an empty owner and so counts as expired, which makes the first lookup
    // build the copy. The owner test also catches a new object placed at a dead one's address.
    return !entry.owner.expired() && entry.version == version;
}

// Trilinear blends between mipmap levels only when there are levels: with none it becomes
// GL_LINEAR. Bilinear with mipmaps takes the nearest level.
GLint Filter(FilterMode mode, bool mipmaps)
{
    if (mode == FilterMode::Point) return mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
    if (mode == FilterMode::Trilinear && mipmaps) return GL_LINEAR_MIPMAP_LINEAR;
    return mipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR;
}

void Sampling(GLuint name, const Texture& texture, bool mipmaps)
{
    const GLint wrap = texture.wrapMode() == TextureWrapMode::Clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTextureParameteri(name, GL_TEXTURE_WRAP_S, wrap);
    glTextureParameteri(name, GL_TEXTURE_WRAP_T, wrap);
    glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, Filter(texture.filterMode(), mipmaps));
    // Magnification has no mipmap variants in GL, so only Point against everything else matters.
    glTextureParameteri(name, GL_TEXTURE_MAG_FILTER,
                        texture.filterMode() == FilterMode::Point ? GL_NEAREST : GL_LINEAR);
}
}  // namespace

// A single white texel takes the place of an absent texture; multiplying by it leaves the
// material's colour unchanged.
GlResources::GlResources()
{
    glCreateTextures(GL_TEXTURE_2D, 1, &white_);
    glTextureStorage2D(white_, 1, GL_RGBA8, 1, 1);
    const std::uint8_t white[4] = {255, 255, 255, 255};
    glTextureSubImage2D(white_, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, white);
}

GlResources::~GlResources()
{
    for (auto& [k, e] : meshes_) Free(e.device);
    for (auto& [k, e] : textures_) Free(e.device);
    for (auto& [k, e] : linearTextures_) Free(e.device);
    for (auto& [k, e] : buffers_) Free(e.device);
    for (auto& [k, e] : targets_) Free(e.device);
    glDeleteTextures(1, &white_);
}

// GL ignores the name 0 when deleting, so an entry that was never filled can be freed, and the
// reset prevents a second delete of the same names.
void GlResources::Free(GlMesh& m)
{
    glDeleteVertexArrays(1, &m.vertexArray);
    glDeleteBuffers(1, &m.vertices);
    glDeleteBuffers(1, &m.indices);
    m = {};
}

void GlResources::Free(GlTarget& t)
{
    glDeleteFramebuffers(1, &t.framebuffer);
    glDeleteTextures(1, &t.colour);
    glDeleteRenderbuffers(1, &t.depth);
    t.framebuffer = t.colour = t.depth = 0;
    t.width = t.height = 0;
}

const GlMesh& GlResources::MeshOf(const Mesh& mesh)
{
    auto& e = meshes_[&mesh];
    if (Current(e, mesh.version()) && e.device.vertexArray) return e.device;
    // The buffers have immutable storage, so a changed mesh gets new ones instead of an update in
    // place.
    Free(e.device);
    e.owner = mesh.weak_from_this();
    e.version = mesh.version();

    // One interleaved vertex: position, normal, texture coordinate.
    const auto& p = mesh.vertices();
    const auto& n = mesh.normals();
    const auto& uv = mesh.uv();
    std::vector<float> data;
    data.reserve(p.size() * 8);
    for (std::size_t i = 0; i < p.size(); ++i) {
        // Missing normals become zero vectors, which the lit shader recognises by their length.
        // Normals or coordinates that are present must be at least as many as the vertices, since
        // they share the index.
        const Vector3 normal = n.empty() ? Vector3::zero() : n[i];
        const Vector2 t = uv.empty() ? Vector2() : uv[i];
        data.insert(data.end(), {p[i].x, p[i].y, p[i].z, normal.x, normal.y, normal.z, t.x, t.y});
    }
    GlMesh& m = e.device;
    glCreateBuffers(1, &m.vertices);
    // GL refuses storage of size zero, so an empty mesh still gets room for one float.
    glNamedBufferStorage(m.vertices, static_cast<GLsizeiptr>(std::max<std::size_t>(data.size(), 1) * sizeof(float)),
                         data.empty() ? nullptr : data.data(), 0);
    glCreateBuffers(1, &m.indices);
    const auto& idx = mesh.indices();
    glNamedBufferStorage(m.indices,
                         static_cast<GLsizeiptr>(std::max<std::size_t>(idx.size(), 1) * sizeof(std::uint32_t)),
                         idx.empty() ? nullptr : idx.data(), 0);
    glCreateVertexArrays(1, &m.vertexArray);
    // Eight floats make a stride of 32 bytes, with the attributes at bytes 0, 12 and 24, all read
    // through binding 0.
    glVertexArrayVertexBuffer(m.vertexArray, 0, m.vertices, 0, 8 * sizeof(float));
    glVertexArrayElementBuffer(m.vertexArray, m.indices);
    const GLuint offsets[3] = {0, 3 * sizeof(float), 6 * sizeof(float)};
    const GLint sizes[3] = {3, 3, 2};
    for (GLuint a = 0; a < 3; ++a) {
        glEnableVertexArrayAttrib(m.vertexArray, a);
        glVertexArrayAttribFormat(m.vertexArray, a, sizes[a], GL_FLOAT, GL_FALSE, offsets[a]);
        glVertexArrayAttribBinding(m.vertexArray, a, 0);
    }
    return m;
}

GLuint GlResources::Upload(const Texture2D& texture, bool linear, GLuint name)
{
    const int w = texture.width(), h = texture.height();
    const bool mipmaps = texture.mipmapCount() > 1;
    const bool coverage = texture.format() == TextureFormat::Alpha8;
    // An sRGB format makes sampling return linear colour. Coverage is not a colour, so it keeps
    // its raw values, as does a texture requested as linear. The float test comes last and
    // overrides both.
    GLenum format = GL_SRGB8_ALPHA8;
    if (linear || coverage) format = GL_RGBA8;
    if (texture.format() == TextureFormat::RGBAFloat) format = GL_RGBA32F;
    glCreateTextures(GL_TEXTURE_2D, 1, &name);
    glTextureStorage2D(name, mipmaps ? texture.mipmapCount() : 1, format, w, h);
    const std::vector<Color32> pixels = texture.DevicePixels();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTextureSubImage2D(name, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    if (coverage) {
        // An alpha-only texture (a glyph atlas) reads as its coverage in the first channel.
        const GLint swizzle[4] = {GL_ALPHA, GL_ONE, GL_ONE, GL_ALPHA};
        // Red and alpha both return the stored alpha while green and blue read 1: alpha 128
        // samples as about (0.5, 1, 1, 0.5). The overlay shader takes its coverage from red.
        glTextureParameteriv(name, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    // The smaller levels are computed from level 0, so this has to follow the upload.
    if (mipmaps) glGenerateTextureMipmap(name);
    Sampling(name, texture, mipmaps);
    return name;
}

GLuint GlResources::TextureOf(const Texture* texture, bool linear)
{
    if (!texture) return white_;
    // A render texture is sampled straight from its colour attachment, without a copy. It has one
    // level, hence no mipmap filtering, and the linear flag plays no part.
    if (auto* rt = dynamic_cast<const RenderTexture*>(texture)) {
        GlTarget& t = TargetOf(const_cast<RenderTexture&>(*rt));
        Sampling(t.colour, *rt, false);
        return t.colour;
    }
    auto* t2 = dynamic_cast<const Texture2D*>(texture);
    if (!t2) return white_;
    // The format is fixed when storage is made, so a texture used both ways has two separate
    // copies, one in each map.
    auto& e = (linear ? linearTextures_ : textures_)[texture];
    if (Current(e, t2->version()) && e.device.name) return e.device.name;
    Free(e.device);
    e.owner = texture->weak_from_this();
    e.version = t2->version();
    e.device.name = Upload(*t2, linear, 0);
    return e.device.name;
}

GLuint GlResources::BufferOf(const GpuBuffer& buffer)
{
    auto& e = buffers_[&buffer];
    const auto bytes = buffer.bytes();
    if (Current(e, buffer.version()) && e.device.name && e.device.bytes == bytes.size()) return e.device.name;
    // Changed contents of the same size are written into the existing buffer, which keeps its GL
    // name. Growing from 64 to 128 bytes, for instance, needs new storage, because its size is
    // immutable.
    if (!e.device.name || e.device.bytes != bytes.size()) {
        Free(e.device);
        glCreateBuffers(1, &e.device.name);
        // The minimum of 4 bytes avoids a refused zero-size allocation, and the storage flag is
        // what permits glNamedBufferSubData later.
        glNamedBufferStorage(e.device.name, static_cast<GLsizeiptr>(std::max<std::size_t>(bytes.size(), 4)), nullptr,
                             GL_DYNAMIC_STORAGE_BIT);
        // The true size is recorded, not the padded one, so an empty buffer compares 0 with 0 next
        // time and is kept.
        e.device.bytes = bytes.size();
    }
    if (!bytes.empty()) glNamedBufferSubData(e.device.name, 0, static_cast<GLsizeiptr>(bytes.size()), bytes.data());
    e.owner = buffer.weak_from_this();
    e.version = buffer.version();
    return e.device.name;
}

void GlResources::Size(GlTarget& t, int width, int height)
{
    // An unchanged size keeps the picture and depth already drawn; any change discards both.
    if (t.framebuffer && t.width == width && t.height == height) return;
    Free(t);
    t.width = width;
    t.height = height;
    glCreateTextures(GL_TEXTURE_2D, 1, &t.colour);
    glTextureStorage2D(t.colour, 1, GL_SRGB8_ALPHA8, width, height);
    glTextureParameteri(t.colour, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glCreateRenderbuffers(1, &t.depth);
    glNamedRenderbufferStorage(t.depth, GL_DEPTH24_STENCIL8, width, height);
    glCreateFramebuffers(1, &t.framebuffer);
    glNamedFramebufferTexture(t.framebuffer, GL_COLOR_ATTACHMENT0, t.colour, 0);
    glNamedFramebufferRenderbuffer(t.framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    // A camera that clears nothing draws over a new target as over an empty one.
    const GLfloat farthest = 1.0f;
    // The scissor rectangle limits clears too, so it is switched off to reach the whole depth
    // buffer and then put back as it was.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glClearNamedFramebufferfv(t.framebuffer, GL_DEPTH, 0, &farthest);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    // Marks the new colour texture as not yet filled, so the version comparison in TargetOf
    // uploads the engine's pixels into it.
    t.memoryVersion = ~0ull;
}

GlTarget& GlResources::TargetOf(RenderTexture& texture)
{
    auto& e = targets_[&texture];
    // Either the entry is new or its former object has died and the address was reused; freeing
    // the target keeps the old picture from passing to the new object.
    if (e.owner.expired()) {
        Free(e.device);
        e.owner = texture.weak_from_this();
    }
    texture.Create();
    Size(e.device, texture.width(), texture.height());
    // Uploading only on a version change matters: doing it on every lookup would overwrite what
    // cameras have drawn on the device since.
    if (e.device.memoryVersion != texture.memoryVersion()) {
        // What the engine wrote into the memory (a clear, a copy) is what the camera draws on.
        const auto& pixels = texture.pixels();
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTextureSubImage2D(e.device.colour, 0, 0, 0, texture.width(), texture.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                            pixels.data());
        e.device.memoryVersion = texture.memoryVersion();
    }
    return e.device;
}

// Looks without creating, so asking about a texture that has no live target gives null and leaves
// the map as it was.
const GlTarget* GlResources::FindTarget(const RenderTexture& texture) const
{
    auto it = targets_.find(&texture);
    return it == targets_.end() || it->second.owner.expired() ? nullptr : &it->second.device;
}

// Resizes the vector to fit exactly, so a 4 x 2 target gives 8 pixels or 32 bytes. The stored sRGB
// bytes come back undecoded, and the call waits for pending drawing to the texture.
void GlResources::Read(const GlTarget& t, std::vector<Color32>& pixels)
{
    pixels.resize(static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(t.colour, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(pixels.size() * sizeof(Color32)),
                      pixels.data());
}

template <class Map>
void GlResources::SweepMap(Map& map)
{
    for (auto it = map.begin(); it != map.end();) {
        // Locking keeps the object alive while its destroyed flag is tested. An object can be
        // marked destroyed while others still hold it, and its copy is dropped then as well.
        auto owner = it->second.owner.lock();
        if (owner && !owner->IsDestroyed()) {
            ++it;
            continue;
        }
        Free(it->second.device);
        // erase returns the following entry, so the loop advances here or in the branch above,
        // never in its header.
        it = map.erase(it);
    }
}

// Without this call, the entries of dead objects would stay in the maps with their device memory
// until the address is reused or the whole cache is destroyed.
void GlResources::Sweep()
{
    SweepMap(meshes_);
    SweepMap(textures_);
    SweepMap(linearTextures_);
    SweepMap(buffers_);
    SweepMap(targets_);
}

}  // namespace engine
