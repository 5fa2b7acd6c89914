// Arbitrary bytes as the content description `truckcore pack` reads: refused with the
// engine's error naming what is wrong, or packed into the output folder and nowhere else.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bundles/HashUtil.h"
#include "engine/core/Errors.h"
#include "pipeline/ContentPacker.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fs::path dir = fs::temp_directory_path() / ("truck-fuzz-pack-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "content");
    // A source the description may name.
    std::ofstream(dir / "content" / "a.txt") << "text";
    std::ofstream(dir / "content" / "content.json", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    pipeline::PackOptions options;
    options.outDir = (dir / "out").string();
    options.packagePath = (dir / "out" / "game.apk").string();
    options.sha1 = [](std::span<const unsigned char> bytes) { return Tarvo::ABSystem::HashUtil::Get(bytes); };
    try {
        pipeline::ContentPacker::Pack((dir / "content" / "content.json").string(), options);
    } catch (const engine::Exception&) {
    }
    // Nothing beside the description's folder and the output.
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename() != "content" && entry.path().filename() != "out") std::abort();
    for (const auto& entry : fs::recursive_directory_iterator(dir / "content"))
        if (entry.path().filename() != "a.txt" && entry.path().filename() != "content.json") std::abort();
    return 0;
}
