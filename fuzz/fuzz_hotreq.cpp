// Arbitrary bytes as the hot-update service's answer: it is read as the JSON object or
// refused with the engine's error, and its data, compared as a version, ends in a result
// or the engine's error.
#include <cstdint>
#include <string>

#include "engine/core/Errors.h"
#include "shell/core/AppConst.h"

using LuaFramework::AppConst;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        auto r = AppConst::HotReq::FromJson(text);
        // The data is a version text the update may compare with the kept one.
        try {
            AppConst::IsNewVersion("1.0.0.0", r.data);
        } catch (const engine::Exception&) {
        }
    } catch (const engine::Exception&) {
    }
    return 0;
}
