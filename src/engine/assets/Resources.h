#pragma once
// The engine's built-in resources: assets that ship with the application itself rather
// than in bundles, loaded by a path without extension ("Sound/bgm"). They live in the
// resources folder, which is the data path's "Resources" folder, or, when the data path
// is the installed package (a zip file), the package's "Resources/" entries.
//
// A path names the file with the first extension of its kind that exists: audio clips
// ".wav"; textures and sprites ".png"; text assets ".txt", ".bytes", ".json". Paths that
// are absolute, contain "..", or are empty are refused (null) and never leave the folder.
#include <string>

#include "engine/core/Object.h"

namespace engine {

class Resources {
public:
    enum class Kind { Any, AudioClip, Texture2D, Sprite, TextAsset };

    // The same object on every call while it is cached; null when nothing is found.
    static Ref<Object> Load(const std::string& path, Kind kind = Kind::Any);
    template <class T>
    static Ref<T> Load(const std::string& path);

    // Replaces the resources folder (a directory, or a zip file read from its
    // "Resources/" entries); empty goes back to the default.
    static void SetFolder(const std::string& folderOrPackage);
    static std::string folder();

    // Forgets the cached resources that nothing else holds any more; returns how many.
    static int UnloadUnusedAssets();
    static int unloadCalls();
};

class AudioClip;
class Texture2D;
class Sprite;
class TextAsset;

template <>
Ref<AudioClip> Resources::Load<AudioClip>(const std::string& path);
template <>
Ref<Texture2D> Resources::Load<Texture2D>(const std::string& path);
template <>
Ref<Sprite> Resources::Load<Sprite>(const std::string& path);
template <>
Ref<TextAsset> Resources::Load<TextAsset>(const std::string& path);
template <>
Ref<Object> Resources::Load<Object>(const std::string& path);

}  // namespace engine
