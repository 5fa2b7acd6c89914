/*
 * Describes the engine's classes to the scripting layer and defines how its small value types
 * cross the Lua stack. The Stack specialisations copy vectors, quaternions and colours into fresh
 * Lua tables and read them back field by field, and the described lambdas and member pointers take
 * and return C++ values through such conversions. DescribeEngineTypes runs the groups in turn:
 * value types, objects, then classes of statics and constants. ToText turns any script value into
 * a line for the log, which is how Engine.Log accepts every kind of argument.
 */
#include "script/EngineTypes.h"

#include "engine/assets/AssetBundle.h"
#include "engine/core/Application.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Entity.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"
#include "engine/io/StoredSettings.h"
#include "engine/io/WebRequest.h"
#include "engine/render/GizmoPass.h"
#include "script/Class.h"

namespace script {

using namespace engine;

// --- value types' stacks (Vector3's is inline, it is the hot one) ---

void Stack<Vector2>::Push(lua_State* L, const Vector2& v)
{
    // The table is new on each push, so a script holds a copy: changing a field of a vector it
    // read from a property leaves the engine's value as it was until the whole vector is assigned
    // back.
    lua_createtable(L, 0, 2);
    lua_pushnumber(L, v.x);
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, v.y);
    lua_setfield(L, -2, "y");
    // Set last, when both fields exist: lua_setfield honours __newindex, so with the metatable
    // already in place the first store of each field could be diverted. lua_setmetatable pops the
    // metatable and leaves the value on top.
    PushValueMetatable(L, ValueKind::Vector2);
    lua_setmetatable(L, -2);
}
Vector2 Stack<Vector2>::Get(lua_State* L, int idx)
{
    // Only the Lua type is tested, not the metatable, so a plain {x = 1, y = 2} passes this check
    // as well as a table made by Push.
    if (lua_type(L, idx) != LUA_TTABLE) Mismatch(L, idx, "Vector2");
    return {FieldNumber(L, idx, "x", "Vector2"), FieldNumber(L, idx, "y", "Vector2")};
}

void Stack<Vector4>::Push(lua_State* L, const Vector4& v)
{
    lua_createtable(L, 0, 4);
    // The names run parallel to v[i], and Get rebuilds the vector in the same order; a change to
    // one order must be made in the other.
    const char* names[] = {"x", "y", "z", "w"};
    for (int i = 0; i < 4; ++i) {
        lua_pushnumber(L, v[i]);
        lua_setfield(L, -2, names[i]);
    }
    PushValueMetatable(L, ValueKind::Vector4);
    lua_setmetatable(L, -2);
}
Vector4 Stack<Vector4>::Get(lua_State* L, int idx)
{
    if (lua_type(L, idx) != LUA_TTABLE) Mismatch(L, idx, "Vector4");
    return {FieldNumber(L, idx, "x", "Vector4"), FieldNumber(L, idx, "y", "Vector4"),
            FieldNumber(L, idx, "z", "Vector4"), FieldNumber(L, idx, "w", "Vector4")};
}

void Stack<Quaternion>::Push(lua_State* L, const Quaternion& q)
{
    lua_createtable(L, 0, 4);
    lua_pushnumber(L, q.x);
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, q.y);
    lua_setfield(L, -2, "y");
    lua_pushnumber(L, q.z);
    lua_setfield(L, -2, "z");
    lua_pushnumber(L, q.w);
    lua_setfield(L, -2, "w");
    PushValueMetatable(L, ValueKind::Quaternion);
    lua_setmetatable(L, -2);
}
Quaternion Stack<Quaternion>::Get(lua_State* L, int idx)
{
    if (lua_type(L, idx) != LUA_TTABLE) Mismatch(L, idx, "Quaternion");
    return {FieldNumber(L, idx, "x", "Quaternion"), FieldNumber(L, idx, "y", "Quaternion"),
            FieldNumber(L, idx, "z", "Quaternion"), FieldNumber(L, idx, "w", "Quaternion")};
}

