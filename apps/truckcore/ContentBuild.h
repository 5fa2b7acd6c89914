#pragma once
// How the player's tools pack content: enciphered with the game's cipher and hashed with
// its SHA-1, so the bytes are the ones the game reads (truckcore pack, play --dev).
#include <string>

#include "pipeline/ContentPacker.h"

namespace truckcore {

pipeline::PackOptions GamePackOptions(const std::string& outDir, const std::string& password);

}  // namespace truckcore
