#pragma once
// What `truckcore serve` makes of what its clients send, apart from the sockets: the file
// server's paths and the game server's messages. Outside input all of it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace truckcore {

// A requested path names a file below the folder, or nothing.
std::optional<std::filesystem::path> Below(const std::filesystem::path& root, const std::string& rel);

// A payload for the log: printable ASCII as it is, other bytes as \xNN.
std::string Printable(const std::uint8_t* p, std::size_t n);

// The game server's answers. A message is a payload whose first two bytes are its code C:
// it is answered with the payload in the replies folder's file "C.bin" (its own code
// first) when there is one, else with code + 1000 and a text ("welcome <name>" to the
// login 1001). Every message is logged with its bytes, so whatever the game's encoding,
// what the game sent can be read back.
class GameReplies {
public:
    explicit GameReplies(std::string repliesFolder) : replies_(std::move(repliesFolder)) {}

    // The frame (length prefix and payload) answering one payload, and the log's lines;
    // nothing for a payload without its code.
    std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& payload, std::string& log) const;

private:
    std::optional<std::string> Reply(std::uint16_t code, std::string& log) const;
    std::string replies_;
};

}  // namespace truckcore