void Stack<Color>::Push(lua_State* L, const Color& c)
{
    lua_createtable(L, 0, 4);
    lua_pushnumber(L, c.r);
    lua_setfield(L, -2, "r");
    lua_pushnumber(L, c.g);
    lua_setfield(L, -2, "g");
    lua_pushnumber(L, c.b);
    lua_setfield(L, -2, "b");
    lua_pushnumber(L, c.a);
    lua_setfield(L, -2, "a");
    PushValueMetatable(L, ValueKind::Color);
    lua_setmetatable(L, -2);
}
Color Stack<Color>::Get(lua_State* L, int idx)
{
    // Comes before lua_getfield, which on a nil or a number would raise a Lua error and jump over
    // the C++ frames instead of throwing.
    if (lua_type(L, idx) != LUA_TTABLE) Mismatch(L, idx, "Color");
    lua_getfield(L, idx, "a");
    // Alpha is the one optional field: {r = 1, g = 0, b = 0} reads as opaque red. lua_isnumber
    // also takes numeric strings, so "0.5" gives 0.5, and anything else falls back to 1 without an
    // error.
    float a = lua_isnumber(L, -1) ? static_cast<float>(lua_tonumber(L, -1)) : 1.0f;
    // Popped before the other fields are read, so that a negative idx still names the colour's
    // table.
    lua_pop(L, 1);
    return {FieldNumber(L, idx, "r", "Color"), FieldNumber(L, idx, "g", "Color"), FieldNumber(L, idx, "b", "Color"), a};
}

namespace {

std::string Text(Vector3 v)
{
    // Each component is rounded to two decimals, so (1.5, 0, -2) becomes "(1.50, 0.00, -2.00)".
    // Ordinary values fit the buffer easily; for huge ones snprintf cuts the text at 95 characters
    // rather than write past the end.
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%.2f, %.2f, %.2f)", v.x, v.y, v.z);
    return buf;
}

