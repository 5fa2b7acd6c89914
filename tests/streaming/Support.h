#pragma once
// Shared pieces of the streaming tests: streamable objects that write a journal, a
// detector whose answers a test sets, and random worlds.
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Context.h"
#include "engine/core/Entity.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/math/Bounds.h"
#include "engine/render/Camera.h"
#include "streaming/IDetector.h"
#include "streaming/ISeparateTree.h"
#include "streaming/SceneCameraDetector.h"
#include "streaming/SceneObject.h"
#include "streaming/SceneTransformDetector.h"

namespace streamingtest {

inline std::vector<std::string>& Journal()
{
    // Per engine context: each test case starts with an empty list.
    struct Lines {
        std::vector<std::string> lines;
    };
    return engine::Context::Current().Get<Lines>().lines;
}

// A streamable object that records "show <name>" and "hide <name>".
class TestObject : public ISceneObject {
public:
    TestObject(std::string name, engine::Bounds box, bool showResult = true)
        : name(std::move(name)), box(box), showResult(showResult)
    {
    }
    engine::Bounds Bounds() const override { return box; }
    bool OnShow(const engine::Ref<engine::Transform>& parent) override
    {
        ++shows;
        lastParent = parent;
        Journal().push_back("show " + name);
        return showResult;
    }
    void OnHide() override
    {
        ++hides;
        Journal().push_back("hide " + name);
    }

    std::string name;
    engine::Bounds box;
    bool showResult;
    int shows = 0;
    int hides = 0;
    engine::Ref<engine::Transform> lastParent;
};

// Counts the code requests of another detector and passes everything through.
class CountingDetector : public IDetector {
public:
    explicit CountingDetector(IDetector& inner) : inner(inner) {}
    bool UseCameraCulling() override { return inner.UseCameraCulling(); }
    bool IsDetected(const engine::Bounds& b) override
    {
        ++detectCalls;
        return inner.IsDetected(b);
    }
    int GetDetectedCode(float x, float y, float z, bool ignoreY) override
    {
        ++codeCalls;
        return inner.GetDetectedCode(x, y, z, ignoreY);
    }
    engine::Vector3 Position() override { return inner.Position(); }

    IDetector& inner;
    long codeCalls = 0;
    long detectCalls = 0;
};

// A box detector on a scene object of its own.
inline engine::Ref<SceneTransformDetector> MakeBoxDetector(engine::Vector3 position, engine::Vector3 size)
{
    auto go = engine::Entity::Create("BoxDetector");
    go->transform()->SetPosition(position);
    auto d = go->AddComponent<SceneTransformDetector>();
    d->detectorSize = size;
    return d;
}

// A camera detector on a scene object with a camera; Start has run.
template <class Detector = SceneCameraDetector>
engine::Ref<Detector> MakeCameraDetector(engine::Vector3 position, engine::Vector3 euler, float fov = 60,
                                         float farClip = 300)
{
    auto go = engine::Entity::Create("CameraDetector");
    go->transform()->SetPosition(position);
    go->transform()->SetEulerAngles(euler);
    auto cam = go->AddComponent<engine::Camera>();
    cam->SetFieldOfView(fov);
    cam->SetAspect(16.0f / 9.0f);
    cam->SetFarClipPlane(farClip);
    auto d = go->AddComponent<Detector>();
    d->Start();
    return d;
}

// Random boxes in [lo, hi]; `clustered` puts most of them along a few lines.
inline std::vector<engine::Bounds> RandomBoxes(std::mt19937& rng, int count, engine::Vector3 lo, engine::Vector3 hi,
                                               float maxSize, bool clustered = false)
{
    std::uniform_real_distribution<float> u(0, 1);
    auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
    std::vector<engine::Bounds> out;
    for (int i = 0; i < count; ++i) {
        engine::Vector3 c(lerp(lo.x, hi.x, u(rng)), lerp(lo.y, hi.y, u(rng)), lerp(lo.z, hi.z, u(rng)));
        if (clustered && i % 5 != 0) c.z = lerp(lo.z, hi.z, (i % 3 + 1) / 4.0f) + (u(rng) - 0.5f) * maxSize;
        engine::Vector3 s(u(rng) * maxSize + 0.01f, u(rng) * maxSize + 0.01f, u(rng) * maxSize + 0.01f);
        out.emplace_back(c, s);
    }
    return out;
}

// A behaviour that runs a function in every Update.
class Driver : public engine::Behaviour {
public:
    std::function<void()> onUpdate;
    void Update() override
    {
        if (onUpdate) onUpdate();
    }
};

inline void Frames(int n, float dt)
{
    for (int i = 0; i < n; ++i) engine::World::Instance().Step(dt);
}

// The elements a detector selects, in the order the tree hands them over.
inline std::vector<SceneObject*> Collect(ISeparateTree<SceneObject>& tree, IDetector& d)
{
    std::vector<SceneObject*> out;
    tree.Trigger(d, [&](SceneObject* e) { out.push_back(e); });
    return out;
}

}  // namespace streamingtest
