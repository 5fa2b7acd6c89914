#include "engine/animation/Animator.h"

#include <string>

#include "engine/core/Context.h"
#include "engine/core/Entity.h"
#include "engine/core/Errors.h"

namespace engine {

namespace {
bool Animating(const Animator& a) { return !a.IsDestroyed() && a.activeAndEnabled(); }
}  // namespace

void Animator::SetLayerCount(int count)
{
    if (count < 1)
        throw ArgumentException("An animator has at least its base layer; layerCount " + std::to_string(count) +
                                " is too small");
    layerCount_ = count;
}

void Animator::OnEnable()
{
    // Disabling leaves the animator listed; the next update lets it go.
    if (listed_) return;
    listed_ = true;
    AnimationSystem::Instance().animators_.push_back(std::static_pointer_cast<Animator>(shared_from_this()));
}

AnimationSystem& AnimationSystem::Instance()
{
    struct Slot {
        std::shared_ptr<AnimationSystem> system{new AnimationSystem};
        Slot() { World::Instance().AddSystem(system); }
    };
    return *Context::Current().Get<Slot>().system;
}

void AnimationSystem::AnimationUpdate(float dt)
{
    std::erase_if(animators_, [](const std::shared_ptr<Animator>& a) {
        const bool keep = Animating(*a);
        if (!keep) a->listed_ = false;
        return !keep;
    });
    // A copy: an IK callback may enable another animator, which joins from the next frame.
    const auto animators = animators_;
    for (auto& a : animators) a->playbackTime_ += static_cast<double>(dt) * a->speed;
    for (auto& a : animators) {
        for (int layer = 0; layer < a->layerCount(); ++layer) {
            // A callback may switch the animator off or destroy its object: its pass ends.
            if (!Animating(*a)) break;
            for (auto& b : a->entity()->GetComponents<Behaviour>()) {
                if (!b || b.get() == a.get() || !b->enabled()) continue;
                World::Guard([&] { b->OnAnimatorIK(layer); });
            }
        }
    }
}

}  // namespace engine
