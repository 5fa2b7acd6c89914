#pragma once
// What `play --report` and `--map` tell about the running world, taken from what any game
// has: the scene's load controller (its streamed objects and their states), the scene
// object tagged "car" (the object the chase camera follows: its path and its detector's
// box), the newest bundle manager's records and the audio log. No scene object is made
// or changed here.
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "bundles/AssetBundleInfo.h"
#include "engine/core/Entity.h"
#include "engine/math/Vector.h"
#include "streaming/SceneObjectLoadController.h"

namespace truckcore {

struct PlayReport;

class WorldWatch {
public:
    // Every frame after the scripts' start.
    void Sample(long frame);
    // A load controller holds objects and shows some of them: the world's first streamed
    // frame has run.
    bool streaming() const { return streaming_; }
    void Fill(PlayReport& report) const;
    // The top-down map: objects by state, the car's path, its detector's box.
    void WriteMap(const std::string& path, int size) const;

private:
    void FindController();
    void SampleBundles();

    engine::Ref<SceneObjectLoadController> controller_;
    engine::Ref<engine::Entity> car_;
    bool streaming_ = false;
    int peakShown_ = 0;
    // Objects seen shown, for the map's "hidden again".
    std::unordered_set<const SceneObject*> everShown_;

    // The car's path: every stride-th frame's position, the stride doubled (and every other
    // point dropped) whenever kMaxPathPoints are kept, so a run of any length keeps a
    // bounded path.
    static constexpr std::size_t kMaxPathPoints = 16384;
    std::vector<engine::Vector3> path_;
    long stride_ = 1;
    engine::Vector3 last_;
    bool moved_ = false;
    double pathMetres_ = 0;

    // Per bundle file: the records loaded and unloaded, and the most records that needed
    // it at once (a shared dependency's dependents).
    struct BundleTrace {
        int loads = 0, unloads = 0, dependents = 0;
    };
    std::map<std::string, BundleTrace> bundles_;
    std::vector<std::pair<std::weak_ptr<Tarvo::ABSystem::AssetBundleInfo>, std::string>> loaded_;
};

}  // namespace truckcore
