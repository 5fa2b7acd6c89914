#include "engine/render/Gizmos.h"

#include "engine/core/Context.h"

namespace engine {

namespace {
struct State {
    Color color = Color::white();
    std::vector<GizmoLine> lines;
};
State& S() { return engine::Context::Current().Get<State>(); }
}  // namespace

Color Gizmos::color() { return S().color; }
void Gizmos::SetColor(const Color& c) { S().color = c; }
void Gizmos::DrawLine(Vector3 from, Vector3 to) { S().lines.push_back({from, to, S().color}); }

void Gizmos::DrawWireCube(Vector3 center, Vector3 size)
{
    Vector3 h = size * 0.5f;
    auto corner = [&](int i) {
        return Vector3(center.x + ((i & 4) ? h.x : -h.x), center.y + ((i & 2) ? h.y : -h.y),
                       center.z + ((i & 1) ? h.z : -h.z));
    };
    // Corner i has bit 2 for +x, bit 1 for +y, bit 0 for +z; an edge joins corners that
    // differ in one bit.
    for (int i = 0; i < 8; ++i)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(i & bit)) DrawLine(corner(i), corner(i | bit));
}

std::vector<GizmoLine> Gizmos::Lines() { return S().lines; }
void Gizmos::Clear() { S().lines.clear(); }

}  // namespace engine
