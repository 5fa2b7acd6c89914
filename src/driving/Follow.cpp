#include "driving/Follow.h"

#include "engine/core/Entity.h"
#include "engine/math/MathUtil.h"
#include "engine/core/Time.h"

using namespace engine;

void Follow::Start()
{
    if (auto car = Entity::FindByTag("car")) carTransform = car->transform();
    offset = Vector3(0, 0.388f, -0.716f);
}

void Follow::LateUpdate()
{
    // Without a truck (none tagged when the camera started, or destroyed since) the
    // camera stays where it is.
    if (!carTransform) return;
    auto self = transform();
    // The truck's scale applies too, so a bigger truck keeps the camera further back.
    const Vector3 target = carTransform->TransformPoint(offset);
    // A frame of 1/3 second or longer lands on the target.
    const float k = MathUtil::Clamp01(Time::deltaTime() * 3.0f);
    const Vector3 position = self->position();
    self->SetPosition(position + (target - position) * k);
    self->LookAt(carTransform->position() + carTransform->up() * 0.5f, Vector3::up());
}
