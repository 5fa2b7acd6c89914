#include "content/TestSceneObject.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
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

namespace {

// The run-time objects of a world are made together and mostly go together, so they are
// cut from shared blocks instead of one allocation each: no allocator header or rounding
// per object, and no call into the allocator. A block is freed once its last object is
// (an object that outlives the others keeps its block).
class ObjectBlock {
public:
    // The room one object with its shared_ptr control block takes at most.
    static constexpr std::size_t kPerObject = sizeof(TestSceneObject) + 64;

    explicit ObjectBlock(std::size_t objects)
        : storage_(new std::byte[objects * kPerObject]), room_(objects * kPerObject)
    {
    }
    bool HasRoom() const { return room_ - used_ >= kPerObject; }
    void* Take(std::size_t bytes, std::size_t align)
    {
        used_ = (used_ + align - 1) / align * align;
        if (bytes > room_ - used_) throw std::bad_alloc();
        void* p = storage_.get() + used_;
        used_ += bytes;
        holds_.fetch_add(1, std::memory_order_relaxed);
        return p;
    }
    // Drops one hold: the maker's, or an object's; the last frees the block.
    void Release()
    {
        if (holds_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

private:
    std::unique_ptr<std::byte[]> storage_;
    std::size_t room_, used_ = 0;
    std::atomic<std::size_t> holds_{1};
};

template <class U>
class BlockAllocator {
public:
    using value_type = U;
    explicit BlockAllocator(ObjectBlock* block) : block_(block) {}
    template <class V>
    BlockAllocator(const BlockAllocator<V>& o) : block_(o.block())
    {
    }
    U* allocate(std::size_t n) { return static_cast<U*>(block_->Take(n * sizeof(U), alignof(U))); }
    void deallocate(U*, std::size_t) { block_->Release(); }
    ObjectBlock* block() const { return block_; }
    template <class V>
    bool operator==(const BlockAllocator<V>& o) const
    {
        return block_ == o.block();
    }

private:
    ObjectBlock* block_;
};

template <class Make>
std::shared_ptr<TestSceneObject> MakeObject(const SceneObjectSerializable& r, Make&& make)
{
    return make(engine::Bounds(r.center.Vector(), r.size.Vector()), r.m_Position.Vector(), r.m_Rotation.Vector(),
                r.m_Size.Vector(), r.m_ResPath, r.m_sharedMaterialPath, nullptr, r.m_tag, r.m_value, r.m_name);
}

}  // namespace

std::shared_ptr<TestSceneObject> SceneObjectSerializable::SceneObject() const
{
    return MakeObject(*this, [](auto&&... args) { return std::make_shared<TestSceneObject>(args...); });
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
    constexpr std::size_t kBlockObjects = 4096;
    std::vector<std::shared_ptr<TestSceneObject>> out;
    out.reserve(loadObjects.size());
    ObjectBlock* block = nullptr;
    try {
        for (const auto& record : loadObjects) {
            if (!block || !block->HasRoom()) {
                if (block) block->Release();
                block = nullptr;
                block = new ObjectBlock(std::min(kBlockObjects, loadObjects.size()));
            }
            out.push_back(MakeObject(record, [&](auto&&... args) {
                return std::allocate_shared<TestSceneObject>(BlockAllocator<TestSceneObject>(block), args...);
            }));
        }
    } catch (...) {
        if (block) block->Release();
        throw;
    }
    if (block) block->Release();
    return out;
}
