#pragma once
// Writes an object graph as the class library's binary formatter writes it, so that the
// game's reader (and the class library itself) reads our content files as its own:
// objects in the formatter's order (the root, then every object in the order it was first
// referred to), each class's metadata once and reused by id afterwards, every library
// record before the first record that names it, each distinct string once and referred
// to afterwards, runs of nulls in arrays folded, value types written inline with
// negative ids, and the single-dimensional array records where an array allows them.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/nrbf/Graph.h"

namespace pipeline {

// Throws engine::ArgumentException when the graph has no root or a value does not fit
// its member's declared type.
std::vector<std::uint8_t> WriteNrbf(const engine::nrbf::Graph& graph);

// Writes the stream atomically (a crash leaves the old file or the new one).
void WriteNrbfFile(const std::string& path, const engine::nrbf::Graph& graph);

}  // namespace pipeline
