// Arbitrary bytes as a bundle file: the container is read, and when it is accepted every
// asset is decoded (templates are built, meshes checked, images and clips decoded), then
// the bundle is unloaded with its objects. Nothing may crash or size more than the bytes.
#include <cstdint>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/assets/AssetBundle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool quiet = [] {
        engine::Log::ClearSinks();
        return true;
    }();
    (void)quiet;
    std::shared_ptr<engine::AssetBundle> bundle;
    try {
        bundle = engine::AssetBundle::Parse(std::vector<unsigned char>(data, data + size));
    } catch (const engine::FormatException&) {
        return 0;
    }
    for (auto& name : bundle->GetAllAssetNames()) bundle->LoadAsset(name);
    bundle->LoadAllAssets();
    bundle->mainAsset();
    bundle->Unload(true);
    return 0;
}
