// Arbitrary bytes as what clients send `truckcore serve`: the first byte picks a file
// server path or a game server payload. A path names a file below the folder or nothing;
// a payload is answered with one whole frame (or nothing without its code) and a log line
// of printable text.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../apps/truckcore/ServeHandlers.cpp"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("truck-fuzz-serve-" + std::to_string(::getpid()));
        fs::create_directories(d / "hot" / "lua");
        fs::create_directories(d / "replies");
        std::ofstream(d / "hot" / "files.txt") << "lua/Main.lua|m|1.0.0.0\n";
        std::ofstream(d / "hot" / "lua" / "Main.lua") << "function Main() end";
        std::ofstream(d / "secret.txt") << "outside";
        std::ofstream(d / "replies" / "1002.bin") << std::string("\xEA\x07ok", 4);
        std::ofstream(d / "replies" / "1003.bin") << "x";
        return d;
    }();
    if (size < 1) return 0;
    if (data[0] & 1) {
        const std::string rel(reinterpret_cast<const char*>(data + 1), size - 1);
        auto file = truckcore::Below(dir / "hot", rel);
        if (file) {
            const auto inside = fs::weakly_canonical(*file).lexically_relative(fs::weakly_canonical(dir / "hot"));
            if (inside.empty() || *inside.begin() == ".." || !fs::is_regular_file(*file)) std::abort();
        }
        return 0;
    }
    static const truckcore::GameReplies replies((dir / "replies").string());
    const std::vector<std::uint8_t> payload(data + 1, data + size);
    std::string log;
    const auto frame = replies.Answer(payload, log);
    if (payload.size() < 2) {
        if (!frame.empty()) std::abort();
        return 0;
    }
    if (frame.size() < 4 || static_cast<std::size_t>(frame[0] | (frame[1] << 8)) != frame.size() - 2) std::abort();
    for (unsigned char c : log)
        if (c != '\n' && (c < 0x20 || c >= 0x7f)) std::abort();
    return 0;
}