void DescribeValues()
{
    // The lambdas take their vectors by value, so no method changes its receiver: v:Normalize()
    // returns a new vector and v keeps its length. Clone relies on the same round trip, reading
    // the table and pushing another, which a script needs because a Lua assignment only shares the
    // table.
    Describe<Vector3>("Engine.Vector3", [](Class<Vector3>& c) {
        // Lua hands operands to a metamethod in the order written, so __mul needs both forms: v *
        // 2 arrives vector first, 2 * v number first. __unm has a second parameter because Lua
        // passes the operand of a unary minus twice. __eq is asked only when both sides are
        // tables, so comparing a vector with nil is false without reaching the lambda. New with
        // two numbers leaves z at 0.
        c.ValueType(static_cast<int>(ValueKind::Vector3))
            .Static("New", Overloads([](float x, float y, float z) { return Vector3(x, y, z); },
                                     [](float x, float y) { return Vector3(x, y, 0); }, [] { return Vector3(); }))
            .StaticProperty("zero", [] { return Vector3::zero(); })
            .StaticProperty("one", [] { return Vector3::one(); })
            .StaticProperty("up", [] { return Vector3::up(); })
            .StaticProperty("down", [] { return Vector3::down(); })
            .StaticProperty("left", [] { return Vector3::left(); })
            .StaticProperty("right", [] { return Vector3::right(); })
            .StaticProperty("forward", [] { return Vector3::forward(); })
            .StaticProperty("back", [] { return Vector3::back(); })
            .ValueMethod("Dot", [](Vector3 a, Vector3 b) { return Vector3::Dot(a, b); })
            .ValueMethod("Cross", [](Vector3 a, Vector3 b) { return Vector3::Cross(a, b); })
            .ValueMethod("Distance", [](Vector3 a, Vector3 b) { return Vector3::Distance(a, b); })
            .ValueMethod("Angle", [](Vector3 a, Vector3 b) { return Vector3::Angle(a, b); })
            .ValueMethod("Lerp", [](Vector3 a, Vector3 b, float t) { return Vector3::Lerp(a, b, t); })
            .ValueMethod("MoveTowards", [](Vector3 a, Vector3 b, float d) { return Vector3::MoveTowards(a, b, d); })
            .ValueMethod("Scale", [](Vector3 a, Vector3 b) { return Vector3::Scale(a, b); })
            .ValueMethod("Magnitude", [](Vector3 a) { return a.magnitude(); })
            .ValueMethod("Normalize", [](Vector3 a) { return a.normalized(); })
            .ValueMethod("Clone", [](Vector3 a) { return a; })
            .ValueProperty("magnitude", [](Vector3 a) { return a.magnitude(); })
            .ValueProperty("sqrMagnitude", [](Vector3 a) { return a.sqrMagnitude(); })
            .ValueProperty("normalized", [](Vector3 a) { return a.normalized(); })
            .Meta("__add", [](Vector3 a, Vector3 b) { return a + b; })
            .Meta("__sub", [](Vector3 a, Vector3 b) { return a - b; })
            .Meta("__unm", [](Vector3 a, Vector3) { return -a; })
            .Meta("__mul",
                  Overloads([](Vector3 a, float s) { return a * s; }, [](float s, Vector3 a) { return a * s; }))
            .Meta("__div", [](Vector3 a, float s) { return a / s; })
            .Meta("__eq", [](Vector3 a, Vector3 b) { return a == b; })
            .Meta("__tostring", [](Vector3 a) { return Text(a); });
    });
    // A smaller set than Vector3's: there is no __unm, __div or __tostring here, so scripts write
    // v * -1 or v * 0.5. Logging does not miss __tostring, as ToText formats the C++ value itself.
    Describe<Vector2>("Engine.Vector2", [](Class<Vector2>& c) {
        c.ValueType(static_cast<int>(ValueKind::Vector2))
            .Static("New", Overloads([](float x, float y) { return Vector2(x, y); }, [] { return Vector2(); }))
            .StaticProperty("zero", [] { return Vector2::zero(); })
            .StaticProperty("one", [] { return Vector2::one(); })
            .ValueMethod("Dot", [](Vector2 a, Vector2 b) { return Vector2::Dot(a, b); })
            .ValueMethod("Distance", [](Vector2 a, Vector2 b) { return Vector2::Distance(a, b); })
            .ValueMethod("Lerp", [](Vector2 a, Vector2 b, float t) { return Vector2::Lerp(a, b, t); })
            .ValueProperty("magnitude", [](Vector2 a) { return a.magnitude(); })
            .ValueProperty("normalized", [](Vector2 a) { return a.normalized(); })
            .Meta("__add", [](Vector2 a, Vector2 b) { return a + b; })
            .Meta("__sub", [](Vector2 a, Vector2 b) { return a - b; })
            .Meta("__mul",
                  Overloads([](Vector2 a, float s) { return a * s; }, [](float s, Vector2 a) { return a * s; }))
            .Meta("__eq", [](Vector2 a, Vector2 b) { return a == b; });
    });
    // New has a single form and wants all four numbers, unlike the vectors above with their
    // shorter forms.
    Describe<Vector4>("Engine.Vector4", [](Class<Vector4>& c) {
        c.ValueType(static_cast<int>(ValueKind::Vector4))
            .Static("New", [](float x, float y, float z, float w) { return Vector4(x, y, z, w); })
            .Meta("__add", [](Vector4 a, Vector4 b) { return a + b; })
            .Meta("__sub", [](Vector4 a, Vector4 b) { return a - b; })
            .Meta("__eq", [](Vector4 a, Vector4 b) { return a == b; });
    });
    // __mul has two meanings told apart by the right operand: another quaternion gives a
    // quaternion, a Vector3 gives a vector, and Any carries either result. The vector must stand
    // on the right, since no overload here or in Vector3's __mul takes v * q. New takes the four
    // raw components, not angles; Euler and AngleAxis are the ones for angles.
    Describe<Quaternion>("Engine.Quaternion", [](Class<Quaternion>& c) {
        c.ValueType(static_cast<int>(ValueKind::Quaternion))
            .Static("New", [](float x, float y, float z, float w) { return Quaternion(x, y, z, w); })
            .StaticProperty("identity", [] { return Quaternion::identity(); })
            .Static("Euler", Overloads([](float x, float y, float z) { return Quaternion::Euler(x, y, z); },
                                       [](Vector3 e) { return Quaternion::Euler(e); }))
            .Static("AngleAxis", [](float angle, Vector3 axis) { return Quaternion::AngleAxis(angle, axis); })
            .Static("LookRotation", Overloads([](Vector3 f) { return Quaternion::LookRotation(f); },
                                              [](Vector3 f, Vector3 up) { return Quaternion::LookRotation(f, up); }))
            .ValueMethod("Slerp", [](Quaternion a, Quaternion b, float t) { return Quaternion::Slerp(a, b, t); })
            .ValueMethod("Inverse", [](Quaternion a) { return Quaternion::Inverse(a); })
            .ValueMethod("Angle", [](Quaternion a, Quaternion b) { return Quaternion::Angle(a, b); })
            .ValueProperty("eulerAngles", [](Quaternion q) { return q.eulerAngles(); })
            .Meta("__mul", Overloads([](Quaternion a, Quaternion b) { return Any(a * b); },
                                     [](Quaternion a, Vector3 v) { return Any(a * v); }))
            .Meta("__eq", [](Quaternion a, Quaternion b) { return a == b; });
    });
    // The three-number New leaves alpha to Color's own constructor, whereas a table without "a"
    // gets its alpha from Stack<Color>::Get. Colours have no arithmetic here, only Lerp and
    // equality.
    Describe<Color>("Engine.Color", [](Class<Color>& c) {
        c.ValueType(static_cast<int>(ValueKind::Color))
            .Static("New", Overloads([](float r, float g, float b, float a) { return Color(r, g, b, a); },
                                     [](float r, float g, float b) { return Color(r, g, b); }))
            .StaticProperty("white", [] { return Color::white(); })
            .StaticProperty("black", [] { return Color::black(); })
            .StaticProperty("red", [] { return Color::red(); })
            .StaticProperty("green", [] { return Color::green(); })
            .StaticProperty("blue", [] { return Color::blue(); })
            .StaticProperty("clear", [] { return Color::clear(); })
            .ValueMethod("Lerp", [](Color a, Color b, float t) { return Color::Lerp(a, b, t); })
            .Meta("__eq", [](Color a, Color b) { return a == b; });
    });
}

