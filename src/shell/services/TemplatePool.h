#pragma once
// A pool of copies of one template scene object, made when the pool is created. Pooled
// copies wait inactive under the pool's root; the pool never grows beyond its first copies.
#include <string>
#include <vector>

#include "engine/core/Entity.h"
#include "engine/core/Transform.h"

namespace LuaFramework {

class TemplatePool {
public:
    TemplatePool(std::string poolName, const engine::Ref<engine::Entity>& poolObjectTemplate, int initCount,
                 int maxSize, const engine::Ref<engine::Transform>& pool);

    // The copy on top of the stack, activated; null (with a warning) when none is left.
    engine::Ref<engine::Entity> NextAvailableObject();
    // Takes po back when pool is this pool's name; otherwise an error and po stays where it is.
    void ReturnObjectToPool(const std::string& pool, const engine::Ref<engine::Entity>& po);

    int availableCount() const { return static_cast<int>(availableObjStack.size()); }

    int maxSize = 0;
    int poolSize = 0;
    std::string poolName;
    engine::Ref<engine::Transform> poolRoot;
    engine::Ref<engine::Entity> poolObjectTemplate;

private:
    void AddObjectToPool(const engine::Ref<engine::Entity>& po);

    std::vector<engine::Ref<engine::Entity>> availableObjStack;
};

// A pool as a scene configures it; nothing in the program reads it.
struct PoolInfo {
    std::string poolName;
    engine::Ref<engine::Entity> template_;  // "template" in the scene's view of it
    int poolSize = 0;
    bool fixedSize = false;
};

}  // namespace LuaFramework
