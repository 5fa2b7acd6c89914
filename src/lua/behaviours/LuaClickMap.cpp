/*
 * Puts a click listener on a button and keeps it together with its Lua function under the object's
 * name, so that both can be taken away later.
 */
#include "lua/behaviours/LuaClickMap.h"

#include "engine/core/Errors.h"
#include "engine/ui/Button.h"
#include "script/Stack.h"

namespace LuaFramework {

void LuaClickMap::Add(const engine::Ref<engine::Entity>& go, const script::LuaFunction& luafunc)
{
    if (!go || luafunc.IsNull()) return;
    const std::string& name = go->name();
    // This check and the next come before the listener is made, so a refused call leaves the
    // button untouched.
    if (buttons_.count(name))
        throw engine::ArgumentException("An item with the same key has already been added. Key: " + name);
    auto button = go->GetComponent<engine::Button>();
    if (!button) throw engine::NullReferenceException("AddClick: '" + name + "' has no Button");
    // The listener holds the object weakly: the button it sits on belongs to that object.
    engine::WeakRef<engine::Entity> weak(go);
    auto listener = engine::ClickListener::Add(button, [weak, luafunc] { luafunc.Call(weak.Lock()); });
    buttons_.emplace(name, Entry{luafunc, listener});
}

void LuaClickMap::Remove(const engine::Ref<engine::Entity>& go)
{
    if (!go) return;
    // Found by the present name, so an object must keep the name it had in Add until it is
    // removed.
    auto it = buttons_.find(go->name());
    if (it == buttons_.end()) return;
    // The listener goes first, so no click can reach a disposed function.
    it->second.listener.Remove();
    it->second.func.Dispose();
    buttons_.erase(it);
}

void LuaClickMap::Clear()
{
    for (auto& [name, entry] : buttons_) {
        entry.listener.Remove();
        entry.func.Dispose();
    }
    buttons_.clear();
}

// In alphabetical order, as the map sorts its keys.
std::vector<std::string> LuaClickMap::Names() const
{
    std::vector<std::string> out;
    for (auto& [name, entry] : buttons_) out.push_back(name);
    return out;
}

}  // namespace LuaFramework
