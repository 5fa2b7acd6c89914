#pragma once
// A click listener that can be taken off its button on its own. The button's click event
// can only drop all of its listeners at once, so the listeners added here share a single
// entry of it and are kept in a list of their own, in the order they were added.
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/core/Object.h"

namespace engine {

class Button;

class ClickListener {
public:
    ClickListener() = default;
    // Adds fn to the button's click listeners; an empty handle for a missing button or
    // function.
    static ClickListener Add(const Ref<Button>& button, std::function<void()> fn);

    // Takes the listener off its button (nothing when it is already off).
    void Remove();
    // Whether the listener is still on its button's click event.
    bool IsActive() const;

    struct List;

private:
    ClickListener(std::weak_ptr<List> list, std::uint64_t id) : list_(std::move(list)), id_(id) {}
    // The list lives in the button's click event: when the button goes, or its listeners
    // are all removed, the handle finds nothing to take off.
    std::weak_ptr<List> list_;
    std::uint64_t id_ = 0;
};

}  // namespace engine
