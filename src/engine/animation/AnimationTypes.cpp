/*
 * Registers the animator type with its layer count and speed; a repeat call finds the type already
 * there and changes nothing.
 */
#include "engine/animation/AnimationTypes.h"

#include "engine/animation/Animator.h"
#include "engine/core/TypeRegistry.h"

namespace engine {

void RegisterAnimationTypes()
{
    auto& registry = TypeRegistry::Instance();
    if (registry.Find(typeid(Animator))) return;
    registry.Register<Animator>("Animator")
        .Property("layerCount", &Animator::layerCount, &Animator::SetLayerCount)
        .Field("speed", &Animator::speed);
}

}  // namespace engine
