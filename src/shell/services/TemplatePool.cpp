/*
 * Lends out copies of a template entity and takes them back through a stack whose top is the end
 * of a vector. The constructor fills the stack, NextAvailableObject pops from it and
 * ReturnObjectToPool pushes onto it, so the copy returned last is the next one lent. A lent copy
 * is not recorded here; it comes back only when a caller returns it.
 */
#include "shell/services/TemplatePool.h"

#include <algorithm>

#include "engine/core/Log.h"

namespace LuaFramework {

TemplatePool::TemplatePool(std::string name, const engine::Ref<engine::Entity>& poolObjectTemplate_, int initCount,
                           int maxSize_, const engine::Ref<engine::Transform>& pool)
    : maxSize(maxSize_),
      poolSize(initCount),
      poolName(std::move(name)),
      poolRoot(pool),
      poolObjectTemplate(poolObjectTemplate_)
{
    // Without a template the stack starts empty, and a request gets null.
    if (!poolObjectTemplate) return;
    for (int i = 0; i < initCount; ++i) AddObjectToPool(engine::Entity::Instantiate(poolObjectTemplate));
}

void TemplatePool::AddObjectToPool(const engine::Ref<engine::Entity>& po)
{
    po->SetActive(false);
    availableObjStack.push_back(po);
    po->transform()->SetParent(poolRoot, false);
}

engine::Ref<engine::Entity> TemplatePool::NextAvailableObject()
{
    // Copies destroyed while they waited are no longer to be had.
    while (!availableObjStack.empty() && !availableObjStack.back()) availableObjStack.pop_back();
    if (availableObjStack.empty()) {
        engine::Log::Warning("No object available & cannot grow pool: " + poolName);
        return nullptr;
    }
    auto po = availableObjStack.back();
    availableObjStack.pop_back();
    po->SetActive(true);
    return po;
}

void TemplatePool::ReturnObjectToPool(const std::string& pool, const engine::Ref<engine::Entity>& po)
{
    if (pool != poolName) {
        engine::Log::Error("Trying to add object to incorrect pool " + poolName + " ");
        return;
    }
    // Tested after the name, so a null po with a wrong pool name still logs the error.
    if (!po) return;
    // A copy handed back twice would be handed out twice.
    if (std::find(availableObjStack.begin(), availableObjStack.end(), po) != availableObjStack.end()) return;
    AddObjectToPool(po);
}

}  // namespace LuaFramework
