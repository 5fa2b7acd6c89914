#pragma once
// The engine's types as scripts see them, under the table "Engine": the value types
// (Vector2, Vector3, Vector4, Quaternion, Color), Object, Entity, Component,
// Behaviour, Transform, TextAsset, AssetBundle, WebRequest (the download request),
// RoutineOperation (a started routine), and the static Time, Application,
// Platform, Reachability, Screen, StoredSettings, Log, GizmoPass (its editor mode's
// selection) and Input with KeyCode, TouchPhase and Touch. Every state gets them.
#include <string>

#include "script/Any.h"

namespace script {

void DescribeEngineTypes();
// Engine.Input, Engine.KeyCode, Engine.TouchPhase and Engine.Touch (InputTypes.cpp).
void DescribeInput();
// A value's text as the scripts' host language writes it ("True", "12", "name (Type)").
std::string ToText(const Any& v);

}  // namespace script
