// Arbitrary bytes as the description `truckcore nrbf pack` reads (the first byte picks an
// "object.bin" or a "road.bin"): refused with the engine's error naming the place, or
// written as a stream the game's reader reads back with every record described.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "content/SceneDataReader.h"
#include "engine/core/Errors.h"
#include "engine/io/Json.h"
#include "pipeline/SceneDataWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const bool objects = data[0] & 1;
    nlohmann::json description;
    try {
        description = engine::ParseJson(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    } catch (const engine::FormatException&) {
        return 0;
    }
    if (description.is_discarded()) return 0;
    std::vector<std::uint8_t> bytes;
    try {
        bytes =
            objects ? pipeline::WriteSceneObjectFile(description) : pipeline::WriteInstancedSceneryFile(description);
    } catch (const engine::Exception&) {
        return 0;
    }
    // What was written is what the game reads.
    try {
        if (objects) {
            const auto list = description.find("loadObjects");
            const std::size_t described = list != description.end() && list->is_array() ? list->size() : 0;
            if (ReadQuadTreeData(bytes).loadObjects.size() != described) std::abort();
        } else if (ReadInstantiateData(bytes).size() != description.size()) {
            std::abort();
        }
    } catch (const engine::Exception&) {
        std::abort();
    }
    return 0;
}
