/*
 * Copies a camera's target texture into a PNG file when the S key is released. Start keeps the
 * texture, and save reads it back, encodes it, checks the object's name and the folder, and only
 * then touches the disk. Without a camera or target texture, save does nothing.
 */
#include "ui/SaveRenderTexture.h"

#include <filesystem>

#include "engine/core/Application.h"
#include "engine/io/AtomicFile.h"
#include "engine/render/Camera.h"
#include "engine/io/Config.h"
#include "engine/core/Entity.h"
#include "engine/core/Errors.h"
#include "engine/core/Input.h"
#include "engine/core/Log.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {
constexpr const char* kFolderSetting = "screenshot_dir";

// A relative path that stays below its base: no root, no "..".
bool StaysInside(const fs::path& p)
{
    // On Windows "C:shots" and "\shots" are not absolute paths yet still leave the base, hence the
    // separate root checks.
    if (p.empty() || p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
    // Whole components are compared, so a folder called "a..b" passes while "a/../b" does not.
    for (auto& part : p)
        if (part == "..") return false;
    return true;
}
}  // namespace

std::string SaveRenderTexture::ScreenshotFolder()
{
    // The default is supplied before the read, so the lookup does not depend on earlier setup.
    Config::Instance().AddDefaults({{kFolderSetting, "screenshots"}});
    fs::path folder = Config::Instance().GetString(kFolderSetting);
    if (!StaysInside(folder))
        throw IOException("The setting 'screenshot_dir' must be a folder inside the persistent data path");
    return (fs::path(Application::persistentDataPath()) / folder).lexically_normal().string();
}

void SaveRenderTexture::Start()
{
    // The texture is taken once; a target assigned to the camera later is not picked up.
    if (auto cam = GetComponent<Camera>()) _texture = cam->targetTexture();
}

void SaveRenderTexture::Update()
{
    if (Input::GetKeyUp(KeyCode::S)) save();
}

void SaveRenderTexture::save()
{
    if (!_texture) return;
    const int w = _texture->width(), h = _texture->height();
    Texture2D image(w, h, TextureFormat::ARGB32, false);
    // ReadPixels copies from the active render texture, so this has to come first.
    RenderTexture::SetActive(_texture);
    image.ReadPixels(Rect(0, 0, static_cast<float>(w), static_cast<float>(h)), 0, 0);
    image.Apply();
    auto png = image.EncodePng();

    // The object's name becomes a file name and may come from content: it must not name
    // a path.
    const std::string file = name() + ".png";
    if (name().empty() || name() == "." || name() == ".." || name().find_first_of("/\\") != std::string::npos ||
        name().find('\0') != std::string::npos)
        throw IOException("Cannot save a screenshot named '" + file + "'");
    const fs::path folder = ScreenshotFolder();
    std::error_code ec;
    // An existing folder is no error here; a real failure arrives in ec and is rethrown as
    // IOException.
    fs::create_directories(folder, ec);
    if (ec) throw IOException("Cannot create the screenshot folder '" + folder.string() + "': " + ec.message());
    WriteFileAtomically((folder / file).string(), std::span<const unsigned char>(png));
    Log::Info("保存完成");
}