void DescribeObjects()
{
    // Classes further down that name Object as their base build on these members, so name and
    // ToString need no repeating there. The two destroy functions take a shared_ptr, which keeps
    // the C++ object in memory until the call has returned, even if the engine lets go of it
    // meanwhile.
    Describe<Object>("Engine.Object", [](Class<Object>& c) {
        c.Property(
             "name", [](Object& o) { return o.name(); }, [](Object& o, std::string n) { o.SetName(std::move(n)); })
            .Method("GetId", &Object::GetId)
            .Method("ToString", [](Object& o) { return o.name() + " (" + o.TypeName() + ")"; })
            .Static("Destroy", [](const std::shared_ptr<Object>& o) { Object::Destroy(o); })
            .Static("DestroyImmediate", [](const std::shared_ptr<Object>& o) { Object::DestroyImmediate(o); });
    });
    // Properties given a getter alone are read-only: a script changes active through SetActive,
    // while tag and layer can be assigned. tag, scene and name go through lambdas, which fix the
    // exact parameter and result types the binding sees.
    Describe<Entity>("Engine.Entity", [](Class<Entity>& c) {
        c.Base<Object>()
            .Constructor(Overloads([](std::string name) { return Entity::Create(std::move(name)); },
                                   [] { return Entity::Create(); }))
            .Property("transform", &Entity::transform)
            .Property("active", &Entity::active)
            .Property("activeInTree", &Entity::activeInTree)
            .Property(
                "tag", [](Entity& g) { return g.tag(); }, [](Entity& g, std::string t) { g.SetTag(t); })
            .Property("layer", &Entity::layer, &Entity::SetLayer)
            .Property("scene", [](Entity& g) { return g.scene(); })
            .Method("SetActive", &Entity::SetActive)
            .Method("CompareTag", &Entity::CompareTag)
            .Static("Find", &Entity::Find)
            .Static("FindByTag", &Entity::FindByTag)
            .Static("FindAllByTag", &Entity::FindAllByTag)
            .Static("KeepAcrossScenes", &Entity::KeepAcrossScenes)
            // Components by their registered type name (the engine's type registry): scripts
            // add and find the game's components the way templates name them.
            .Method("AddComponent",
                    [](Entity& g, std::string type) -> Ref<Component> {
                        // Create only makes the component; it belongs to the entity once Attach
                        // has run, so the null test has to stand between the two. An unknown name
                        // throws instead of giving nil, so a misspelt type shows at the
                        // AddComponent call and not at the first use of its result.
                        auto c = TypeRegistry::Instance().Create(type);
                        if (!c) throw engine::ArgumentException("AddComponent: no component type named " + type);
                        g.Attach(c);
                        return Ref<Component>(c);
                    })
            .Method("GetComponent", [](Entity& g, std::string type) -> Ref<Component> {
                // An unregistered name is simply not found here and gives nil, unlike in
                // AddComponent, so a script can ask for a type that may not exist.
                const auto* t = TypeRegistry::Instance().Find(type);
                if (!t) return nullptr;
                // Returns the first match in the order of components(). Destroyed components can
                // still be in the list and are passed over. The comparison is between registry
                // entries, so a component registered under its own name is not found by the name
                // of a class it derives from.
                for (auto& c : g.components())
                    if (!c->IsDestroyed() && TypeRegistry::Instance().Of(*c) == t) return Ref<Component>(c);
                return nullptr;
            });
    });
    // tag is read-only on a component; to change it a script goes through the entity, as in
    // c.entity.tag = "x".
    Describe<Component>("Engine.Component", [](Class<Component>& c) {
        c.Base<Object>()
            .Property("entity", &Component::entity)
            .Property("transform", &Component::transform)
            .Property("tag", [](Component& o) { return o.tag(); })
            .Method("CompareTag", &Component::CompareTag);
    });
    // CancelInvoke and IsInvoking are wrapped in lambdas so that scripts get the form without
    // arguments; a member pointer would carry the full parameter list, as default arguments are
    // not part of a function's type.
    Describe<Behaviour>("Engine.Behaviour", [](Class<Behaviour>& c) {
        c.Base<Component>()
            .Property("enabled", &Behaviour::enabled, &Behaviour::SetEnabled)
            .Property("activeAndEnabled", &Behaviour::activeAndEnabled)
            .Method("StopAllRoutines", &Behaviour::StopAllRoutines)
            .Method("CancelInvoke", [](Behaviour& b) { b.CancelInvoke(); })
            .Method("IsInvoking", [](Behaviour& b) { return b.IsInvoking(); });
    });
    // What a started routine hands a script to wait on (coroutine.www) or to poll.
    Describe<RoutineOperation>("Engine.RoutineOperation",
                               [](Class<RoutineOperation>& c) { c.Property("isDone", &RoutineOperation::IsDone); });
    // Assigning parent passes true for the last argument, exactly as SetParent with one argument
    // does, so t.parent = p and t:SetParent(p) act alike; only the two-argument form lets a script
    // pass false. Vectors are read as copies: t.position.x = 5 moves nothing, while p =
    // t.position, p.x = 5, t.position = p does. The properties with no setter, such as worldScale,
    // forward and childCount, follow from the rest and are read-only.
    Describe<Transform>("Engine.Transform", [](Class<Transform>& c) {
        c.Base<Component>()
            .Property("position", &Transform::position, &Transform::SetPosition)
            .Property("localPosition", &Transform::localPosition, &Transform::SetLocalPosition)
            .Property("rotation", &Transform::rotation, &Transform::SetRotation)
            .Property("localRotation", &Transform::localRotation, &Transform::SetLocalRotation)
            .Property("eulerAngles", &Transform::eulerAngles, &Transform::SetEulerAngles)
            .Property("localEulerAngles", &Transform::localEulerAngles, &Transform::SetLocalEulerAngles)
            .Property("localScale", &Transform::localScale, &Transform::SetLocalScale)
            .Property("worldScale", &Transform::worldScale)
            .Property("forward", &Transform::forward)
            .Property("right", &Transform::right)
            .Property("up", &Transform::up)
            .Property("parent", &Transform::parent, [](Transform& t, const Ref<Transform>& p) { t.SetParent(p, true); })
            .Property("root", &Transform::root)
            .Property("childCount", &Transform::childCount)
            .Method("SetParent",
                    Overloads([](Transform& t, const Ref<Transform>& p) { t.SetParent(p, true); },
                              [](Transform& t, const Ref<Transform>& p, bool stays) { t.SetParent(p, stays); }))
            .Method("GetChild", &Transform::GetChild)
            .Method("Find", &Transform::Find)
            .Method("GetSiblingIndex", &Transform::GetSiblingIndex)
            .Method("SetSiblingIndex", &Transform::SetSiblingIndex)
            .Method("SetAsFirstSibling", &Transform::SetAsFirstSibling)
            .Method("SetAsLastSibling", &Transform::SetAsLastSibling)
            .Method("IsChildOf", &Transform::IsChildOf)
            .Method("DetachChildren", &Transform::DetachChildren)
            .Method("TransformPoint", &Transform::TransformPoint)
            .Method("InverseTransformPoint", &Transform::InverseTransformPoint)
            .Method("TransformDirection", &Transform::TransformDirection)
            .Method("InverseTransformDirection", &Transform::InverseTransformDirection)
            .Method("Translate", Overloads([](Transform& t, Vector3 d) { t.Translate(d); },
                                           [](Transform& t, float x, float y, float z) {
                                               // Three numbers become one vector, so t:Translate(0,
                                               // 1, 0) does the same as passing Vector3.New(0, 1,
                                               // 0).
                                               t.Translate({x, y, z});
                                           }))
            .Method("Rotate", Overloads([](Transform& t, Vector3 e) { t.Rotate(e); },
                                        [](Transform& t, float x, float y, float z) {
                                            // Packed in the order x, y, z, the same as the
                                            // overload taking a vector.
                                            t.Rotate({x, y, z});
                                        }))
            .Method("LookAt", Overloads([](Transform& t, Vector3 p) { t.LookAt(p); },
                                        [](Transform& t, const Ref<Transform>& target) { t.LookAt(target); }));
    });
    Describe<TextAsset>("Engine.TextAsset", [](Class<TextAsset>& c) {
        c.Base<Object>().Property("text", &TextAsset::text).Property("bytes", [](TextAsset& t) {
            return LuaByteBuffer(t.bytes());
        });
    });
    // LoadFromMemory unwraps the script's byte buffer and passes on its bytes. Contains and
    // LoadAsset are lambdas taking just a name, so that is the one form scripts can call.
    Describe<AssetBundle>("Engine.AssetBundle", [](Class<AssetBundle>& c) {
        c.Base<Object>()
            .Static("LoadFromMemory", [](LuaByteBuffer b) { return AssetBundle::LoadFromMemory(b.buffer); })
            .Static("LoadFromFile", &AssetBundle::LoadFromFile)
            .Method("GetAllAssetNames", &AssetBundle::GetAllAssetNames)
            .Method("Contains", [](AssetBundle& b, std::string n) { return b.Contains(n); })
            .Method("LoadAsset", [](AssetBundle& b, std::string n) { return b.LoadAsset(n); })
            .Method("Unload", &AssetBundle::Unload)
            .Property("mainAsset", &AssetBundle::mainAsset)
            .Property("isLoaded", &AssetBundle::isLoaded);
    });
    // No base is named, so a request does not offer Object's members such as name or GetId.
    Describe<WebRequest>("Engine.WebRequest", [](Class<WebRequest>& c) {
        // The constructor and Get do the same. Until the request is done, error, text and bytes
        // read as empty, so an empty error means success only once isDone is true. assetBundle
        // waits for ok() and gives nil before that or after a failure; each read loads the bundle
        // from the bytes again, so a script should read it once and keep the result.
        c.Constructor([](std::string url) { return WebRequest::Get(url); })
            .Static("Get", &WebRequest::Get)
            .Property("url", &WebRequest::url)
            .Property("isDone", &WebRequest::IsDone)
            .Property("progress", &WebRequest::progress)
            .Property("error", [](WebRequest& r) { return r.IsDone() ? r.error() : std::string(); })
            .Property("responseCode", &WebRequest::responseCode)
            .Property("bytes",
                      [](WebRequest& r) {
                          // The whole body is copied on each read, so a loop should hold the
                          // buffer in a local and not ask for r.bytes every time.
                          return r.IsDone()
                                     ? LuaByteBuffer(std::vector<std::uint8_t>(r.bytes().begin(), r.bytes().end()))
                                     : LuaByteBuffer();
                      })
            .Property("text", [](WebRequest& r) { return r.IsDone() ? r.text() : std::string(); })
            .Property(
                "assetBundle",
                [](WebRequest& r) { return r.ok() ? AssetBundle::LoadFromMemory(r.bytes()) : Ref<AssetBundle>(); })
            .Method("Abort", &WebRequest::Abort);
    });
}

