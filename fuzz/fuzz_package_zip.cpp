// Arbitrary bytes as the installed package (the Android zip), read the way the game reads
// its entries ("jar:file://<package>!/assets/<path>"): an entry's bytes as the zip holds
// them, or a failed request with its error; never a crash, never more bytes than allowed.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "engine/io/WebRequest.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fs::path apk = [] {
        engine::WebRequest::SetMaxBytes(1 << 20);
        return fs::temp_directory_path() / ("truck-fuzz-package-" + std::to_string(::getpid()) + ".apk");
    }();
    std::ofstream(apk, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    for (const char* entry : {"assets/files.txt", "assets/lua/lua.kestra", "assets/AssetBundles/dep.all"}) {
        auto request = engine::WebRequest::Get("jar:file://" + apk.string() + "!/" + entry);
        while (!request->IsDone()) std::this_thread::sleep_for(std::chrono::microseconds(20));
        if (request->ok() != request->error().empty()) std::abort();
        if (!request->ok() && !request->bytes().empty()) std::abort();
        if (request->bytes().size() > (1u << 20)) std::abort();
    }
    return 0;
}
