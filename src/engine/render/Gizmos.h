#pragma once
// Debug drawing. Nothing is rasterised: every line is recorded with its colour, so that
// tests and tools can read what was drawn. Wire shapes are recorded as their edges.
#include <vector>

#include "engine/math/Color.h"
#include "engine/math/Vector.h"

namespace engine {

struct GizmoLine {
    Vector3 from;
    Vector3 to;
    Color color;
};

class Gizmos {
public:
    static Color color();
    static void SetColor(const Color& c);
    static void DrawLine(Vector3 from, Vector3 to);
    static void DrawRay(Vector3 from, Vector3 direction) { DrawLine(from, from + direction); }
    // The twelve edges of the axis-aligned box with this centre and size.
    static void DrawWireCube(Vector3 center, Vector3 size);

    // Every line recorded since the last Clear, in drawing order.
    static std::vector<GizmoLine> Lines();
    static void Clear();
};

}  // namespace engine
