// The scene content as scripts see it: the scene-data and tree components, the records
// they read and hand over, and the streamed objects the scripts answer for.
#include <optional>
#include <string>
#include <vector>

#include "content/QuadTreeDataBehaviour.h"
#include "content/QuadTreeStreamBehaviour.h"
#include "content/SceneRecords.h"
#include "content/SceneText.h"
#include "content/TestSceneObject.h"
#include "engine/math/Bounds.h"
#include "lua/exports/Exports.h"
#include "script/Class.h"
#include "streaming/IDetector.h"
#include "streaming/SceneCameraDetector.h"
#include "streaming/SceneTransformDetector.h"

namespace script {

// The records' and streamed objects' texts cross as std::optional<std::string> does.
template <>
struct Stack<SceneText> {
    // An absent text becomes nil, while a present but empty one still takes the string path, so
    // scripts can tell the two apart.
    static void Push(lua_State* L, const SceneText& v)
    {
        if (v)
            Stack<std::string_view>::Push(L, *v);
        else
            lua_pushnil(L);
    }
    // Reverses Push: nil comes back as no text, and a string as a text that is present even when
    // its length is zero.
    static SceneText Get(lua_State* L, int idx)
    {
        // Covers a missing argument as well as an explicit nil, so a caller may leave off a
        // trailing text. The test has to come before the string read, which has no way to express
        // absence.
        if (lua_isnoneornil(L, idx)) return std::nullopt;
        // Reads into an owning std::string, because a record outlives the call and must not point
        // into memory that Lua's collector may free.
        return SceneText(Stack<std::string>::Get(L, idx));
    }
    // Borrows the score of std::optional<std::string>, so a SceneText parameter is matched just
    // like the optional strings other exports take. It has to agree with what Get accepts, nil
    // included.
    static int Score(lua_State* L, int idx) { return Stack<std::optional<std::string>>::Score(L, idx); }
};
SCRIPT_VALUE_STACK(SceneText)

}  // namespace script

