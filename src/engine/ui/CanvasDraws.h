#pragma once
// What the screen-space canvases lay over the pictures: each frame, for the screen (overlay
// canvases, and camera canvases without a camera) or for one camera (its camera canvases),
// the canvases in sort order (sorting order, then the order they were enabled; a nested
// canvas that overrides sorting sorts on its own, any other nested canvas draws in its
// parent's place), and in each the active, enabled graphics with some alpha, a parent
// before its children, as quads in target pixels.
//
// Images draw simple, sliced (the sprite's border kept unstretched, shrunk together when
// the rectangle is smaller than both sides together), tiled (the sprite at its size,
// repeated from the lower left) or filled (horizontal and vertical fills cut; a radial
// fill draws whole above zero); raw images their texture's uv rectangle; texts their
// glyphs from the UI font's atlas for the size they have on the target. World-space
// canvases are not drawn here, and nothing is clipped.
#include "engine/render/ScreenDraw.h"

namespace engine {

class CanvasDraws : public IScreenDrawSource {
public:
    // Adds the context's source to the render pass; once per context, later calls do
    // nothing. The UI's type registration calls it.
    static void Install();

    void FillScreenDraws(const Camera* camera, int width, int height, ScreenDrawList& out) override;
};

}  // namespace engine
