#pragma once
// A clickable element: a click (press and release on it without dragging away) calls
// the listeners of onClick, in the order they were added.
#include <functional>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/ui/EventData.h"

namespace engine {

class Button : public Behaviour, public IPointerClickHandler {
public:
    bool interactable = true;

    class ButtonClickedEvent {
    public:
        void AddListener(std::function<void()> fn) { listeners_.push_back(std::move(fn)); }
        void RemoveAllListeners() { listeners_.clear(); }
        std::size_t listenerCount() const { return listeners_.size(); }
        void Invoke();

    private:
        std::vector<std::function<void()>> listeners_;
    };
    ButtonClickedEvent onClick;

    void OnPointerClick(PointerEvent& eventData) override;

    std::string TypeName() const override { return "Button"; }
};

}  // namespace engine
