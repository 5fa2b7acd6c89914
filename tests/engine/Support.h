#pragma once
// Small helpers shared by the engine tests.
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Context.h"
#include "engine/core/World.h"

namespace enginetest {

// One journal per engine context, so that each test case starts with an empty one.
inline std::vector<std::string>& Journal()
{
    struct Lines {
        std::vector<std::string> lines;
    };
    return engine::Context::Current().Get<Lines>().lines;
}

// Writes "<label>:<hook>" to the journal for every lifecycle hook.
class Recorder : public engine::Behaviour {
public:
    std::string label = "r";
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void FixedUpdate() override { Note("FixedUpdate"); }
    void Update() override { Note("Update"); }
    void LateUpdate() override { Note("LateUpdate"); }
    void OnGUI() override { Note("OnGUI"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void Note(const std::string& hook) { Journal().push_back(label + ":" + hook); }
};

inline void Frames(int n, float dt = 0.02f)
{
    for (int i = 0; i < n; ++i) engine::World::Instance().Step(dt);
}

}  // namespace enginetest
