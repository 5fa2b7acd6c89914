#include "content/TestSceneObject.h"

#include <vector>

#include "engine/core/Errors.h"
#include "shell/core/ScriptHost.h"

TestSceneObject::TestSceneObject(const engine::Bounds& bounds, engine::Vector3 position, engine::Vector3 rotation,
                                 engine::Vector3 size, SceneText resPath, SceneText sharedMaterialPath,
                                 engine::Ref<engine::Object> template_, SceneText tag, int value, SceneText name)
    : m_Bounds(bounds),
      m_ResPath(std::move(resPath)),
      m_Position(position),
      m_Rotation(rotation),
      m_Size(size),
      m_value(value),
      m_sharedMaterialPath(std::move(sharedMaterialPath)),
      m_tag(std::move(tag)),
      m_name(std::move(name))
{
    SetTemplateObject(std::move(template_));
}

void TestSceneObject::Raise(const char* function, const engine::Ref<engine::Transform>* parent)
{
    // The scripts get the object itself, so that what they set on it (the template, the
    // guide board) stays with it. An object no shared_ptr holds cannot be handed over.
    std::vector<script::Any> args;
    args.emplace_back(weak_from_this().lock());
    if (parent) args.emplace_back(*parent);
    LuaFramework::ScriptHost::Call("Game", function, args);
}

bool TestSceneObject::OnShow(const engine::Ref<engine::Transform>& parent)
{
    if (m_Live && m_Live->loaded) {
        m_Live->loaded->SetActive(true);
        Raise("quadTreeOnShow");
        return false;
    }
    if (m_ResPath) {
        // The scripts may set the template while they are asked for it.
        if (!TemplateObject()) Raise("quadTreeShow", &parent);
        SetTemplate(TemplateObject(), parent);
        return true;
    }
    auto marker = engine::Entity::Create(m_name.value_or(""));
    // A marker without tag keeps the engine's default one.
    if (m_tag) marker->SetTag(std::string(*m_tag));
    SetLoadedTemplate(marker);
    Place(marker, parent);
    Raise("quadTreeOnShow");
    return true;
}

void TestSceneObject::OnHide()
{
    if (!m_Live || !m_Live->loaded) return;
    m_Live->loaded->SetActive(false);
    Raise("quadTreeOnHide");
}

void TestSceneObject::SetTemplate(const engine::Ref<engine::Object>& obj, const engine::Ref<engine::Transform>& parent)
{
    if (m_Live && m_Live->loaded) {
        if (!m_Live->loaded->active()) m_Live->loaded->SetActive(true);
        return;
    }
    if (!obj) return;
    auto original = obj.As<engine::Entity>();
    if (!original)
        throw engine::InvalidCastException("SetTemplate: a " + obj->TypeName() +
                                           " is not a scene object to instantiate");
    auto instance = engine::Entity::Instantiate(original);
    SetLoadedTemplate(instance);
    Place(instance, parent);
    Raise("quadTreeOnShow");
}

void TestSceneObject::Place(const engine::Ref<engine::Entity>& instance,
                            const engine::Ref<engine::Transform>& parent) const
{
    auto t = instance->transform();
    t->SetParent(parent, true);
    t->SetPosition(m_Position);
    t->SetEulerAngles(m_Rotation);
    t->SetLocalScale(m_Size);
    instance->SetActive(true);
}

// The record side: making run-time objects, and the export tool's way back.

std::shared_ptr<TestSceneObject> SceneObjectSerializable::SceneObject() const
{
    return std::make_shared<TestSceneObject>(engine::Bounds(center.Vector(), size.Vector()), m_Position.Vector(),
                                             m_Rotation.Vector(), m_Size.Vector(), m_ResPath, m_sharedMaterialPath,
                                             nullptr, m_tag, m_value, m_name);
}

SceneObjectSerializable::SceneObjectSerializable(const TestSceneObject& obj)
    : center(obj.m_Bounds.center),
      size(obj.m_Bounds.size()),
      m_ResPath(obj.m_ResPath),
      m_Position(obj.m_Position),
      m_Rotation(obj.m_Rotation),
      m_Size(obj.m_Size),
      m_sharedMaterialPath(obj.m_sharedMaterialPath),
      m_tag(obj.m_tag),
      m_name(obj.m_name),
      m_value(obj.m_value)
{
}

std::vector<std::shared_ptr<TestSceneObject>> QuadTreeData::GetLoadObjects() const
{
    std::vector<std::shared_ptr<TestSceneObject>> out;
    out.reserve(loadObjects.size());
    for (const auto& record : loadObjects) out.push_back(record.SceneObject());
    return out;
}
