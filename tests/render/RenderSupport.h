#pragma once
// A camera at the origin looking down +z and renderers placed in front of it or not, with
// a behaviour that writes down the render pass's calls in order.
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Context.h"
#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Renderer.h"

namespace rendertest {

using namespace engine;

inline void Frames(int n = 1, float dt = 1.0f / 60)
{
    for (int i = 0; i < n; ++i) World::Instance().Step(dt);
}

inline std::vector<std::string>& Calls()
{
    // Per engine context: each test case starts with an empty list.
    struct Lines {
        std::vector<std::string> lines;
    };
    return engine::Context::Current().Get<Lines>().lines;
}

// Writes "<object>:<call>" for each visibility call it hears.
class Recorder : public Behaviour {
public:
    void OnBecameVisible() override { Calls().push_back(name() + ":visible"); }
    void OnBecameInvisible() override { Calls().push_back(name() + ":invisible"); }
    void OnWillRenderObject() override { Calls().push_back(name() + ":will"); }
};

inline Ref<Camera> MakeCamera(const std::string& name = "cam", Vector3 at = {}, Vector3 euler = {})
{
    auto go = Entity::Create(name);
    go->transform()->SetPosition(at);
    go->transform()->SetEulerAngles(euler);
    return go->AddComponent<Camera>();
}

// A unit box with a recorder, at `at`.
inline Ref<MeshRenderer> MakeBox(const std::string& name, Vector3 at, bool record = true)
{
    auto go = Entity::Create(name);
    go->transform()->SetPosition(at);
    auto r = go->AddComponent<MeshRenderer>();
    r->SetLocalBounds(Bounds({}, {1, 1, 1}));
    r->meshName = "Cube";
    r->materialName = "Red";
    if (record) go->AddComponent<Recorder>();
    return r;
}

inline std::vector<std::string> TakeCalls() { return std::exchange(Calls(), {}); }

}  // namespace rendertest
