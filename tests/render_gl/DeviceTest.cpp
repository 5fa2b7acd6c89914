// Where no device can be made, making one fails with a message naming what is missing.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/render/gl/GlDevice.h"

namespace {

// The EGL library reads its list of drivers once per process: the case runs again in a
// child process whose list names no driver, and checks the error there.
constexpr const char* kChildFlag = "TRUCK_GL_NO_DRIVER_CHILD";

TEST(GlDevice, WithoutADriverTheErrorNamesWhatIsMissing)
{
    if (std::getenv(kChildFlag)) {
        try {
            engine::GlDevice device;
            ADD_FAILURE() << "a device was made: " << device.description();
        } catch (const engine::RenderDeviceUnavailable& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("No OpenGL 4.5 device for rendering: ", 0), 0u) << what;
            EXPECT_NE(what.find("libegl-mesa0"), std::string::npos) << what;
        }
        return;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = std::string("__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json ") + kChildFlag + "=1 '" +
                                self + "' --gtest_filter=GlDevice.WithoutADriverTheErrorNamesWhatIsMissing 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    std::array<char, 4096> chunk{};
    while (std::fgets(chunk.data(), chunk.size(), child)) output += chunk.data();
    const int status = pclose(child);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
