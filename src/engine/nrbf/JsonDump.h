#pragma once
// Prints an object graph as JSON, for people and tools inspecting a stream: a class
// instance is an object with "$class" (the name as recorded) and "$id" (its object id),
// then its members by name in stream order; arrays are JSON arrays (nested by rank);
// strings, numbers, booleans and null are JSON values, a string always in full; any other
// object reached a second time is {"$ref": id}. Single and Double values are printed
// so that they read back to the same value; Decimal as its digits; TimeSpan as its ticks;
// DateTime as {"ticks": N, "kind": "Unspecified" | "Utc" | "Local"}; Char as a one-character
// string; NaN and the infinities, which JSON has no numbers for, as the strings "NaN",
// "Infinity" and "-Infinity".
#include <ostream>

#include "engine/nrbf/Graph.h"

namespace engine::nrbf {

// Deep graphs are walked without recursion, so any graph the reader accepts prints.
void WriteJson(const Graph& graph, std::ostream& out);

}  // namespace engine::nrbf
