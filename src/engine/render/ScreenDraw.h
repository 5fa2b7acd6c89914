#pragma once
// Two-dimensional draws laid over a camera's picture: what the UI canvases hand to the
// render pass. Layers above the render pass fill a list per frame through a source they
// register; whichever backend draws the frame draws the list after the scene, batch by
// batch in order (the list is already in the canvases' sort order), with alpha blending
// and no depth test.
#include <cstdint>
#include <vector>

#include "engine/core/Object.h"
#include "engine/math/Rect.h"

namespace engine {

class Camera;
class Texture;

// A corner of a screen triangle. x and y are pixels of the target, (0, 0) at its bottom
// left; u and v address the batch's texture, (0, 0) at its bottom left; rgba multiplies
// the texture's colour (red in the lowest byte).
struct ScreenVertex {
    float x = 0;
    float y = 0;
    float u = 0;
    float v = 0;
    std::uint32_t rgba = 0xffffffffu;
};

enum class ScreenTextureUse : std::uint8_t {
    Colour = 0,    // the texture's colour, times the vertex colour
    Coverage = 1,  // the texture's first channel is coverage (a glyph atlas): the vertex
                   // colour with the coverage as alpha
};

// A run of triangles drawn with one texture and one clip rectangle.
struct ScreenBatch {
    Ref<Texture> texture;  // null draws the vertex colour alone
    ScreenTextureUse use = ScreenTextureUse::Colour;
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;  // a multiple of three
    bool clipped = false;
    Rect clip;  // in target pixels, when clipped
};

struct ScreenDrawList {
    std::vector<ScreenVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<ScreenBatch> batches;

    void Clear()
    {
        vertices.clear();
        indices.clear();
        batches.clear();
    }
};

// Something that lays draws over the picture of a camera. `camera` is null for the
// screen itself (after every camera has drawn); width and height are the target's pixels.
class IScreenDrawSource {
public:
    virtual ~IScreenDrawSource() = default;
    virtual void FillScreenDraws(const Camera* camera, int width, int height, ScreenDrawList& out) = 0;
};

}  // namespace engine
