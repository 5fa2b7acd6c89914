#pragma once
// The streamed object of the road world. The load controller shows and hides it; the
// first time it is shown it asks the scripts for its template ("Game"."quadTreeShow"),
// instantiates what they hand back and from then on only activates and deactivates that
// one instance. An object without a resource path is a named, tagged empty marker.
//
// Run-time objects live in shared_ptr (the scripts and the controller hold them); each
// owns its instance for its whole life, and hiding never destroys it. What the scripts
// and the first show give an object (its template, instance and guide board) is kept
// apart, made on the first that is set: of a world of a million objects only the few
// ever shown have any, and the others stay a third smaller.
#include <memory>
#include <optional>
#include <string>

#include "content/SceneRecords.h"
#include "engine/core/Entity.h"
#include "engine/core/Object.h"
#include "engine/core/Transform.h"
#include "engine/math/Bounds.h"
#include "engine/math/Vector.h"
#include "streaming/SceneObject.h"

class TestSceneObject : public ISceneObject, public std::enable_shared_from_this<TestSceneObject> {
public:
    engine::Bounds m_Bounds;
    // Null: no template, the object is a marker. An empty path is still a path.
    SceneText m_ResPath;
    engine::Vector3 m_Position;
    engine::Vector3 m_Rotation;  // Euler angles in degrees
    engine::Vector3 m_Size{1, 1, 1};
    int m_value = -1;
    SceneText m_sharedMaterialPath;
    SceneText m_tag;
    SceneText m_name;

    // Set by the scripts.
    std::shared_ptr<GuideBoardData> GuideBoard() const { return m_Live ? m_Live->guideBoard : nullptr; }
    void SetGuideBoard(std::shared_ptr<GuideBoardData> board)
    {
        if (m_Live || board) Live().guideBoard = std::move(board);
    }
    // The live instance: null until first created.
    engine::Ref<engine::Entity> LoadedTemplate() const { return m_Live ? m_Live->loaded : nullptr; }
    void SetLoadedTemplate(engine::Ref<engine::Entity> instance)
    {
        if (m_Live || instance) Live().loaded = std::move(instance);
    }
    // What to instantiate: null until the scripts supply it.
    engine::Ref<engine::Object> TemplateObject() const { return m_Live ? m_Live->templ : nullptr; }
    void SetTemplateObject(engine::Ref<engine::Object> obj)
    {
        if (m_Live || obj) Live().templ = std::move(obj);
    }

    TestSceneObject(const engine::Bounds& bounds, engine::Vector3 position, engine::Vector3 rotation,
                    engine::Vector3 size, SceneText resPath, SceneText sharedMaterialPath,
                    engine::Ref<engine::Object> template_, SceneText tag, int value, SceneText name);

    engine::Bounds Bounds() const override { return m_Bounds; }
    bool Contains(engine::Vector3 world_pos) const { return m_Bounds.Contains(world_pos); }

    // Re-activates a live instance (false: nothing was created), else asks for the
    // template and instantiates it, or makes the marker (true).
    bool OnShow(const engine::Ref<engine::Transform>& parent) override;
    void OnHide() override;
    // Instantiates obj under parent at the object's placement, activates the copy and
    // tells the scripts. A live instance is only re-activated; a null obj does nothing.
    // obj must be a scene object: anything else throws engine::InvalidCastException and
    // leaves the object without instance. obj is not kept in m_template.
    void SetTemplate(const engine::Ref<engine::Object>& obj, const engine::Ref<engine::Transform>& parent);

private:
    struct LiveState {
        std::shared_ptr<GuideBoardData> guideBoard;
        engine::Ref<engine::Entity> loaded;
        engine::Ref<engine::Object> templ;
    };
    LiveState& Live()
    {
        if (!m_Live) m_Live = std::make_unique<LiveState>();
        return *m_Live;
    }

    void Place(const engine::Ref<engine::Entity>& instance, const engine::Ref<engine::Transform>& parent) const;
    void Raise(const char* function, const engine::Ref<engine::Transform>* parent = nullptr);

    std::unique_ptr<LiveState> m_Live;  // null until something is set
};
