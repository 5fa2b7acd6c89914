// The bundle system as scripts see it: Tarvo.ABSystem.AssetBundleInfo and
// AssetBundleManager (with the records and loaders they hand out), LuaFramework's
// ResourceManager and SoundManager, and the engine's audio and asset types.
#include "bundles/AssetBundleDataReader.h"
#include "bundles/AssetBundleInfo.h"
#include "bundles/AssetBundleLoader.h"
#include "bundles/AssetBundleManager.h"
#include "bundles/ResourceManager.h"
#include "bundles/SoundManager.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/Sprite.h"
#include "script/Class.h"

namespace LuaFramework::exports {

// This file does not include lua/exports/Exports.h, so the function is declared here ahead of its
// definition. It stands outside the unnamed namespace because it needs external linkage: other
// translation units call it, while the Describe functions below are private to this one.
void ExportBundles();

namespace {

using engine::Ref;
using script::Class;
using script::Describe;
using script::Overloads;
using namespace Tarvo::ABSystem;

// A text the C++ side may not have: the text, or nil.
int PushOptional(lua_State* L, const std::string* s)
{
    // The length is passed along, so a text with a zero byte in it arrives whole. Lua makes its
    // own copy, so the pointer only has to stay valid during this call.
    if (s)
        lua_pushlstring(L, s->data(), s->size());
    else
        lua_pushnil(L);
    // The count of results for Lua. It is 1 for nil too: the nil is really pushed, for otherwise
    // Lua would take whatever lay on top of the stack, such as an argument, as the result.
    return 1;
}

// Binds the bundle data record, the two readers that look records up, and the reference-counted
// info of a bundle. The base reader is described before the binary one that names it as its Base.
void DescribeRecords()
{
    Describe<AssetBundleData>("Tarvo.ABSystem.AssetBundleData", [](Class<AssetBundleData>& c) {
        // The kind of binding decides what a script may assign: the names, the hash and the
        // dependencies are plain fields, while isAnalyzed and dependList are read-only.
        // compositeType has a getter alone and crosses as the integer value of its enum, so
        // scripts compare it with numbers.
        c.Field("shortName", &AssetBundleData::shortName)
            .Field("fullName", &AssetBundleData::fullName)
            .Field("hash", &AssetBundleData::hash)
            .Field("debugName", &AssetBundleData::debugName)
            .Property("compositeType", [](AssetBundleData& d) { return static_cast<int>(d.compositeType); })
            .Field("dependencies", &AssetBundleData::dependencies)
            .ReadOnlyField("isAnalyzed", &AssetBundleData::isAnalyzed)
            .ReadOnlyField("dependList", &AssetBundleData::dependList);
    });
    Describe<AssetBundleDataReader>("Tarvo.ABSystem.AssetBundleDataReader", [](Class<AssetBundleDataReader>& c) {
        c.Method("GetAssetBundleInfo", &AssetBundleDataReader::GetAssetBundleInfo)
            .Method("GetFullName",
                    [](AssetBundleDataReader& r, const std::string& shortName, lua_State* L) -> int {
                        // GetFullName returns a pointer that may be null, so this binding takes
                        // the Lua state, pushes the result itself and returns how many values it
                        // pushed. The int is that count, not a value for the script.
                        return PushOptional(L, r.GetFullName(shortName));
                    })
            .Method("GetAssetBundleInfoByShortName", &AssetBundleDataReader::GetAssetBundleInfoByShortName)
            .Method("GetAssetBundleDataByAssetPath", &AssetBundleDataReader::GetAssetBundleDataByAssetPath)
            .Method("Analyze", [](AssetBundleDataReader& r) { r.Analyze(); });
    });
    // Adds no members of its own: a script that holds a binary reader uses the lookups and Analyze
    // of the base class.
    Describe<AssetBundleDataBinaryReader>(
        "Tarvo.ABSystem.AssetBundleDataBinaryReader",
        [](Class<AssetBundleDataBinaryReader>& c) { c.Base<AssetBundleDataReader>(); });

    using Info = AssetBundleInfo;
    // refCount has no setter, so scripts change the count through Retain and Release, with or
    // without an owner object. isReady, by contrast, can be assigned, and the assignment goes
    // through SetIsReady rather than straight into a field.
    Describe<Info>("Tarvo.ABSystem.AssetBundleInfo", [](Class<Info>& c) {
        // Overloads picks the C++ form by the arguments of the script's call. Require(comp, true)
        // takes the component form, while Require(user), with one argument, takes the object form.
        // LoadAsset is a template in C++, and a script cannot name a template argument, so it is
        // fixed here to engine::Object.
        c.Property("refCount", &Info::refCount)
            .Property("isUnused", [](Info& i) { return i.isUnused(); })
            .Property("mainObject", [](Info& i) { return i.mainObject(); })
            .Field("bundleName", &Info::bundleName)
            .Field("data", &Info::data)
            .Field("minLifeTime", &Info::minLifeTime)
            .Property("isReady", &Info::isReady, &Info::SetIsReady)
            .Field("onUnloaded", &Info::onUnloaded)
            .Method("Retain", Overloads([](Info& i) { i.Retain(); },
                                        [](Info& i, const Ref<engine::Object>& owner) { i.Retain(owner); }))
            .Method("Release", Overloads([](Info& i) { i.Release(); },
                                         [](Info& i, const Ref<engine::Object>& owner) { i.Release(owner); }))
            .Method("AddDependency", &Info::AddDependency)
            .Method("ResetLifeTime", &Info::ResetLifeTime)
            .Method("UpdateReference", &Info::UpdateReference)
            .Method("Require", Overloads([](Info& i, const Ref<engine::Component>& comp,
                                            bool bind) { return i.Require(comp, bind); },
                                         [](Info& i, const Ref<engine::Object>& user) { return i.Require(user); }))
            .Method("LoadAsset", [](Info& i, const Ref<engine::Object>& user,
                                    const std::string& name) { return i.LoadAsset<engine::Object>(user, name); })
            .Method("Instantiate", Overloads([](Info& i) { return i.Instantiate(); },
                                             [](Info& i, bool enable) { return i.Instantiate(enable); },
                                             [](Info& i, engine::Vector3 p, engine::Quaternion q, bool enable) {
                                                 // Instantiate has three forms: no argument, the
                                                 // enable flag alone, or position, rotation and flag
                                                 // together. None of them takes a position and
                                                 // rotation without the flag.
                                                 return i.Instantiate(p, q, enable);
                                             }))
            .Method("LoadAudioClip", [](Info& i, const Ref<engine::Object>& user) { return i.LoadAudioClip(user); })
            .Method("LoadAssetSingleSprite",
                    [](Info& i, const Ref<engine::Object>& user) { return i.LoadAssetSingleSprite(user); })
            .Method("LoadAssetSprite", [](Info& i, const Ref<engine::Object>& user,
                                          const std::string& name) { return i.LoadAssetSprite(user, name); })
            .Method("UnloadBundle", &Info::UnloadBundle)
            .Method("Dispose", [](Info& i) { i.Dispose(); });
    });
}

// Binds the types that the manager's members hand out or take (version, load progress, loader,
// path resolver) and then the manager itself. Enum values cross as integers throughout.
void DescribeManager()
{
    Describe<AssetBundleManager::Version>("Tarvo.ABSystem.AssetBundleManager.Version",
                                          [](Class<AssetBundleManager::Version>& c) {
                                              using V = AssetBundleManager::Version;
                                              // The C++ member patch is called Build in scripts.
                                              // The __tostring entry makes tostring(version) give
                                              // the same text as version:ToString(), so a version
                                              // can be printed directly.
                                              c.ReadOnlyField("Major", &V::major)
                                                  .ReadOnlyField("Minor", &V::minor)
                                                  .ReadOnlyField("Build", &V::patch)
                                                  .Method("ToString", &V::ToString)
                                                  .Meta("__tostring", [](const V& v) { return v.ToString(); });
                                          });
    Describe<AssetBundleLoadProgress>("Tarvo.ABSystem.AssetBundleLoadProgress", [](Class<AssetBundleLoadProgress>& c) {
        c.Field("percent", &AssetBundleLoadProgress::percent)
            .Field("total", &AssetBundleLoadProgress::total)
            .Field("complete", &AssetBundleLoadProgress::complete)
            .Field("loader", &AssetBundleLoadProgress::loader);
    });
    Describe<AssetBundleLoader>("Tarvo.ABSystem.AssetBundleLoader", [](Class<AssetBundleLoader>& c) {
        // prority is the only member a script can assign, and it goes through SetPrority. The key
        // is spelled the same way as the C++ member, and scripts have to use that spelling. state
        // is the integer value of the loader's enum.
        c.ReadOnlyField("bundleName", &AssetBundleLoader::bundleName)
            .ReadOnlyField("bundleInfo", &AssetBundleLoader::bundleInfo)
            .ReadOnlyField("bundleData", &AssetBundleLoader::bundleData)
            .ReadOnlyField("id", &AssetBundleLoader::id)
            .Property("state", [](AssetBundleLoader& l) { return static_cast<int>(l.state); })
            .Property("isComplete", [](AssetBundleLoader& l) { return l.isComplete(); })
            .Property("prority", &AssetBundleLoader::prority, &AssetBundleLoader::SetPrority);
    });
    Describe<AssetBundlePathResolver>("Tarvo.ABSystem.AssetBundlePathResolver", [](Class<AssetBundlePathResolver>& c) {
        // The names and directories have no setters, so a script reads them but cannot redirect
        // them one by one. The manager's pathResolver, however, is a plain field.
        c.Property("BundleSaveDirName", &AssetBundlePathResolver::BundleSaveDirName)
            .Property("DependFileName", &AssetBundlePathResolver::DependFileName)
            .Property("BundleCacheDir", &AssetBundlePathResolver::BundleCacheDir)
            .Method("GetBundleSourceFile", &AssetBundlePathResolver::GetBundleSourceFile);
    });

    using M = AssetBundleManager;
    Describe<M>("Tarvo.ABSystem.AssetBundleManager", [](Class<M>& c) {
        // version, Instance and enableLog are read through functions, so a script sees the value
        // of the moment; NAME and MAX_REQUEST are constants handed over at registration. InitState
        // crosses as an integer to compare with EnumInitState below: 1 reads as Loading, 2 as
        // Finish. Those numbers are written out by hand and have to stay equal to the C++ enum.
        c.Base<engine::Behaviour>()
            .StaticProperty("version", [] { return M::version; })
            .StaticProperty("Instance", [] { return M::Instance(); })
            .Constant("NAME", std::string(M::NAME))
            .Constant("MAX_REQUEST", M::MAX_REQUEST)
            .StaticProperty(
                "enableLog", [] { return M::enableLog.get(); }, [](bool on) { M::enableLog = on; })
            .Field("onProgress", &M::onProgress)
            .Field("pathResolver", &M::pathResolver)
            .Property("depInfoReader", [](M& m) { return m.depInfoReaderHandle(); })
            .Property("isCurrentLoading", &M::isCurrentLoading)
            .Property("InitState", [](M& m) { return static_cast<int>(m.InitState); })
            .Method("Init", [](M& m, std::function<void()> callback) { m.Init(std::move(callback)); })
            .Method("GetAssetBundleFullName",
                    [](M& m, const std::string& shortName, lua_State* L) -> int {
                        // A null pointer becomes nil, which a script can test with a plain if. An
                        // empty text would not do for that, since Lua counts it as true.
                        return PushOptional(L, m.GetAssetBundleFullName(shortName));
                    })
            .Method("Load", Overloads(
                                [](M& m, const std::string& path, int prority, LoadAssetCompleteHandler handler) {
                                    // The second argument selects the form: Load(path, 5, fn)
                                    // comes here, Load(path, fn) goes to the form below. The
                                    // handler arrives by value, so it can be moved on without
                                    // another copy.
                                    return m.Load(path, prority, std::move(handler));
                                },
                                [](M& m, const std::string& path, LoadAssetCompleteHandler handler) {
                                    // With no priority from the script, the choice is left to the
                                    // manager's own two-argument Load.
                                    return m.Load(path, std::move(handler));
                                }))
            .Static("ConvertToABName", &M::ConvertToABName)
            .Method("RemoveAll", &M::RemoveAll)
            .Method("GetBundleInfo", &M::GetBundleInfo)
            .Method("UnloadUnusedBundle", &M::UnloadUnusedBundle)
            .Method("RemoveBundle", &M::RemoveBundle)
            .Enum("EnumInitState", {{"None", 0}, {"Loading", 1}, {"Finish", 2}});
    });
}

// Binds the two managers of the framework. Their callbacks arrive as std::function values, which
// the lambdas own and move on into the C++ call.
void DescribeManagers()
{
    using R = ResourceManager;
    Describe<R>("LuaFramework.ResourceManager", [](Class<R>& c) {
        // Lua compares two userdata by identity unless __eq is defined, so two handles to one
        // manager could otherwise count as different. A comparison with nil never reaches __eq,
        // because the types differ. assetBundleManager and manifest are read from the manager at
        // each access, so a script sees what they hold then.
        c.Base<Manager>()
            .Method("Initialize", &R::Initialize)
            .Method("InitializeAB", [](R& r, std::function<void()> func) { r.InitializeAB(std::move(func)); })
            .Method("InitializeABManager",
                    [](R& r, std::function<void()> action) { r.InitializeABManager(std::move(action)); })
            .Method("LoadTemplate",
                    [](R& r, const std::string& abName, const std::vector<std::string>& assetNames,
                       std::function<void(const std::vector<Ref<engine::Object>>&)> func) {
                        // The names are a list even for a single asset, and the script's function
                        // likewise receives a list of objects, not one object.
                        r.LoadTemplate(abName, assetNames, std::move(func));
                    })
            .Method("Load", [](R& r, const std::string& path,
                               std::function<void(const AssetBundleInfoPtr&)> func) { r.Load(path, std::move(func)); })
            .Method("LoadAssetBundle", &R::LoadAssetBundle)
            .Property("assetBundleManager", [](R& r) { return r.assetBundleManager; })
            .Property("manifest", [](R& r) { return r.manifest; })
            .Meta("__eq", [](const Ref<engine::Object>& a, const Ref<engine::Object>& b) { return a == b; });
    });
    using S = SoundManager;
    // Each method is bound straight to the C++ member, so a change to a signature in SoundManager
    // changes what scripts have to pass. The keys are matched letter by letter: CanPlayBackSound
    // has a capital S in Sound, PlayBacksound does not.
    Describe<S>("LuaFramework.SoundManager", [](Class<S>& c) {
        // Add lets a script cache a clip it loaded from a bundle under a path of its own;
        // the music then plays it by that path like a built-in resource.
        c.Base<Manager>()
            .Method("Add", &S::Add)
            .Method("LoadAudioClip", &S::LoadAudioClip)
            .Method("CanPlayBackSound", &S::CanPlayBackSound)
            .Method("PlayBacksound", &S::PlayBacksound)
            .Method("CanPlaySoundEffect", &S::CanPlaySoundEffect)
            .Method("Play", &S::Play);
    });
}

// Binds the engine types that scripts meet as loaded assets, and the audio source that plays
// clips. None of them gets a constructor here.
void DescribeEngineAssets()
{
    using namespace engine;
    Describe<AudioClip>("Engine.AudioClip", [](Class<AudioClip>& c) {
        // Getters only: a script can measure a clip but not alter it through these properties.
        c.Base<Object>()
            .Property("length", &AudioClip::length)
            .Property("samples", &AudioClip::samples)
            .Property("channels", &AudioClip::channels)
            .Property("frequency", &AudioClip::frequency);
    });
    Describe<AudioSource>("Engine.AudioSource", [](Class<AudioSource>& c) {
        // isPlaying and time can only be read; playback changes through the methods. PlayOneShot
        // has one lambda for each argument count, which keeps the last number optional for
        // scripts.
        c.Base<Behaviour>()
            .Property("isPlaying", &AudioSource::isPlaying)
            .Property("time", &AudioSource::time)
            .Method("Play", &AudioSource::Play)
            .Method("Stop", &AudioSource::Stop)
            .Method("Pause", &AudioSource::Pause)
            .Method("PlayOneShot",
                    Overloads([](AudioSource& s, const Ref<AudioClip>& clip) { s.PlayOneShot(clip); },
                              [](AudioSource& s, const Ref<AudioClip>& clip, float v) { s.PlayOneShot(clip, v); }))
            .Static("PlayClipAtPoint",
                    Overloads([](const Ref<AudioClip>& clip, Vector3 p) { AudioSource::PlayClipAtPoint(clip, p); },
                              [](const Ref<AudioClip>& clip, Vector3 p, float v) {
                                  // PlayClipAtPoint is static, so a script calls it on the class
                                  // and needs no AudioSource of its own. As above, the last number
                                  // may be left out.
                                  AudioSource::PlayClipAtPoint(clip, p, v);
                              }));
    });
    Describe<Mesh>("Engine.Mesh", [](Class<Mesh>& c) {
        // The arguments of the three index queries go to Mesh unchanged: nothing here shifts them
        // from Lua's habit of counting from 1.
        c.Base<Object>()
            .Property("vertexCount", &Mesh::vertexCount)
            .Property("subMeshCount", &Mesh::subMeshCount)
            .Method("GetIndexCount", &Mesh::GetIndexCount)
            .Method("GetIndexStart", &Mesh::GetIndexStart)
            .Method("GetBaseVertex", &Mesh::GetBaseVertex);
    });
    Describe<Material>("Engine.Material", [](Class<Material>& c) {
        // shader has no setter, so scripts adjust a material's values but do not swap its shader
        // here. The methods are plain member pointers, which works while each name has a single
        // C++ form; a second overload would make the pointer ambiguous, and the binding would need
        // lambdas in Overloads, as Retain has.
        c.Base<Object>()
            .Property("shader", [](Material& m) { return m.shader(); })
            .Method("HasProperty", &Material::HasProperty)
            .Method("GetFloat", &Material::GetFloat)
            .Method("SetFloat", &Material::SetFloat)
            .Method("GetColor", &Material::GetColor)
            .Method("SetColor", &Material::SetColor)
            .Method("GetVector", &Material::GetVector)
            .Method("SetVector", &Material::SetVector);
    });
    Describe<AssetBundleManifest>("Engine.AssetBundleManifest", [](Class<AssetBundleManifest>& c) {
        // Only queries are bound, so scripts cannot change a manifest through them.
        c.Base<Object>()
            .Method("GetAllAssetBundles", &AssetBundleManifest::GetAllAssetBundles)
            .Method("GetAllAssetBundlesWithVariant", &AssetBundleManifest::GetAllAssetBundlesWithVariant)
            .Method("GetDirectDependencies", &AssetBundleManifest::GetDirectDependencies)
            .Method("GetAllDependencies", &AssetBundleManifest::GetAllDependencies);
    });
}

}  // namespace

void ExportBundles()
{
    // The four groups do not use each other's classes as a Base. The one base class described in
    // this file, AssetBundleDataReader, is in the same group as the class derived from it.
    DescribeRecords();
    DescribeManager();
    DescribeManagers();
    DescribeEngineAssets();
}

}  // namespace LuaFramework::exports