// Enumerations are tables of constants.
struct PlatformNames {};
// Empty types that only serve as keys: ClassOf keeps one descriptor per C++ type, so each table of
// constants needs a type of its own. Sharing one would put both sets of constants in the same
// descriptor.
struct ReachabilityNames {};

void DescribeStatics()
{
    // Only fixedDeltaTime and timeScale have setters; the other values are the engine's to advance
    // and scripts just read them.
    Describe<Time>("Engine.Time", [](Class<Time>& c) {
        c.StaticProperty("deltaTime", &Time::deltaTime)
            .StaticProperty("unscaledDeltaTime", &Time::unscaledDeltaTime)
            .StaticProperty("time", &Time::time)
            .StaticProperty("fixedDeltaTime", &Time::fixedDeltaTime, &Time::SetFixedDeltaTime)
            .StaticProperty("timeScale", &Time::timeScale, &Time::SetTimeScale)
            .StaticProperty("frameCount", &Time::frameCount)
            .StaticProperty("realtimeSinceStartup", &Time::realtimeSinceStartup);
    });
    Describe<Application>("Engine.Application", [](Class<Application>& c) {
        c.StaticProperty("platform", &Application::platform)
            .StaticProperty("isEditor", &Application::isEditor)
            .StaticProperty("isMobilePlatform", &Application::isMobilePlatform)
            .StaticProperty("dataPath", &Application::dataPath)
            .StaticProperty("persistentDataPath", &Application::persistentDataPath)
            .StaticProperty("streamingAssetsPath", &Application::streamingAssetsPath)
            .StaticProperty("targetFrameRate", &Application::targetFrameRate, &Application::SetTargetFrameRate)
            .StaticProperty("reachability", &Application::reachability);
    });
    Describe<PlatformNames>("Engine.Platform", [](Class<PlatformNames>& c) {
        // Both the name and the number come from the C++ enumeration, so a constant follows a
        // change made there. The list itself is written by hand: a platform added to the
        // enumeration has no Lua constant until it is added here.
        for (auto p : {Platform::MacEditor, Platform::Mac, Platform::Windows, Platform::WindowsEditor, Platform::iPhone,
                       Platform::Android, Platform::Linux, Platform::LinuxEditor})
            c.Constant(std::string(Application::PlatformName(p)), static_cast<int>(p));
    });
    Describe<ReachabilityNames>("Engine.Reachability", [](Class<ReachabilityNames>& c) {
        // These numbers are literals and follow no C++ enumeration, so a change to the values
        // behind Application.reachability must be repeated here.
        c.Constant("NotReachable", 0).Constant("ViaCarrier", 1).Constant("ViaLocalNetwork", 2);
    });
    // width and height are read-only; SetResolution is the way to ask for another size.
    Describe<Screen>("Engine.Screen", [](Class<Screen>& c) {
        c.StaticProperty("width", &Screen::width)
            .StaticProperty("height", &Screen::height)
            .StaticProperty("dpi", &Screen::dpi)
            .StaticProperty("sleepTimeout", &Screen::sleepTimeout, &Screen::SetSleepTimeout)
            .Static("SetResolution", &Screen::SetResolution);
    });
    // Each getter has two forms: with a second argument the script's default is handed on, as in
    // GetInt("lives", 3), and without it the C++ function's own default applies.
    Describe<StoredSettings>("Engine.StoredSettings", [](Class<StoredSettings>& c) {
        c.Static("GetInt", Overloads([](std::string k) { return StoredSettings::GetInt(k); },
                                     [](std::string k, int d) { return StoredSettings::GetInt(k, d); }))
            .Static("SetInt", &StoredSettings::SetInt)
            .Static("GetFloat", Overloads([](std::string k) { return StoredSettings::GetFloat(k); },
                                          [](std::string k, float d) { return StoredSettings::GetFloat(k, d); }))
            .Static("SetFloat", &StoredSettings::SetFloat)
            .Static("GetString",
                    Overloads([](std::string k) { return StoredSettings::GetString(k); },
                              [](std::string k, std::string d) { return StoredSettings::GetString(k, d); }))
            .Static("SetString", &StoredSettings::SetString)
            .Static("HasKey", &StoredSettings::HasKey)
            .Static("DeleteKey", &StoredSettings::DeleteKey)
            .Static("DeleteAll", &StoredSettings::DeleteAll)
            .Static("Save", &StoredSettings::Save);
    });
    Describe<GizmoPass>("Engine.GizmoPass", [](Class<GizmoPass>& c) {
        c.StaticProperty(
            "selection", [] { return GizmoPass::selection(); }, [](const Ref<Entity>& go) { GizmoPass::Select(go); });
    });
    // Any lets a script log whatever it has, nil included, with no tostring call of its own. The
    // text comes from ToText, so no __tostring metamethod of the logged value runs.
    Describe<Log>("Engine.Log", [](Class<Log>& c) {
        c.Static("Info", [](Any v) { Log::Info(ToText(v)); })
            .Static("Warning", [](Any v) { Log::Warning(ToText(v)); })
            .Static("Error", [](Any v) { Log::Error(ToText(v)); });
    });
}

}  // namespace

