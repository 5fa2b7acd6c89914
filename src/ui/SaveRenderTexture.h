#pragma once
// A development aid on a camera that renders into a texture: releasing the S key saves
// what the texture holds as "<object name>.png" in the screenshot folder, the setting
// "screenshot_dir" under the persistent data path.
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/render/Texture.h"

class SaveRenderTexture : public engine::Behaviour {
public:
    void Start() override;
    void Update() override;
    // Writes the PNG. Throws IOException when the folder or the file cannot be written,
    // or when the object's name or the folder setting would lead outside the folder.
    void save();
    // Where save() writes.
    static std::string ScreenshotFolder();

    std::string TypeName() const override { return "SaveRenderTexture"; }

private:
    engine::Ref<engine::RenderTexture> _texture;
};
