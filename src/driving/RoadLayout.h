#pragma once
// Data holders of the road layout, filled in the scenes by the world's building tools and
// read by the scripts through the objects that carry them. They have no behaviour of
// their own. Templates are scene-object hierarchies kept as assets.
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Entity.h"
#include "engine/core/Transform.h"

// The grid of road tiles.
class RoadManager : public engine::Behaviour {
public:
    int h_count = 3;
    int v_count = 3;
    engine::Ref<engine::Entity> sz;
    engine::Ref<engine::Entity> t;
    engine::Ref<engine::Entity> v;
    engine::Ref<engine::Transform> root;
    engine::Vector2 size{52.4f, 52.4f};
};

// One set of interchangeable templates of a random road.
struct RandItem {
    std::vector<engine::Ref<engine::Entity>> items;
};

class RandRoad : public engine::Behaviour {
public:
    std::vector<RandItem> items;
    std::vector<engine::Ref<engine::Entity>> roots;
    engine::Ref<engine::Transform> target_parent;
};

class SleepStationBehaviour : public engine::Behaviour {
public:
    engine::Ref<engine::Transform> m_root_parent;
    std::vector<engine::Ref<engine::Entity>> templates;
    std::vector<engine::Ref<engine::Entity>> sleep_templates;
};

class SplineDir : public engine::Behaviour {
public:
    engine::Ref<engine::Transform> m_root_parent;
    std::vector<engine::Ref<engine::Entity>> templates;
};

class ForkRoadName : public engine::Behaviour {
public:
    int m_index = 0;
};

class TreeGenerator : public engine::Behaviour {
public:
    engine::Ref<engine::Entity> target;
};

class TerrainScript : public engine::Behaviour {
public:
    engine::Ref<engine::Transform> terrion;  // the name the scenes store
    engine::Ref<engine::Transform> root;
};

class BoundFlag : public engine::Behaviour {
public:
    engine::Vector3 size{1, 0.55f, 1};
};

class RepeatObject : public engine::Behaviour {
public:
    engine::Ref<engine::Entity> box;
};

// Markers: the objects that carry them are what counts.
class AddLodGroup : public engine::Behaviour {};
class RemoveShadows : public engine::Behaviour {};
class TrafficLight : public engine::Behaviour {};
