/*
 * Registers the scripted components under their names, with accessors that let the registry read
 * and write their serialized fields. Object lists go out through ToObjects and come back through
 * FromObjects, which checks each element's type.
 */
#include "lua/behaviours/BehaviourTypes.h"

#include "engine/core/TypeRegistry.h"
#include "lua/behaviours/BaseBehaviour.h"
#include "lua/behaviours/GameBehaviour.h"
#include "lua/behaviours/InjectionBehaviour.h"
#include "lua/behaviours/TexturesBehaviour.h"
#include "lua/behaviours/UIBehaviour.h"

namespace {

// Lists of typed references travel as lists of object references.
template <class T>
std::vector<engine::Ref<engine::Object>> ToObjects(const std::vector<engine::Ref<T>>& list)
{
    // Order and null elements are kept, so positions survive a round trip.
    return {list.begin(), list.end()};
}

template <class T>
std::vector<engine::Ref<T>> FromObjects(const std::vector<engine::Ref<engine::Object>>& list, const std::string& field)
{
    std::vector<engine::Ref<T>> out;
    out.reserve(list.size());
    for (auto& o : list) {
        auto typed = o.template As<T>();
        // A null element is a legal empty slot and stays in the list; only an object of another
        // type is refused.
        if (o && !typed) engine::ThrowFieldType(field);
        out.push_back(typed);
    }
    return out;
}

template <class B>
std::string LuaFile(const B& b)
{
    return b.luaFile;
}
template <class B>
void SetLuaFile(B& b, const std::string& file)
{
    b.luaFile = file;
}

}  // namespace

void RegisterLuaBehaviourTypes()
{
    auto& r = engine::TypeRegistry::Instance();
    // GameBehaviour stands for the whole group: if it is known, the others are taken as registered
    // too, so new types belong below this line.
    if (r.Find(typeid(GameBehaviour))) return;
    r.Register<GameBehaviour>("GameBehaviour").Property("luaFile", &LuaFile<GameBehaviour>, &SetLuaFile<GameBehaviour>);
    r.Register<UIBehaviour>("UIBehaviour").Property("luaFile", &LuaFile<UIBehaviour>, &SetLuaFile<UIBehaviour>);
    r.Register<InjectionBehaviour>("InjectionBehaviour")
        .Property(
            "Injections", [](const InjectionBehaviour& b) { return ToObjects(b.Injections); },
            [](InjectionBehaviour& b, const std::vector<engine::Ref<engine::Object>>& v) {
                // The new list is complete before it is assigned, so a refused element leaves the
                // component's old list as it was.
                b.Injections = FromObjects<engine::Entity>(v, "Injections");
            });
    r.Register<TexturesBehaviour>("TexturesBehaviour")
        .Property(
            "m_Textures", [](const TexturesBehaviour& b) { return ToObjects(b.m_Textures); },
            [](TexturesBehaviour& b, const std::vector<engine::Ref<engine::Object>>& v) {
                b.m_Textures = FromObjects<engine::Sprite>(v, "m_Textures");
            });
    r.Register<BaseBehaviour>("BaseBehaviour");
}
