#pragma once
// The device's copies of engine objects: meshes as vertex and index buffers, textures,
// GPU buffers as storage buffers, render textures as framebuffers. Each copy is made on
// first use, kept while its object lives and its data does not change, and freed once
// the object is gone (Sweep, once a frame).
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/math/Color.h"
#include "engine/render/gl/GlApi.h"

namespace engine {

class GpuBuffer;
class Mesh;
class Object;
class RenderTexture;
class Texture;
class Texture2D;

struct GlMesh {
    GLuint vertexArray = 0, vertices = 0, indices = 0;
};

// A framebuffer with a colour texture (sRGB, eight bits a channel) and a depth buffer.
struct GlTarget {
    GLuint framebuffer = 0, colour = 0, depth = 0;
    int width = 0, height = 0;
    std::uint64_t memoryVersion = ~0ull;  // of the render texture's memory last given to it
};

class GlResources {
public:
    GlResources();
    ~GlResources();
    GlResources(const GlResources&) = delete;
    GlResources& operator=(const GlResources&) = delete;

    const GlMesh& MeshOf(const Mesh& mesh);
    // A texture to sample: a Texture2D's pixels (sRGB, or linear where `linear` asks for
    // coverage values), a render texture's colour; a white texel for null.
    GLuint TextureOf(const Texture* texture, bool linear = false);
    GLuint BufferOf(const GpuBuffer& buffer);
    // The framebuffer of a render texture, its memory given to it when the engine changed
    // that memory since.
    GlTarget& TargetOf(RenderTexture& texture);
    // The framebuffer a render texture has, if any, as it is.
    const GlTarget* FindTarget(const RenderTexture& texture) const;
    // A framebuffer of its own, resized to the asked size.
    static void Size(GlTarget& target, int width, int height);
    static void Free(GlTarget& target);
    static void Read(const GlTarget& target, std::vector<Color32>& pixels);

    // Frees the copies of objects that are gone.
    void Sweep();
    // The copies held (meshes, textures, buffers, framebuffers of render textures).
    std::size_t size() const
    {
        return meshes_.size() + textures_.size() + linearTextures_.size() + buffers_.size() + targets_.size();
    }

private:
    template <class Device>
    struct Entry {
        std::weak_ptr<const Object> owner;
        std::uint64_t version = 0;
        Device device;
    };
    struct GlTexture {
        GLuint name = 0;
    };
    struct GlBuffer {
        GLuint name = 0;
        std::size_t bytes = 0;
    };
    static void Free(GlMesh& mesh);
    static void Free(GlTexture& texture) { glDeleteTextures(1, &texture.name); }
    static void Free(GlBuffer& buffer) { glDeleteBuffers(1, &buffer.name); }
    template <class Map>
    static void SweepMap(Map& map);
    GLuint Upload(const Texture2D& texture, bool linear, GLuint name);

    std::unordered_map<const Object*, Entry<GlMesh>> meshes_;
    std::unordered_map<const Object*, Entry<GlTexture>> textures_, linearTextures_;
    std::unordered_map<const Object*, Entry<GlBuffer>> buffers_;
    std::unordered_map<const Object*, Entry<GlTarget>> targets_;
    GLuint white_ = 0;
};

}  // namespace engine
