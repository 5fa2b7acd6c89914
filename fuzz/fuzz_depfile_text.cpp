// Arbitrary bytes through the text reader of "dep.all": it must end in records or one of
// the engine's errors, and whatever it keeps must answer every lookup.
#include <cstdint>
#include <sstream>
#include <string>

#include "bundles/AssetBundleDataReader.h"
#include "bundles/HashUtil.h"
#include "engine/core/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    Tarvo::ABSystem::AssetBundleDataReader reader;
    try {
        reader.Read(in);
    } catch (const engine::Exception&) {
        // Malformed records end the read; those before them stay.
    }
    for (auto& full : reader.fullNames()) {
        auto d = reader.GetAssetBundleInfo(full);
        if (!d || d->fullName != full) __builtin_trap();
        reader.GetAssetBundleInfoByShortName(d->shortName);
        reader.GetAssetBundleDataByAssetPath(Tarvo::ABSystem::HashUtil::ConvertToABName(d->debugName));
    }
    reader.Analyze();
    return 0;
}