std::string ToText(const Any& v)
{
    // std::visit needs a call for each alternative Any can hold, so a new alternative that fits no
    // overload stops the build here. An arithmetic one might slip through by converting to bool or
    // double, and should get its own overload.
    struct V {
        std::string operator()(std::monostate) const { return "null"; }
        // Capitalised, unlike Lua's own "true" and "false", so code searching the log must expect
        // this spelling.
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        // Whole numbers below 1e15 print without a point or exponent: 3.0 gives "3" and
        // 123456789012345 keeps all its digits, which 14 significant digits would not. The rest
        // uses %.14g, so 2.5 stays "2.5", 0.1 + 0.2 gives "0.3" and 1e15 gives "1e+15".
        std::string operator()(double d) const
        {
            char buf[64];
            if (d == static_cast<double>(static_cast<long long>(d)) && std::abs(d) < 1e15)
                std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(d));
            else
                std::snprintf(buf, sizeof buf, "%.14g", d);
            return buf;
        }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const LuaByteBuffer& b) const { return b.str(); }
        // Widened to a Vector3 to share its formatting, so a Vector2 is logged with three numbers.
        std::string operator()(Vector2 v) const { return Text(Vector3(v)); }
        std::string operator()(Vector3 v) const { return Text(v); }
        // Only the type's name is logged for this and the next two; a script that wants the
        // components has to format them itself.
        std::string operator()(const Vector4&) const { return "Vector4"; }
        std::string operator()(const Quaternion&) const { return "Quaternion"; }
        std::string operator()(const Color&) const { return "Color"; }
        std::string operator()(const ObjectValue& o) const
        {
            // Tested first because the lines below use cls, and raw is worth nothing once the
            // share that owns it is gone.
            if (!o.cls || !o.keep) return "null";
            if (o.cls->asObject) {
                // raw is a pointer of the class in cls, so the conversion to Object* must come
                // from that same class's asObject; a plain cast from void* could miss the base's
                // address.
                Object* obj = o.cls->asObject(o.raw);
                // A destroyed object may still be held in memory by its share, yet it logs as
                // "null", in line with how scripts see it. A live one gives the same text as its
                // ToString method, name first and type in brackets.
                return obj->IsDestroyed() ? "null" : obj->name() + " (" + obj->TypeName() + ")";
            }
            return o.cls->path;
        }
        // Functions, tables and other userdata are named by kind alone; contents are not walked,
        // so a table that contains itself is no trouble.
        std::string operator()(const LuaFunction&) const { return "function"; }
        std::string operator()(const LuaTable&) const { return "table"; }
        std::string operator()(const LuaRef&) const { return "userdata"; }
    };
    return std::visit(V{}, v.value());
}

// Has to run before RegisterClasses, which builds Lua tables for the classes described by then.
// The order of the calls is also the order in which ClassInfo::All lists the classes, with Object
// ahead of Entity and Component, and Component ahead of Behaviour and Transform.
void DescribeEngineTypes()
{
    DescribeValues();
    DescribeObjects();
    DescribeStatics();
    DescribeInput();
}

}  // namespace script
