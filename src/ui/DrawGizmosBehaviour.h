#pragma once
// Red line segments that the scripts hand over, drawn by the editor's gizmo pass (and
// nowhere in a device build).
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/math/Vector.h"
#include "engine/render/GizmoPass.h"

class DrawGizmosBehaviour : public engine::Behaviour, public engine::IDrawGizmos {
public:
    struct DrawData {
        engine::Vector3 start;
        engine::Vector3 end;
    };

    // Held for the scripts; the drawing does not use them.
    float Lenght = 1.0f;
    engine::Vector3 m_size{0.2338145f, 0.1854672f, 0.6287727f};
    float height = 0.3f;
    std::vector<DrawData> m_data;

    void AddDraw(engine::Vector3 start, engine::Vector3 end);
    void ClearDraw();

    void Awake() override;
    void OnDrawGizmos() override;

    std::string TypeName() const override { return "DrawGizmosBehaviour"; }
};
