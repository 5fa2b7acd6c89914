#pragma once
// The scene-data component: reads the world's streamed objects from "object.bin" in the
// data directory when it starts, and further files of the same format on request (the
// scripts read "taskBuild.bin" this way).
#include <memory>
#include <string>
#include <vector>

#include "content/SceneRecords.h"
#include "content/TestSceneObject.h"
#include "engine/core/Behaviour.h"
#include "engine/math/Bounds.h"

class QuadTreeDataBehaviour : public engine::Behaviour {
public:
    std::string path = "object.bin";

    // Reads `path`; a name that would leave the data directory (it may come from a
    // template in a bundle) throws engine::ArgumentException and leaves the data unset.
    void Start() override;

    // The data directory followed by the file name.
    std::string GetPath(const std::string& file_name) const;
    // Logs the path first, always. No file there gives empty data (no objects, zero box);
    // a file that is not a scene object stream throws engine::nrbf::SerializationException,
    // one that cannot be read engine::IOException.
    std::shared_ptr<QuadTreeData> LoadPlayerData(const std::string& file_path);
    // Reads another file of the data directory; the result is not kept. A name that would
    // leave the directory (absolute, "..", a backslash) throws engine::ArgumentException.
    std::shared_ptr<QuadTreeData> LoadTreeData(const std::string& file_name);
    // New run-time objects for the loaded records (empty without data).
    std::vector<std::shared_ptr<TestSceneObject>> GetSceneObjects() const;
    // The loaded world box, or the zero box without data.
    engine::Bounds GetBounds() const;

    // The loaded file: null until the component has started, and when reading it failed.
    const std::shared_ptr<QuadTreeData>& data() const { return data_; }
    void SetData(std::shared_ptr<QuadTreeData> d) { data_ = std::move(d); }
    // Kept for the scripts, which fill and read it; null until they set it.
    const std::shared_ptr<std::vector<BuildInfo>>& builds() const { return builds_; }
    void SetBuilds(std::shared_ptr<std::vector<BuildInfo>> b) { builds_ = std::move(b); }

private:
    std::string task_path = "taskBuild.bin";  // the scripts name the file themselves
    std::shared_ptr<QuadTreeData> data_;
    std::shared_ptr<std::vector<BuildInfo>> builds_;
};
