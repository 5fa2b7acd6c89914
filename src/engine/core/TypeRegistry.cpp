/*
 * Keeps one description per component type, found by name or by C++ type, and uses its field list
 * to copy or empty a component's fields. The name table owns the descriptions and the type table
 * points into it. Field values travel as FieldValue copies: read with get, changed by Remap,
 * written back with set.
 */
#include "engine/core/TypeRegistry.h"

#include <algorithm>

#include "engine/core/Context.h"
#include "engine/core/Errors.h"

namespace engine {

void ThrowFieldType(const std::string& field)
{
    throw ArgumentException("The field '" + field + "' cannot take a value of that type");
}

// The first match wins. Base fields stand in front, so a base field hides a later one of the same
// name.
const FieldInfo* ComponentType::FindField(const std::string& field) const
{
    for (auto& f : fields)
        if (f.name == field) return &f;
    return nullptr;
}

namespace {
// References inside records are remapped as well.
void Remap(FieldValue& v, const std::function<Ref<Object>(const Ref<Object>&)>& remap)
{
    if (auto* r = std::get_if<Ref<Object>>(&v)) {
        v = remap(*r);
    } else if (auto* list = std::get_if<std::vector<Ref<Object>>>(&v)) {
        for (auto& e : *list) e = remap(e);
    } else if (auto* records = std::get_if<std::vector<FieldRecord>>(&v)) {
        for (auto& record : *records)
            for (auto& [name, value] : record.fields) Remap(value, remap);
    }
}
bool HoldsReferences(const FieldValue& v)
{
    // Tests the stored pointer itself, since that is what keeps an object alive.
    if (auto* r = std::get_if<Ref<Object>>(&v)) return static_cast<bool>(r->shared());
    if (auto* list = std::get_if<std::vector<Ref<Object>>>(&v))
        return std::any_of(list->begin(), list->end(), [](const Ref<Object>& e) { return e.shared() != nullptr; });
    if (auto* records = std::get_if<std::vector<FieldRecord>>(&v))
        for (auto& record : *records)
            for (auto& [name, value] : record.fields)
                if (HoldsReferences(value)) return true;
    return false;
}
}  // namespace

TypeRegistry& TypeRegistry::Instance() { return engine::Context::Current().Get<TypeRegistry>(); }

ComponentType& TypeRegistry::Add(const std::string& name, std::type_index type)
{
    auto& slot = byName_[name];
    // An existing description is filled again in place, and the map holds it by pointer, so
    // addresses handed out by Find stay valid when the map grows or a name is registered again.
    if (!slot) slot = std::make_unique<ComponentType>();
    slot->name = name;
    slot->fields.clear();  // registering again describes the type anew
    byType_[type] = slot.get();
    return *slot;
}

const ComponentType* TypeRegistry::Find(const std::string& name) const
{
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second.get();
}

const ComponentType* TypeRegistry::Find(std::type_index type) const
{
    auto it = byType_.find(type);
    return it == byType_.end() ? nullptr : it->second;
}

std::vector<const ComponentType*> TypeRegistry::Types() const
{
    std::vector<const ComponentType*> out;
    for (auto& [name, type] : byName_) out.push_back(type.get());
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->name < b->name; });
    return out;
}

std::shared_ptr<Component> TypeRegistry::Create(const std::string& name) const
{
    auto* t = Find(name);
    return t && t->create ? t->create() : nullptr;
}

void TypeRegistry::CopyFields(const Component& from, Component& to,
                              const std::function<Ref<Object>(const Ref<Object>&)>& remap) const
{
    auto* t = Of(from);
    // Both must have the same registered type, because the accessors cast without a check;
    // otherwise nothing is copied.
    if (!t || Of(to) != t) return;
    for (auto& f : t->fields) {
        // v is a copy, so remapping leaves the source component untouched.
        FieldValue v = f.get(from);
        if (remap) Remap(v, remap);
        f.set(to, v);
    }
}

void TypeRegistry::ReleaseReferences(Component& c) const
{
    auto* t = Of(c);
    if (!t) return;
    for (auto& f : t->fields) {
        FieldValue v = f.get(c);
        // Fields without references are not written back, which spares running their setters. A
        // list of three references keeps its length and ends with three empty ones.
        if (!HoldsReferences(v)) continue;
        Remap(v, [](const Ref<Object>&) { return Ref<Object>(); });
        f.set(c, v);
    }
}

}  // namespace engine
