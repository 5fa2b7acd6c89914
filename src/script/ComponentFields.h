#pragma once
// A registered component type's fields (engine::TypeRegistry) as properties of its
// exported class, so that each field is described once, in the registry. Values cross as
// the binding carries them everywhere else: numbers, booleans, texts, vectors and objects
// as themselves; lists as Lua arrays and records as tables of their members, both copies
// made on each read and each write.
#include "engine/core/TypeRegistry.h"
#include "script/Lua.h"

namespace script {

class ClassInfo;

void PushFieldValue(lua_State* L, const engine::FieldValue& value);
// The Lua value at idx as a value of the alternative `shape` holds (records: with the
// members of shape's first record). Throws ArgumentError when it does not fit.
engine::FieldValue ToFieldValue(lua_State* L, int idx, const engine::FieldValue& shape);

// Gives info a property for every field of its C++ type's registry entry (none when the
// type is not registered); `component` turns a pointer of the class into its component.
void AddRegistryFields(ClassInfo& info, engine::Component* (*component)(void*));

}  // namespace script
