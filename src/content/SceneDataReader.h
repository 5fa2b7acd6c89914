#pragma once
// Reads the scene data files. Each file is one binary-formatter object graph whose
// classes are told apart by their plain names; the reader maps only the record classes
// of the file's kind, and a stream that names any other class is refused with that
// class's name before anything is mapped. Faults end in an
// engine::nrbf::SerializationException: a malformed stream (with its byte offset), a root
// of another class, a member missing or of the wrong kind, or a null where the records
// cannot hold one (a vector, a list element).
//
// A null list reads as an empty one.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "content/SceneRecords.h"
#include "engine/nrbf/Graph.h"

// "object.bin" and "taskBuild.bin": the root is a QuadTreeData.
QuadTreeData ReadQuadTreeData(std::span<const std::uint8_t> bytes);
QuadTreeData MapQuadTreeData(const engine::nrbf::Graph& graph);
// The same records read straight from the stream, without the object graph, for the
// streams that the writers of these files produce; nothing for any other stream and for
// any fault (ReadQuadTreeData then maps the graph, which names the fault). Whenever it
// gives records, they are those of the graph mapping.
std::optional<QuadTreeData> ReadQuadTreeDataDirect(std::span<const std::uint8_t> bytes);

// "road.bin": the root is a list of InstantiateDataSerializable.
std::vector<InstantiateDataSerializable> ReadInstantiateData(std::span<const std::uint8_t> bytes);
std::vector<InstantiateDataSerializable> MapInstantiateData(const engine::nrbf::Graph& graph);

// The whole content of a data file, or nothing when there is no file at the path.
// Throws engine::IOException when the file exists but cannot be read.
std::optional<std::vector<std::uint8_t>> ReadSceneDataFile(const std::string& path);
