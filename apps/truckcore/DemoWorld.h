#pragma once
// The demo's scene for `truckcore play --demo-world`: what a level's scene file would place
// in the game. A ground, the truck (body, wheels, CarMovement, the streaming detector and a
// GameBehaviour), and the world object with the scene-data and tree components. Once the
// scripts have started it hands them to "Game"."OnWorld"(data, stream, detector, truck);
// the autopilot drives the truck round the loop road through the input axes, and at the end
// the map shows every streamed object's state.
#include <string>
#include <vector>

#include "engine/core/Entity.h"
#include "engine/math/Bounds.h"
#include "engine/math/Vector.h"

namespace truckcore {

class DemoWorld {
public:
    explicit DemoWorld(float loopRadius, engine::Vector3 detectorSize);

    // Builds the scene objects; the scene-data component reads "object.bin" when it starts.
    void Build();
    // Calls "Game"."OnWorld" with the components (the frame after Build, once the data is read).
    void HandOver();
    // The input axes that keep the truck on the loop at a cruising speed.
    void Drive();
    // Notes the truck's position and the streaming counts; every frame.
    void Sample(long frame);

    // Streamed objects shown at most at once, and in all.
    int peakShown() const { return peakShown_; }
    int objectCount() const;
    double pathMetres() const { return pathMetres_; }
    // The top-down map: objects by state, the truck's path, the detector's box.
    void WriteMap(const std::string& path, int size) const;

private:
    float radius_;
    engine::Vector3 detectorSize_;
    engine::Ref<engine::Entity> truck_, world_;
    // The truck's path for the map: every stride-th frame's position, the stride doubled
    // (and every other point dropped) whenever kMaxPathPoints are kept, so a run of any
    // length keeps a bounded path.
    static constexpr std::size_t kMaxPathPoints = 16384;
    std::vector<engine::Vector3> path_;
    long stride_ = 1;
    engine::Vector3 last_;
    bool moved_ = false;
    double pathMetres_ = 0;
    int peakShown_ = 0;
};

}  // namespace truckcore
