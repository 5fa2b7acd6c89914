/*
 * Builds the paths from the engine's data paths and platform, asked anew on each call, so nothing
 * here is cached. The project folder is cut from the application data path and replaces the
 * persistent data path on the macOS editor only.
 */
#include "shell/core/Places.h"

#include <algorithm>
#include <cctype>

#include "engine/core/Application.h"
#include "shell/core/AppConst.h"

namespace LuaFramework {

// Held per engine context, so a value set in one context does not show in another.
engine::PerContext<std::string> Places::DevelopmentFolder;

namespace {
std::string Lower(std::string s)
{
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
// The application data path up to and including its last "/".
std::string ProjectFolder()
{
    std::string data = engine::Application::dataPath();
    auto slash = data.rfind('/');
    // "/work/game/Assets" gives "/work/game/"; a path with no "/" gives an empty string.
    return slash == std::string::npos ? std::string() : data.substr(0, slash + 1);
}
bool OnMacEditor() { return engine::Application::platform() == engine::Platform::MacEditor; }
}  // namespace

std::string Places::PersistentRoot()
{
    // On the macOS editor: the project folder, without its trailing "/".
    if (OnMacEditor()) {
        std::string folder = ProjectFolder();
        return folder.empty() ? folder : folder.substr(0, folder.size() - 1);
    }
    return engine::Application::persistentDataPath() + "/";
}

std::string Places::DataDirectory()
{
    std::string name = Lower(AppConst::AppName) + "/";
    if (OnMacEditor()) return ProjectFolder() + name;
    return engine::Application::persistentDataPath() + "/" + name;
}

std::string Places::PackageContent()
{
    std::string data = engine::Application::dataPath();
    switch (engine::Application::platform()) {
        case engine::Platform::Android:
            return "jar:file://" + data + "!/assets/";
        case engine::Platform::iPhone:
            return "file://" + data + "/Raw/";
        default:
            return data + "/StreamingAssets/";
    }
}

}  // namespace LuaFramework
