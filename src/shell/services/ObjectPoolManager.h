#pragma once
// Manager: named pools of copies of template scene objects for the scripts, and pools of
// plain objects by type for the program (which scripts cannot reach).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>

#include "bundles/ObjectPool.h"
#include "shell/core/Base.h"
#include "shell/services/TemplatePool.h"

namespace LuaFramework {

class ObjectPoolManager : public Manager {
public:
    // "ObjectPool" under this manager's object, made on first use; pooled copies wait there.
    engine::Ref<engine::Transform> PoolRootObject();

    // A new pool of initSize copies of template, replacing a pool of that name.
    std::shared_ptr<TemplatePool> CreatePool(const std::string& poolName, int initSize, int maxSize,
                                             const engine::Ref<engine::Entity>& poolTemplate);
    std::shared_ptr<TemplatePool> GetPool(const std::string& poolName) const;
    // The pool's next copy, or null with a warning when it has none left (an error for a
    // pool name that is not registered).
    engine::Ref<engine::Entity> Get(const std::string& poolName);
    void Release(const std::string& poolName, const engine::Ref<engine::Entity>& go);

    // Pools of plain objects, one per element type.
    template <class T>
    std::shared_ptr<ObjectPool<T>> CreatePool(typename ObjectPool<T>::Action actionOnGet,
                                              typename ObjectPool<T>::Action actionOnRelease)
    {
        auto pool = std::make_shared<ObjectPool<T>>(std::move(actionOnGet), std::move(actionOnRelease));
        m_ObjectPools[typeid(T).name()] = pool;
        return pool;
    }
    template <class T>
    std::shared_ptr<ObjectPool<T>> GetPool() const
    {
        auto it = m_ObjectPools.find(typeid(T).name());
        return it == m_ObjectPools.end() ? nullptr : std::static_pointer_cast<ObjectPool<T>>(it->second);
    }
    // The pool's next element (the pool throws InvalidOperationException when it is
    // empty); an empty T when there is no pool for T.
    template <class T>
    T Get()
    {
        auto pool = GetPool<T>();
        return pool ? pool->Get() : T{};
    }
    // Hands obj to T's pool; nothing when there is none.
    template <class T>
    void Release(const T& obj)
    {
        if (auto pool = GetPool<T>()) pool->Release(obj);
    }

private:
    engine::Ref<engine::Transform> m_PoolRootObject;
    std::map<std::string, std::shared_ptr<TemplatePool>> m_TemplatePools;
    // By type name; each value is an ObjectPool<T> of that type.
    std::map<std::string, std::shared_ptr<void>> m_ObjectPools;
};

}  // namespace LuaFramework
