#pragma once
// The animator of a scene object. Nothing is skinned or blended here: an animator keeps
// its playback time and its layers, and the frame's animation update (after Update, the
// step routines and the repeating invokes, before LateUpdate) first advances every
// enabled animator on an active object by the frame's delta times its speed, and then runs
// each one's IK pass: once per layer, in layer order, the enabled behaviours of the
// animator's object hear OnAnimatorIK(layerIndex).
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/World.h"

namespace engine {

class Animator : public Behaviour {
public:
    // At least one: the base layer. Throws ArgumentException for fewer.
    int layerCount() const { return layerCount_; }
    void SetLayerCount(int count);
    // Playback speed; 0 holds the animation, and a negative speed runs it backwards.
    float speed = 1.0f;

    // Seconds of animation played, as the last animation update left it.
    double playbackTime() const { return playbackTime_; }

    void OnEnable() override;

    std::string TypeName() const override { return "Animator"; }

private:
    friend class AnimationSystem;
    int layerCount_ = 1;
    double playbackTime_ = 0;
    bool listed_ = false;
};

// The frame's animation update over the context's animators, registered with the world
// when the first animator is enabled.
class AnimationSystem : public WorldSystem {
public:
    static AnimationSystem& Instance();

    void AnimationUpdate(float dt) override;

private:
    friend class Animator;
    std::vector<std::shared_ptr<Animator>> animators_;
};

}  // namespace engine
