// Arbitrary bytes through the binary reader of "dep.all": counts, lengths and indices
// come from the input and must never size anything the input does not back.
#include <cstdint>
#include <sstream>
#include <string>

#include "bundles/AssetBundleDataReader.h"
#include "bundles/HashUtil.h"
#include "engine/core/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    Tarvo::ABSystem::AssetBundleDataBinaryReader reader;
    try {
        reader.Read(in);
    } catch (const engine::Exception&) {
    }
    for (auto& full : reader.fullNames()) {
        auto d = reader.GetAssetBundleInfo(full);
        if (!d || d->fullName != full) __builtin_trap();
        reader.GetFullName(d->shortName);
        reader.GetAssetBundleDataByAssetPath(Tarvo::ABSystem::HashUtil::ConvertToABName(d->debugName));
    }
    reader.Analyze();
    return 0;
}
