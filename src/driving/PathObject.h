#pragma once
// A node of the road network: the paths it links to, each once, in the order they were
// first linked.
#include <optional>
#include <vector>

#include "engine/core/Behaviour.h"

class PathObject : public engine::Behaviour {
public:
    // Null until the first link.
    std::optional<std::vector<engine::Ref<PathObject>>> links;

    // Links `path` unless it is linked already.
    void addPath(const engine::Ref<PathObject>& path);
    bool isExsitPath(const engine::Ref<PathObject>& path) const;
};
