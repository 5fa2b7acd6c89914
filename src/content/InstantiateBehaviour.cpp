/*
 * Turns a scenery file into batches that are drawn each frame, in stages joined by bundle loads.
 * Start reads the records and hands initRes to the bundle manager's Init; initRes asks for each
 * record's model, ModelArrived takes its mesh and asks for the material, and MaterialArrived fills
 * the GPU buffers and appends the batch to m_data, the list Update draws. Before that last step a
 * batch is held by the pending handlers alone, so one whose model or material fails never reaches
 * m_data.
 */
#include "content/InstantiateBehaviour.h"

#include "content/DataFileName.h"
#include "content/SceneDataReader.h"
#include "engine/core/Entity.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/math/Quaternion.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/Renderer.h"
#include "shell/core/Places.h"

using Tarvo::ABSystem::AssetBundleInfoPtr;

std::string InstantiateBehaviour::GetPath(const std::string& file_name) const
{
    return LuaFramework::Places::DataDirectory() + file_name;
}

std::vector<InstantiateDataSerializable> InstantiateBehaviour::LoadData(const std::string& file_path) const
{
    std::optional<std::vector<std::uint8_t>> bytes = ReadSceneDataFile(file_path);
    // No file gives no records instead of a fault, so Start goes on with an empty list.
    if (!bytes) return {};
    return ReadInstantiateData(*bytes);
}

void InstantiateBehaviour::Start()
{
    // A level's template cannot carry the game's bundle manager: without one beside it, the
    // scenery loads through the newest one, which the scripts load through as well.
    assetBundleManager = GetComponent<Tarvo::ABSystem::AssetBundleManager>();
    if (!assetBundleManager) assetBundleManager = Tarvo::ABSystem::AssetBundleManager::Instance();
    // The name is checked before GetPath joins it to the directory, since GetPath only
    // concatenates. The throw leaves dictData and m_data as they were.
    if (!StaysInDataDirectory(path))
        throw engine::ArgumentException("InstantiateBehaviour: the file name '" + path + "' leaves the data directory");
    dictData = LoadData(GetPath(path));
    // Emptied before Init is called, so that this run's batches are appended to an empty list even
    // if the handler runs at once.
    m_data.clear();
    if (!assetBundleManager) {
        engine::Log::Warning("InstantiateBehaviour: no AssetBundleManager on " + name() + ", nothing is drawn");
        return;
    }
    // A weak reference keeps a waiting handler from holding the component alive. IsDestroyed is
    // asked as well, because a destroyed component that something still refers to can be locked.
    std::weak_ptr<InstantiateBehaviour> self = std::static_pointer_cast<InstantiateBehaviour>(shared_from_this());
    assetBundleManager->Init([self] {
        if (auto me = self.lock(); me && !me->IsDestroyed()) me->initRes();
    });
}

void InstantiateBehaviour::initRes()
{
    std::weak_ptr<InstantiateBehaviour> self = std::static_pointer_cast<InstantiateBehaviour>(shared_from_this());
    for (const InstantiateDataSerializable& record : dictData) {
        auto batch = std::make_shared<InstantiateData>();
        batch->SetPlacements(record.m_transforms);
        if (!record.m_model_path || !assetBundleManager) continue;
        // The handlers run in later frames: they keep the paths, not the record.
        assetBundleManager->Load(*record.m_model_path, [self, batch, modelPath = *record.m_model_path,
                                                        matPath = record.m_mat_path](const AssetBundleInfoPtr& model) {
            if (auto me = self.lock(); me && !me->IsDestroyed()) me->ModelArrived(batch, modelPath, matPath, model);
        });
    }
}

void InstantiateBehaviour::ModelArrived(const std::shared_ptr<InstantiateData>& batch, const std::string& modelPath,
                                        const std::optional<std::string>& matPath, const AssetBundleInfoPtr& model)
{
    if (!model) return;  // the bundle manager has reported the failed load
    auto copy = model->Instantiate();
    if (!copy) {
        engine::Log::Warning("InstantiateBehaviour: " + modelPath + " is not a model");
        return;
    }
    auto filter = copy->GetComponent<engine::MeshFilter>();
    if (!filter) {
        engine::Log::Warning("InstantiateBehaviour: the model " + modelPath + " has no MeshFilter");
        return;
    }
    // Set before the material is requested: UpdateBuffers, called when the material arrives, takes
    // the submesh range and the draw arguments from the mesh.
    batch->m_mesh = filter->sharedMesh;
    if (!matPath || !assetBundleManager) return;
    std::weak_ptr<InstantiateBehaviour> self = std::static_pointer_cast<InstantiateBehaviour>(shared_from_this());
    // The copy travels with the handler because MaterialArrived still has to set the material on
    // its renderer.
    assetBundleManager->Load(*matPath, [self, batch, copy, matPath = *matPath](const AssetBundleInfoPtr& material) {
        if (auto me = self.lock(); me && !me->IsDestroyed()) me->MaterialArrived(batch, copy, matPath, material);
    });
}

void InstantiateBehaviour::MaterialArrived(const std::shared_ptr<InstantiateData>& batch,
                                           const engine::Ref<engine::Entity>& copy, const std::string& matPath,
                                           const AssetBundleInfoPtr& material)
{
    if (!material) return;
    batch->m_mat = material->Require<engine::Material>(engine::Ref<engine::Object>(shared_from_this()));
    if (!batch->m_mat) {
        engine::Log::Warning("InstantiateBehaviour: " + matPath + " is not a material");
        return;
    }
    // A model without a MeshRenderer is still drawn, since the instanced draw uses the batch's own
    // mesh and material.
    if (copy)
        if (auto renderer = copy->GetComponent<engine::MeshRenderer>()) {
            renderer->materialName = batch->m_mat->name();
            renderer->sharedMaterial = batch->m_mat;
        }
    // Must follow the setting of m_mesh and m_mat, and precede the test of Count, which it
    // computes: three placements give 3 and the batch joins the drawing, none gives 0 and it is
    // left out.
    batch->UpdateBuffers();
    if (batch->Count == 0) return;  // nothing to draw
    m_data.push_back(batch);
}

void InstantiateBehaviour::Update()
{
    // A draw that fails is logged and leaves the others drawn.
    for (const auto& batch : m_data) engine::World::Guard([&] { batch->Draw(m_bounds); });
}
