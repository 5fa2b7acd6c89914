#include "driving/IsRenderByCamera.h"

#include "engine/render/Camera.h"
#include "engine/core/Entity.h"
#include "engine/core/Log.h"

using namespace engine;

void IsRenderByCamera::Start() { rend = GetComponent<Renderer>(); }

void IsRenderByCamera::Update()
{
    // An object without a renderer (or whose renderer is gone) is drawn by no camera.
    if (rend && rend->isVisible())
        Log::Error("red cube is Visible");
    else
        Log::Error("red cube not Visible");
    auto main = Camera::main();
    if (main && main->useOcclusionCulling()) Log::Info("currrent occluson is using");
}
