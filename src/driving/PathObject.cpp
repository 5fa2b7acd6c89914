#include "driving/PathObject.h"

#include <algorithm>

using namespace engine;

void PathObject::addPath(const Ref<PathObject>& path)
{
    if (!links) links.emplace();
    if (!isExsitPath(path)) links->push_back(path);
}

bool PathObject::isExsitPath(const Ref<PathObject>& path) const
{
    // Handles compare as the engine's objects do: a destroyed path equals null.
    return links && std::any_of(links->begin(), links->end(), [&](const Ref<PathObject>& p) { return p == path; });
}
