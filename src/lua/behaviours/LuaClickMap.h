#pragma once
// The clicks a scripted UI component routes to Lua functions: one function per button,
// keyed by the button's scene-object name. The map owns the function references and the
// listeners it put on the buttons; removing an entry takes both away.
#include <map>
#include <string>
#include <vector>

#include "engine/core/Entity.h"
#include "engine/ui/ClickListener.h"
#include "script/LuaRef.h"

namespace LuaFramework {

class LuaClickMap {
public:
    LuaClickMap() = default;
    LuaClickMap(const LuaClickMap&) = delete;
    LuaClickMap& operator=(const LuaClickMap&) = delete;
    ~LuaClickMap() { Clear(); }

    // Routes clicks of go's button to luafunc, called with go. Nothing for an empty go or
    // function. A second button of the same name is refused (ArgumentException), and so
    // is an object without a button (NullReferenceException); neither changes the map.
    void Add(const engine::Ref<engine::Entity>& go, const script::LuaFunction& luafunc);
    // Disposes the function of go's name and takes its listener off; nothing when go is
    // empty or was never added.
    void Remove(const engine::Ref<engine::Entity>& go);
    void Clear();

    bool Contains(const std::string& name) const { return buttons_.count(name) != 0; }
    std::size_t size() const { return buttons_.size(); }
    std::vector<std::string> Names() const;

private:
    struct Entry {
        script::LuaFunction func;
        engine::ClickListener listener;
    };
    std::map<std::string, Entry> buttons_;
};

}  // namespace LuaFramework
