// Arbitrary bytes as a spline export (what Util.importSpline reads): each spline of the
// collection is made or refused with the engine's error, whatever the nesting, and a made
// spline answers for each of its points.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/Entity.h"
#include "engine/core/Errors.h"
#include "sdk/Spline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<nlohmann::json> splines;
    try {
        splines = sdk::Spline::ParseCollection(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const engine::Exception&) {
        return 0;
    }
    auto entity = engine::Entity::Create("Splines");
    auto holder = entity->AddComponent<sdk::Spline>();
    for (auto& s : splines) {
        for (auto space : {sdk::SplineSpace::Local, sdk::SplineSpace::World}) {
            try {
                holder->Deserialize(s, space);
            } catch (const engine::Exception&) {
                continue;
            }
            for (int i = 0; i < holder->pointCount(); ++i) holder->GetPointPosition(i, space);
        }
    }
    engine::DestroyImmediate(entity);
    return 0;
}