namespace LuaFramework::exports {

namespace {
// The tree kinds by name.
struct TreeTypeNames {};
}  // namespace

// Describes the content classes in dependency order: each detector parent comes before the classes
// that name it as their base, and BuildInfo before the list of them and the component that holds
// that list. Keep that order when adding a class.
void ExportContent()
{
    using engine::Bounds;
    using engine::Vector3;
    using script::Class;
    using script::Describe;
    using script::Overloads;

    // Boxes cross by value, as the engine's other value types do.
    Describe<Bounds>("Engine.Bounds", [](Class<Bounds>& c) {
        // Since a box is copied on its way to Lua, a script that edits one it has read changes
        // only its own copy and must assign the box back. The constructor takes a full size
        // although the stored field is extents; size goes through a getter and setter, while min
        // and max have getters only and cannot be assigned.
        c.ByValue()
            .Constructor(
                Overloads([](Vector3 center, Vector3 size) { return Bounds(center, size); }, [] { return Bounds(); }))
            .Field("center", &Bounds::center)
            .Field("extents", &Bounds::extents)
            .Property("size", &Bounds::size, &Bounds::SetSize)
            .Property("min", &Bounds::min)
            .Property("max", &Bounds::max)
            .Method("Contains", &Bounds::Contains)
            .Method("Intersects", &Bounds::Intersects);
    });
    // The tag struct has no members and no constructor is described, so this class serves only as
    // a holder for numbers. They are written out by hand, so a change to the tree kinds in C++ has
    // to be repeated here.
    Describe<TreeTypeNames>("TreeType", [](Class<TreeTypeNames>& c) {
        c.Constant("LinearQuadTree", 0).Constant("LinearOcTree", 1).Constant("QuadTree", 2).Constant("OcTree", 3);
    });
    Describe<SceneDetectorBase>("SceneDetectorBase", [](Class<SceneDetectorBase>& c) {
        // Position has a getter and no setter, so scripts read where a detector is but cannot move
        // it through this property.
        c.Base<engine::Behaviour>().Property("Position", &SceneDetectorBase::Position);
    });
    // The detectors a script adds by type name and hands to a tree component; the fields
    // it configures them by are the type registry's.
    Describe<SceneTransformDetector>("SceneTransformDetector",
                                     [](Class<SceneTransformDetector>& c) { c.Base<SceneDetectorBase>(); });
    // Names its direct parent rather than SceneDetectorBase, which gives the chain Ex,
    // SceneTransformDetector, SceneDetectorBase, Behaviour; Position is inherited along it and is
    // not described again.
    Describe<SceneTransformExDetector>("SceneTransformExDetector",
                                       [](Class<SceneTransformExDetector>& c) { c.Base<SceneTransformDetector>(); });
    Describe<SceneCameraDetector>("SceneCameraDetector",
                                  [](Class<SceneCameraDetector>& c) { c.Base<SceneDetectorBase>(); });
    Describe<SceneCameraExDetector>("SceneCameraExDetector",
                                    [](Class<SceneCameraExDetector>& c) { c.Base<SceneCameraDetector>(); });

    Describe<Vector3Serializable>("Vector3Serializable", [](Class<Vector3Serializable>& c) {
        // Three numbers, one Vector3 or no arguments select the form. Each makes a shared record,
        // so unlike a Bounds, two script variables holding it see the same x, y and z.
        c.Constructor(
             Overloads([](float x, float y, float z) { return std::make_shared<Vector3Serializable>(x, y, z); },
                       [](Vector3 v) { return std::make_shared<Vector3Serializable>(v); },
                       [] { return std::make_shared<Vector3Serializable>(); }))
            .Field("x", &Vector3Serializable::x)
            .Field("y", &Vector3Serializable::y)
            .Field("z", &Vector3Serializable::z)
            .Method("Vector", &Vector3Serializable::Vector);
    });
    Describe<BuildInfo>("BuildInfo", [](Class<BuildInfo>& c) {
        // The only constructor takes no arguments, so a script makes an empty record and then sets
        // pos and tag on it.
        c.Constructor<>().Field("pos", &BuildInfo::pos).Field("tag", &BuildInfo::tag);
    });
    Describe<GuideBoardData>(
        "GuideBoardData", [](Class<GuideBoardData>& c) { c.Constructor<>().Field("names", &GuideBoardData::names); });

    Describe<TestSceneObject>("TestSceneObject", [](Class<TestSceneObject>& c) {
        using T = TestSceneObject;
        // There is one form with ten positional arguments. Position, rotation and size share a
        // type, as do the four texts, so swapped arguments raise no type error. Texts may be nil,
        // but value is a plain int between tag and name: an object without a tag still needs nil
        // in the eighth place, as in (..., template, nil, 5, "name"). The texts and the template
        // arrive by value and are moved on, which spares a second copy.
        c.Constructor([](Bounds bounds, Vector3 position, Vector3 rotation, Vector3 size,
                         std::optional<std::string> resPath, std::optional<std::string> sharedMaterialPath,
                         engine::Ref<engine::Object> template_, std::optional<std::string> tag, int value,
                         std::optional<std::string> name) {
             return std::make_shared<T>(bounds, position, rotation, size, std::move(resPath),
                                        std::move(sharedMaterialPath), std::move(template_), std::move(tag), value,
                                        std::move(name));
         })
            .Field("m_Bounds", &T::m_Bounds)
            .Field("m_ResPath", &T::m_ResPath)
            .Field("m_Position", &T::m_Position)
            .Field("m_Rotation", &T::m_Rotation)
            .Field("m_Size", &T::m_Size)
            .Field("m_sharedMaterialPath", &T::m_sharedMaterialPath)
            .Field("m_tag", &T::m_tag)
            .Field("m_name", &T::m_name)
            .Field("m_value", &T::m_value)
            .Property("guideBoard", &T::GuideBoard, &T::SetGuideBoard)
            .Property("m_LoadedTemplate", &T::LoadedTemplate, &T::SetLoadedTemplate)
            .Property("m_template", &T::TemplateObject, &T::SetTemplateObject)
            .Property("Bounds", &T::Bounds)
            .Method("Contains", &T::Contains)
            .Method("OnShow", &T::OnShow)
            .Method("OnHide", &T::OnHide)
            .Method("SetTemplate", &T::SetTemplate);
    });
    Describe<SceneObjectSerializable>("SceneObjectSerializable", [](Class<SceneObjectSerializable>& c) {
        using S = SceneObjectSerializable;
        // Filled from a live TestSceneObject or created empty. The box is exposed as separate
        // center and size fields instead of one Bounds, and neither the templates nor the guide
        // board appear among the members.
        c.Constructor(Overloads([](const TestSceneObject& obj) { return std::make_shared<S>(obj); },
                                [] { return std::make_shared<S>(); }))
            .Field("center", &S::center)
            .Field("size", &S::size)
            .Field("m_ResPath", &S::m_ResPath)
            .Field("m_Position", &S::m_Position)
            .Field("m_Rotation", &S::m_Rotation)
            .Field("m_Size", &S::m_Size)
            .Field("m_sharedMaterialPath", &S::m_sharedMaterialPath)
            .Field("m_tag", &S::m_tag)
            .Field("m_name", &S::m_name)
            .Field("m_value", &S::m_value)
            .Method("SceneObject", &S::SceneObject);
    });
    Describe<QuadTreeData>("QuadTreeData", [](Class<QuadTreeData>& c) {
        // bounds and GetLoadObjects are methods here, so scripts write data:bounds(), whereas
        // QuadTreeStreamBehaviour has bounds as a plain field.
        c.Constructor<>()
            .Field("loadObjects", &QuadTreeData::loadObjects)
            .Field("center", &QuadTreeData::center)
            .Field("size", &QuadTreeData::size)
            .Method("bounds", &QuadTreeData::bounds)
            .Method("GetLoadObjects", &QuadTreeData::GetLoadObjects);
    });

    // The builds property below hands out the vector itself rather than a Lua table, so the list
    // type needs its own description. Its elements are BuildInfo values, not pointers.
    script::DescribeList<std::vector<BuildInfo>>();
    Describe<QuadTreeDataBehaviour>("QuadTreeDataBehaviour", [](Class<QuadTreeDataBehaviour>& c) {
        using B = QuadTreeDataBehaviour;
        // The list the component holds, which a script fills in place; assigning a list
        // (a Lua array or another list) gives the component a copy of it.
        c.Base<engine::Behaviour>()
            .Property("data", &B::data, &B::SetData)
            .Property(
                "builds", [](const B& b) { return b.builds(); },
                [](B& b, std::optional<std::vector<BuildInfo>> list) {
                    // Nil and an empty array differ: nil arrives as no list and passes a null
                    // pointer, while {} arrives as a vector of length zero and passes a new empty
                    // list. An array of three becomes a new vector of three, moved into shared
                    // ownership, so later changes to the script's array do not reach the
                    // component.
                    b.SetBuilds(list ? std::make_shared<std::vector<BuildInfo>>(std::move(*list)) : nullptr);
                })
            .Method("GetPath", &B::GetPath)
            .Method("LoadPlayerData", &B::LoadPlayerData)
            .Method("LoadTreeData", &B::LoadTreeData)
            .Method("GetSceneObjects", &B::GetSceneObjects)
            .Method("GetBounds", &B::GetBounds);
    });
    // Because boxes are copied, setting b.bounds.center alters a temporary; a script takes the
    // box, changes it and assigns it back to bounds.
    Describe<QuadTreeStreamBehaviour>("QuadTreeStreamBehaviour", [](Class<QuadTreeStreamBehaviour>& c) {
        using B = QuadTreeStreamBehaviour;
        // The registry keeps the box as "bounds.center" and "bounds.extents"; scripts see
        // it whole.
        c.Base<engine::Behaviour>()
            .Field("loadObjects", &B::loadObjects)
            .Field("bounds", &B::bounds)
            .Method("SetObject", &B::SetObject)
            .Method("SetData", &B::SetData);
    });
}

}  // namespace LuaFramework::exports
