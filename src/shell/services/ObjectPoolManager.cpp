/*
 * Keeps template pools in a map by name and hands their copies out and back through it. CreatePool
 * builds a pool on the shared root transform and registers it; Get and Release look the pool up
 * again on each call, so a pool must be created before its name is used. An unknown name is
 * logged, not thrown.
 */
#include "shell/services/ObjectPoolManager.h"

#include "engine/core/Entity.h"
#include "engine/core/Log.h"

namespace LuaFramework {

engine::Ref<engine::Transform> ObjectPoolManager::PoolRootObject()
{
    if (!m_PoolRootObject) {
        auto root = engine::Entity::Create("ObjectPool");
        // Scale and position are set after the parent because both are local to it: the root ends
        // up at this manager's origin, unscaled.
        root->transform()->SetParent(transform(), true);
        root->transform()->SetLocalScale(engine::Vector3::one());
        root->transform()->SetLocalPosition(engine::Vector3::zero());
        m_PoolRootObject = root->transform();
    }
    return m_PoolRootObject;
}

std::shared_ptr<TemplatePool> ObjectPoolManager::CreatePool(const std::string& poolName, int initSize, int maxSize,
                                                            const engine::Ref<engine::Entity>& poolTemplate)
{
    auto pool = std::make_shared<TemplatePool>(poolName, poolTemplate, initSize, maxSize, PoolRootObject());
    // Replacing a name drops only the map's reference; a caller still holding the old pool keeps
    // it alive.
    m_TemplatePools[poolName] = pool;
    return pool;
}

std::shared_ptr<TemplatePool> ObjectPoolManager::GetPool(const std::string& poolName) const
{
    auto it = m_TemplatePools.find(poolName);
    return it == m_TemplatePools.end() ? nullptr : it->second;
}

engine::Ref<engine::Entity> ObjectPoolManager::Get(const std::string& poolName)
{
    auto pool = GetPool(poolName);
    if (!pool) {
        engine::Log::Error("Invalid pool name specified: " + poolName);
        return nullptr;
    }
    auto go = pool->NextAvailableObject();
    if (!go) engine::Log::Warning("No object available in pool. Consider setting fixedSize to false.: " + poolName);
    return go;
}

void ObjectPoolManager::Release(const std::string& poolName, const engine::Ref<engine::Entity>& go)
{
    if (auto pool = GetPool(poolName))
        pool->ReturnObjectToPool(poolName, go);
    else
        engine::Log::Warning("No pool available with name: " + poolName);
}

}  // namespace LuaFramework
