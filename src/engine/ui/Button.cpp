#include "engine/ui/Button.h"

#include "engine/core/Entity.h"
#include "engine/core/World.h"

namespace engine {

void Button::ButtonClickedEvent::Invoke()
{
    // A copy: a listener may add or remove listeners.
    auto listeners = listeners_;
    for (auto& fn : listeners)
        if (fn) World::Guard(fn);
}

void Button::OnPointerClick(PointerEvent& eventData)
{
    if (eventData.button != InputButton::Left || !interactable || !activeAndEnabled()) return;
    onClick.Invoke();
}

}  // namespace engine
