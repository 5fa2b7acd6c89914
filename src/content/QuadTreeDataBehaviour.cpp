/*
 * Reads scene object files into QuadTreeData and answers with empty defaults while there is none.
 * Start and LoadTreeData both check the bare file name, put the data directory before it and go
 * through LoadPlayerData; of the two only Start keeps the result, in data_, which GetSceneObjects
 * and GetBounds read.
 */
#include "content/QuadTreeDataBehaviour.h"

#include "content/DataFileName.h"
#include "content/SceneDataReader.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "shell/core/Places.h"

void QuadTreeDataBehaviour::Start()
{
    // A fault propagates to the engine, which logs it; data then stays unset.
    if (!StaysInDataDirectory(path))
        throw engine::ArgumentException("QuadTreeDataBehaviour: the file name '" + path +
                                        "' leaves the data directory");
    // Assigned only after the load has returned, so a read that throws leaves data_ as it was.
    data_ = LoadPlayerData(GetPath(path));
}

std::string QuadTreeDataBehaviour::GetPath(const std::string& file_name) const
{
    return LuaFramework::Places::DataDirectory() + file_name;
}

std::shared_ptr<QuadTreeData> QuadTreeDataBehaviour::LoadPlayerData(const std::string& file_path)
{
    engine::Log::Info("QuadTreeDataBehaviour = " + file_path);
    std::optional<std::vector<std::uint8_t>> bytes = ReadSceneDataFile(file_path);
    // An empty object, not null, so data() is set after a Start that found no file.
    if (!bytes) return std::make_shared<QuadTreeData>();
    return std::make_shared<QuadTreeData>(ReadQuadTreeData(*bytes));
}

std::shared_ptr<QuadTreeData> QuadTreeDataBehaviour::LoadTreeData(const std::string& file_name)
{
    if (!StaysInDataDirectory(file_name))
        throw engine::ArgumentException("LoadTreeData: the file name '" + file_name + "' leaves the data directory");
    return LoadPlayerData(GetPath(file_name));
}

std::vector<std::shared_ptr<TestSceneObject>> QuadTreeDataBehaviour::GetSceneObjects() const
{
    return data_ ? data_->GetLoadObjects() : std::vector<std::shared_ptr<TestSceneObject>>();
}

engine::Bounds QuadTreeDataBehaviour::GetBounds() const { return data_ ? data_->bounds() : engine::Bounds(); }
