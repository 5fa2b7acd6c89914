/*
 * Joins a list of scene objects to the controller that streams them. SetObject finds or adds the
 * controller, initialises it and gives it the objects; Update then passes it the detector each
 * frame, and does nothing until both are there.
 */
#include "content/QuadTreeStreamBehaviour.h"

#include "engine/core/Entity.h"
#include "streaming/BoundsEx.h"

void QuadTreeStreamBehaviour::SetObject(const engine::Bounds& _bounds,
                                        std::vector<std::shared_ptr<TestSceneObject>> _objs)
{
    loadObjects = std::move(_objs);
    bounds = _bounds;
    m_Controller = GetComponent<SceneObjectLoadController>();
    if (!m_Controller) m_Controller = entity()->AddComponent<SceneObjectLoadController>();
    // Comes before the objects are added, since the tree they go into is set up here.
    m_Controller->Init(bounds.center, bounds.size(), asyn, 25, 15, 1.0f, 5.0f, treeType, 5);
    // The list is read before any show runs a script that could hand over a new one.
    m_Controller->AddSceneBlockObjects(std::span<const std::shared_ptr<TestSceneObject>>(loadObjects));
}

void QuadTreeStreamBehaviour::SetData(const QuadTreeData& data) { SetObject(data.bounds(), data.GetLoadObjects()); }

void QuadTreeStreamBehaviour::Update()
{
    if (!m_Controller || !detector) return;
    m_Controller->RefreshDetector(detector.shared());
}

void QuadTreeStreamBehaviour::OnDrawGizmosSelected() { BoundsEx::DrawBounds(bounds, engine::Color(0, 1, 0, 1)); }
