/*
 * Segments accumulate across calls and are redrawn on each gizmo callback until ClearDraw empties
 * the list.
 */
#include "ui/DrawGizmosBehaviour.h"

#include "engine/core/Entity.h"
#include "engine/render/Gizmos.h"

using namespace engine;

void DrawGizmosBehaviour::AddDraw(Vector3 start, Vector3 end) { m_data.push_back({start, end}); }

void DrawGizmosBehaviour::ClearDraw() { m_data.clear(); }

void DrawGizmosBehaviour::Awake() { GizmoPass::Ensure(); }

void DrawGizmosBehaviour::OnDrawGizmos()
{
    if (m_data.empty()) return;
    Gizmos::SetColor(Color::red());
    for (auto& d : m_data) Gizmos::DrawLine(d.start, d.end);
    // The colour is shared state; without this, later gizmo lines could inherit red.
    Gizmos::SetColor(Color::white());
}
