#pragma once
// One bundle's description from the dependency file "dep.all".
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tarvo::ABSystem {

enum class AssetBundleExportType : std::int32_t {
    Asset = 1,
    Root = 2,  // unloaded right after its main object has been taken out
    RootAsset = 3,
    Standalone = 4,
};

// "Asset", "Root", ...; the decimal value for a number the enumeration does not name.
std::string ExportTypeName(std::int32_t value);

struct AssetBundleData {
    std::string shortName;
    std::string fullName;
    std::string hash;
    std::string debugName;
    AssetBundleExportType compositeType = AssetBundleExportType::Asset;
    std::vector<std::string> dependencies;  // full names, in file order
    bool isAnalyzed = false;
    std::vector<std::shared_ptr<AssetBundleData>> dependList;  // filled by Analyze

    // The lookup name of debugName, kept for the reader's asset-path scans (recomputed
    // when debugName has changed since).
    const std::string& lookupName() const;

private:
    mutable std::string lookupSource_;
    mutable std::string lookupName_;
    mutable bool lookupValid_ = false;
};

using AssetBundleDataPtr = std::shared_ptr<AssetBundleData>;

}  // namespace Tarvo::ABSystem
