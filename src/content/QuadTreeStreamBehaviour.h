#pragma once
// The tree component: takes the world's streamed objects from the scripts, hands them to
// a load controller on the same scene object (added when there is none) and passes the
// scripts' detector to it every frame. The instances the controller shows become
// children of this scene object.
#include <memory>
#include <string>
#include <vector>

#include "content/SceneRecords.h"
#include "content/TestSceneObject.h"
#include "engine/core/Behaviour.h"
#include "engine/math/Bounds.h"
#include "engine/render/GizmoPass.h"
#include "streaming/IDetector.h"
#include "streaming/SceneObjectLoadController.h"

class QuadTreeStreamBehaviour : public engine::Behaviour, public engine::IDrawGizmosSelected {
public:
    std::string desc;
    std::string path = "object.bin";  // for the tools; the objects come from the scripts
    std::vector<std::shared_ptr<TestSceneObject>> loadObjects;
    engine::Bounds bounds;
    bool asyn = false;
    engine::Ref<SceneDetectorBase> detector;
    TreeType treeType = TreeType::LinearQuadTree;

    // Keeps the objects and the box and streams the objects. Only the first call
    // initialises the controller (its tree and settings stay); the objects of every call
    // are added to it, all at once (see SceneObjectLoadController::AddSceneBlockObjects).
    void SetObject(const engine::Bounds& _bounds, std::vector<std::shared_ptr<TestSceneObject>> _objs);
    // SetObject with the box and new run-time objects of loaded scene data. A world of a
    // million objects goes into the tree in one pass here, where the scripts would hand
    // every object over and back one by one.
    void SetData(const QuadTreeData& data);

    void Update() override;
    // The box in green, drawn by the gizmo pass in editor mode while this object is the
    // selected one.
    void OnDrawGizmosSelected() override;

    const engine::Ref<SceneObjectLoadController>& controller() const { return m_Controller; }

private:
    engine::Ref<SceneObjectLoadController> m_Controller;
};
