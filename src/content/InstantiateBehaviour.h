#pragma once
// Instanced roadside scenery: reads "road.bin" (one record per kind of repeated model),
// loads each model and its material through the bundle manager on the same scene object,
// and draws every kind with one indirect instanced draw per frame. Batches join the
// drawing as their materials arrive, so they are drawn in that order, not in file order.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bundles/AssetBundleManager.h"
#include "content/InstantiateData.h"
#include "content/SceneRecords.h"
#include "engine/core/Behaviour.h"
#include "engine/math/Bounds.h"

class InstantiateBehaviour : public engine::Behaviour {
public:
    std::vector<InstantiateDataSerializable> dictData;
    std::vector<std::shared_ptr<InstantiateData>> m_data;
    std::string path = "road.bin";
    // The culling box of every draw, given by the scene; it must enclose every placement.
    engine::Bounds m_bounds;

    // The data directory followed by the file name.
    std::string GetPath(const std::string& file_name) const;

    // Reads the file and has the bundle manager build the batches once it is ready. A
    // file that is not a scenery stream, or a path that leaves the data directory, throws
    // (the engine logs it) and nothing is drawn.
    void Start() override;
    void Update() override;

private:
    // Empty when there is no file at the path.
    std::vector<InstantiateDataSerializable> LoadData(const std::string& file_path) const;
    void initRes();
    void ModelArrived(const std::shared_ptr<InstantiateData>& batch, const std::string& modelPath,
                      const std::optional<std::string>& matPath, const Tarvo::ABSystem::AssetBundleInfoPtr& model);
    void MaterialArrived(const std::shared_ptr<InstantiateData>& batch, const engine::Ref<engine::Entity>& copy,
                         const std::string& matPath, const Tarvo::ABSystem::AssetBundleInfoPtr& material);

    engine::Ref<Tarvo::ABSystem::AssetBundleManager> assetBundleManager;
};
