// Every asset kind of the bundle container, written by the pipeline and read back by the
// engine, and what the engine does with payloads that do not decode.
#include <gtest/gtest.h>

#include "BundleFixture.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/io/BinaryIO.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/assets/Resources.h"
#include "engine/assets/Template.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/render/PngCodec.h"
#include "engine/render/Sprite.h"

using namespace bundletest;
using namespace engine;

namespace {

// Builds bundles in memory with the pipeline's writer, loads them through the engine and compares
// the assets, then feeds the loaders damaged input and expects a refusal. This component has
// fields of several kinds, plain values, a list and references to components and assets, which
// templates fill by name once RegisterWheel has run. Quad and Png supply small meshes and images.
// The last test works on real files instead, in the temporary device folder of the fixture.
struct Wheel : Behaviour {
    float radius = 0.5f;
    int spokes = 0;
    std::string label;
    Vector3 axis;
    Ref<Transform> hub;
    Ref<Wheel> twin;
    Ref<Material> paint;
    Ref<Mesh> mesh;
    std::vector<float> curve;
    // Tells a sleeping template from an instantiated copy, which has been woken.
    bool awoken = false;
    void Awake() override { awoken = true; }
};

// Ties the field names used in template data to the members. Each test that reads a Wheel back
// calls it before loading the bundle, so it also works when run alone.
void RegisterWheel()
{
    TypeRegistry::Instance()
        .Register<Wheel>("Wheel")
        .Field("radius", &Wheel::radius)
        .Field("spokes", &Wheel::spokes)
        .Field("label", &Wheel::label)
        .Field("axis", &Wheel::axis)
        .Field("hub", &Wheel::hub)
        .Field("twin", &Wheel::twin)
        .Field("paint", &Wheel::paint)
        .Field("mesh", &Wheel::mesh)
        .Field("curve", &Wheel::curve);
}

std::vector<unsigned char> Png(int w, int h, Color32 c)
{
    std::vector<Color32> px(static_cast<std::size_t>(w * h), c);
    return PngCodec::Encode(w, h, px);
}

const Mesh& Quad()
{
    // Built on the first call and deliberately not deleted, so the returned reference stays valid
    // until the program ends.
    static auto* m = [] {
        auto* mesh = new Mesh;
        mesh->SetVertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}});
        // Nine indices in two ranges: the first submesh takes six from index 0, the second three
        // from index 6. The second also has a third number other than zero, so losing it on the
        // way would show.
        mesh->SetIndices({0, 1, 2, 0, 2, 3, 0, 1, 2}, {{0, 6, 0}, {6, 3, 2}});
        return mesh;
    }();
    return *m;
}

}  // namespace

TEST(Assets, MeshMaterialTextureSpriteAudioAndManifestRoundTrip)
{
    Log::Capture();
    pipeline::BundleWriter w;
    w.AddMesh("QuadMesh", Quad());
    // The last argument comes back as isReadable(), checked below; the sprite's texture, added
    // without it, is not readable.
    w.AddTexture("RoadTex", Png(4, 2, {10, 20, 30, 255}), true);
    Material mat("Instanced/Road");
    mat.SetFloat("_Glossiness", 0.25f);
    mat.SetColor("_Color", Color(1, 0.5f, 0, 1));
    mat.SetVector("_Tiling", {2, 3, 0, 0});
    // Only the name of this 1x1 texture counts: after loading, the property has to lead to the 4x2
    // RoadTex stored in the bundle.
    auto tex = std::make_shared<Texture2D>(1, 1);
    tex->SetName("RoadTex");
    mat.SetTexture("_MainTex", Ref<Texture>(tex));
    w.AddMaterial("RoadMat", mat);
    SpriteSettings s;
    s.rect = Rect(1, 0, 2, 2);
    s.pivot = {0, 1};
    s.border = {1, 0, 0, 1};
    w.AddSprite("Icon", Png(4, 4, {255, 0, 0, 255}), s);
    auto clip = AudioClip::Create("horn", 800, 2, 8000);
    // 800 samples in each of 2 channels make 1600 values; at 8000 per second the clip lasts 0.1 s.
    std::vector<float> samples(1600);
    // A sawtooth from -50/64 to 49/64, inside the range -1 to 1. Value 10, compared after loading,
    // is (10 - 50) / 64 = -0.625.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (static_cast<int>(i % 100) - 50) / 64.0f;
    clip->SetData(samples, 0);
    w.AddAudioClip("Horn", *clip);
    // A chain in which a needs b and b needs c, with only c marked as a variant.
    auto manifest = AssetBundleManifest::Build(
        {{"a.kestra", false, {"b.kestra"}, {}}, {"b.kestra", false, {"c.kestra"}, {}}, {"c.kestra", true, {}, {}}});
    w.AddManifest("AssetBundleManifest", *manifest);

    auto bundle = AssetBundle::LoadFromMemory(w.Write());
    ASSERT_TRUE(bundle);
    // Names come back in the order the assets were added and in their original case.
    EXPECT_EQ(bundle->GetAllAssetNames(),
              (std::vector<std::string>{"QuadMesh", "RoadTex", "RoadMat", "Icon", "Horn", "AssetBundleManifest"}));

    auto mesh = bundle->LoadAsset<Mesh>("quadmesh");  // names match without regard to case
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->subMeshCount(), 2);
    EXPECT_EQ(mesh->GetSubMesh(1), (SubMesh{6, 3, 2}));
    EXPECT_EQ(mesh->vertexCount(), 5);
    // The two submeshes have the indexes 0 and 1, so 2 is the first one out of range.
    EXPECT_THROW(mesh->GetSubMesh(2), ArgumentException);
    EXPECT_EQ(bundle->LoadAsset<Mesh>("QuadMesh").get(), mesh.get());  // the same object each time

    auto m = bundle->LoadAsset<Material>("RoadMat");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->shader(), "Instanced/Road");
    EXPECT_FLOAT_EQ(m->GetFloat("_Glossiness"), 0.25f);
    EXPECT_EQ(m->color(), Color(1, 0.5f, 0, 1));
    EXPECT_EQ(m->GetVector("_Tiling"), Vector4(2, 3, 0, 0));
    // The texture property points at the bundle's own texture asset.
    EXPECT_EQ(m->mainTexture().get(), bundle->LoadAsset<Texture>("RoadTex").get());

    auto t = bundle->LoadAsset<Texture2D>("RoadTex");
    EXPECT_EQ(t->width(), 4);
    EXPECT_TRUE(t->isReadable());
    // The last column of the last row, so a wrong size or a short decode would show here.
    EXPECT_EQ(t->GetPixel32(3, 1), Color32(10, 20, 30, 255));

    auto sprite = bundle->LoadAsset<Sprite>("Icon");
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->name(), "Icon");
    EXPECT_EQ(sprite->rect(), Rect(1, 0, 2, 2));
    EXPECT_EQ(sprite->border(), Vector4(1, 0, 0, 1));
    EXPECT_FALSE(sprite->texture()->isReadable());

    auto horn = bundle->LoadAsset<AudioClip>("Horn");
    ASSERT_TRUE(horn);
    EXPECT_EQ(horn->channels(), 2);
    EXPECT_EQ(horn->frequency(), 8000);
    EXPECT_EQ(horn->samples(), 800);
    EXPECT_FLOAT_EQ(horn->length(), 0.1f);
    EXPECT_NEAR(horn->data()[10], samples[10], 1e-4);

    auto man = bundle->LoadAsset<AssetBundleManifest>("AssetBundleManifest");
    ASSERT_TRUE(man);
    // The deepest dependency comes first, so bundles loaded in this order find what they need
    // already there. The direct list below stops at b.
    EXPECT_EQ(man->GetAllDependencies("a.kestra"), (std::vector<std::string>{"c.kestra", "b.kestra"}));
    EXPECT_EQ(man->GetDirectDependencies("a.kestra"), (std::vector<std::string>{"b.kestra"}));
    EXPECT_EQ(man->GetAllAssetBundlesWithVariant(), (std::vector<std::string>{"c.kestra"}));
    // Asking about an unknown bundle gives an empty list, whereas Build throws when an entry
    // depends on one.
    EXPECT_TRUE(man->GetAllDependencies("nothing.kestra").empty());

    // Unloading without the objects keeps what was taken out; the bundle gives no more.
    bundle->Unload(false);
    EXPECT_TRUE(mesh);
    EXPECT_TRUE(horn);
    EXPECT_FALSE(bundle->LoadAsset("Horn"));
    EXPECT_TRUE(bundle->GetAllAssetNames().empty());
}

TEST(Assets, ManifestRefusesCyclesAndUnknownBundles)
{
    EXPECT_THROW(AssetBundleManifest::Build({{"a", false, {"b"}, {}}, {"b", false, {"a"}, {}}}), ArgumentException);
    EXPECT_THROW(AssetBundleManifest::Build({{"a", false, {"x"}, {}}}), ArgumentException);
    // The same bundle name entered twice is refused as well.
    EXPECT_THROW(AssetBundleManifest::Build({{"a", false, {}, {}}, {"a", false, {}, {}}}), ArgumentException);
    // Shared dependencies are listed once, each after its own.
    auto m = AssetBundleManifest::Build({{"top", false, {"l", "r"}, {}},
                                         {"l", false, {"base"}, {}},
                                         {"r", false, {"base"}, {}},
                                         {"base", false, {}, {}}});
    // Going through l gives base and then l; r needs base too, but it is already listed, so only r
    // is added.
    EXPECT_EQ(m->GetAllDependencies("top"), (std::vector<std::string>{"base", "l", "r"}));
}

TEST(Assets, TemplatesBuildRegisteredComponentsWithReferencesAndStayAsleep)
{
    RegisterWheel();
    Log::Capture();
    // The material lives in another bundle, loaded before this one: a dependency.
    pipeline::BundleWriter dep;
    dep.AddMaterial("Paint", Material("Standard"));
    auto depBundle = AssetBundle::LoadFromMemory(dep.Write());

    TemplateDesc d;
    TemplateNode root;
    root.name = "Truck";
    root.tag = "Player";
    root.layer = 8;
    // ToComponent takes a node index and a component index: (1, 0) is the hub's Transform and (1,
    // 1) its Wheel. Node 1 comes later in the list, so these references point forward. The last
    // two fields, an unregistered name and a string for a float, must not stop the others from
    // being set.
    root.components.push_back({"Wheel",
                               true,
                               {{"radius", 0.75f},
                                {"spokes", 6},
                                {"label", std::string("front")},
                                {"axis", Vector3(1, 0, 0)},
                                {"hub", TemplateRef::ToComponent(1, 0)},
                                {"twin", TemplateRef::ToComponent(1, 1)},
                                {"paint", TemplateRef::ToAsset("Paint")},
                                {"mesh", TemplateRef::ToAsset("WheelMesh")},
                                {"curve", std::vector<float>{0, 1, 0.5f}},
                                {"nosuchfield", 1},
                                {"radius", std::string("wrong type")}}});
    // A component type nobody registered must not keep the rest of the template from loading.
    root.components.push_back({"NotRegistered", true, {}});
    TemplateNode hub;
    hub.name = "Hub";
    // An index into the node list, so the root has to be the first entry of d.nodes.
    hub.parent = 0;
    hub.position = {0, 0.5f, 2};
    hub.active = false;
    // Listed so that it takes component index 0, which the root's hub reference names; the Wheel
    // after it becomes index 1.
    hub.components.push_back({"Transform", true, {}});
    // Points back at the root's Wheel, so the two components refer to each other and neither can
    // be finished before the other exists.
    hub.components.push_back({"Wheel", false, {{"twin", TemplateRef::ToComponent(0, 0)}}});
    d.nodes = {root, hub};

    pipeline::BundleWriter w;
    // Added first, which makes it the bundle's main asset, the one mainAsset() returns below.
    w.AddTemplate("Truck", d);
    w.AddMesh("WheelMesh", Quad());
    auto bundle = AssetBundle::LoadFromMemory(w.Write());
    ASSERT_TRUE(bundle);
    auto truck = bundle->mainAsset().As<Entity>();
    ASSERT_TRUE(truck);
    EXPECT_EQ(truck->name(), "Truck");
    EXPECT_EQ(truck->tag(), "Player");
    EXPECT_EQ(truck->layer(), 8);
    EXPECT_FALSE(truck->activeInTree());  // templates never wake
    auto wheel = truck->GetComponent<Wheel>();
    ASSERT_TRUE(wheel);
    EXPECT_FALSE(wheel->awoken);
    EXPECT_FLOAT_EQ(wheel->radius, 0.75f);  // the mistyped second value was skipped
    EXPECT_EQ(wheel->spokes, 6);
    EXPECT_EQ(wheel->label, "front");
    EXPECT_EQ(wheel->axis, Vector3(1, 0, 0));
    EXPECT_EQ(wheel->curve, (std::vector<float>{0, 1, 0.5f}));
    auto hubObject = truck->transform()->Find("Hub");
    ASSERT_TRUE(hubObject);
    EXPECT_EQ(wheel->hub.get(), hubObject.get());
    EXPECT_EQ(hubObject->localPosition(), Vector3(0, 0.5f, 2));
    // Checks the node's own flag. activeInTree() would not do, since the sleeping template makes
    // it false anyway.
    EXPECT_FALSE(hubObject->entity()->active());
    auto hubWheel = hubObject->entity()->GetComponent<Wheel>();
    EXPECT_FALSE(hubWheel->enabled());
    EXPECT_EQ(wheel->twin.get(), hubWheel.get());
    EXPECT_EQ(hubWheel->twin.get(), wheel.get());
    // The template carries just the name "Paint", and its own bundle has no such asset, so the
    // match comes from the bundle loaded earlier.
    EXPECT_EQ(wheel->paint.get(), depBundle->LoadAsset("Paint").get());
    EXPECT_EQ(wheel->mesh.get(), bundle->LoadAsset("WheelMesh").get());

    // A copy is an ordinary scene object: it wakes, and its references follow the copy.
    auto copy = Entity::Instantiate(truck);
    auto cw = copy->GetComponent<Wheel>();
    EXPECT_TRUE(cw->awoken);
    // References inside the template are redirected to the copied objects, while the material on
    // the next line stays shared.
    EXPECT_NE(cw->hub.get(), wheel->hub.get());
    EXPECT_EQ(cw->paint.get(), wheel->paint.get());

    // Unloading with the objects destroys the template; the copy stays.
    bundle->Unload(true);
    // The handle does not keep its object alive: it turns false once the entity is destroyed.
    EXPECT_FALSE(truck);
    EXPECT_TRUE(copy);
}

TEST(Assets, BadPayloadsAreRefusedOneAssetAtATime)
{
    auto log = Log::Capture();
    pipeline::BundleWriter w;
    auto junk = Bytes("definitely not a payload");
    // The same bytes go in once per asset kind, each under its own name, so a failure names the
    // decoder that let them through.
    for (auto type : {AssetType::Template, AssetType::Mesh, AssetType::Material, AssetType::Texture, AssetType::Sprite,
                      AssetType::AudioClip, AssetType::Manifest})
        w.Add(std::string("bad_") + std::string(AssetTypeName(type)), type, junk);
    // A mesh whose submesh names a vertex that is not there.
    ByteWriter m;
    m.U32(1);
    m.U32(0);
    m.Vec3({0, 0, 0});
    m.U32(3);
    // Only one vertex was written, so index 0 is valid while 1 and 2 point past the end.
    for (int i = 0; i < 3; ++i) m.U32(static_cast<std::uint32_t>(i));
    m.U32(1);
    m.U32(0);
    m.U32(3);
    m.I32(0);
    w.Add("bad_indices", AssetType::Mesh, m.bytes());
    // A template whose reference names an object that does not exist.
    TemplateDesc d;
    d.nodes.resize(1);
    // The template has a single node, number 0, so a reference to node 7 has no target.
    d.nodes[0].components.push_back({"Wheel", true, {{"hub", TemplateRef::ToNode(7)}}});
    w.Add("bad_ref", AssetType::Template, d.Encode());
    // The same reference inside a record of a list of records.
    TemplateDesc inRecord;
    inRecord.nodes.resize(1);
    inRecord.nodes[0].components.push_back(
        {"Wheel", true, {{"parts", std::vector<TemplateRecord>{{{{"hub", TemplateRef::ToNode(7)}}}}}}});
    w.Add("bad_record_ref", AssetType::Template, inRecord.Encode());
    // Lists of records nested deeper than a reader follows.
    TemplateValue nested = 1;
    // Runs once more than the limit, since i counts from 0 up to and including it. Each turn moves
    // the value so far into a new outer record.
    for (int i = 0; i <= kMaxTemplateRecordDepth; ++i)
        nested = std::vector<TemplateRecord>{{{{"inner", std::move(nested)}}}};
    TemplateDesc deep;
    deep.nodes.resize(1);
    deep.nodes[0].components.push_back({"Wheel", true, {{"parts", std::move(nested)}}});
    w.Add("too_deep", AssetType::Template, deep.Encode());
    // A template that names itself through an asset reference.
    TemplateDesc self;
    self.nodes.resize(1);
    // Needed before the bundle is loaded: the check on "self" below looks for a real Wheel
    // component.
    RegisterWheel();
    self.nodes[0].components.push_back({"Wheel", true, {{"paint", TemplateRef::ToAsset("self")}}});
    w.Add("self", AssetType::Template, self.Encode());
    w.AddText("fine", "still here");

    auto bundle = AssetBundle::LoadFromMemory(w.Write());
    ASSERT_TRUE(bundle);
    for (auto& name : bundle->GetAllAssetNames()) {
        // These two are meant to load and are checked after the loop.
        if (name == "fine" || name == "self") continue;
        SCOPED_TRACE(name);
        // The bundle itself opened, so a bad payload costs only its own asset: the handle is empty
        // and the others stay available.
        EXPECT_FALSE(bundle->LoadAsset(name));
    }
    // The self reference resolves to nothing rather than recursing.
    auto selfObject = bundle->LoadAsset<Entity>("self");
    ASSERT_TRUE(selfObject);
    EXPECT_FALSE(selfObject->GetComponent<Wheel>()->paint);
    EXPECT_EQ(bundle->LoadAsset<TextAsset>("fine")->text(), "still here");
    EXPECT_FALSE(log->Texts(LogLevel::Error).empty());
}

TEST(Assets, TheContainerRefusesTablesThatPointPastTheEnd)
{
    Log::Capture();
    auto good = TextBundle("payload");
    ASSERT_TRUE(AssetBundle::LoadFromMemory(good));
    // Tries each length from nothing to one byte short. All must be refused, so a partly written
    // bundle does not open.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        std::vector<unsigned char> cutBytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(AssetBundle::LoadFromMemory(cutBytes)) << cut;
    }
    auto bigCount = good;
    // The entry count sits just before the table at byte 12, low byte first. Setting its two low
    // bytes turns one entry into 65535, far more than the data holds.
    bigCount[8] = 0xFF;
    bigCount[9] = 0xFF;
    EXPECT_FALSE(AssetBundle::LoadFromMemory(bigCount));
    auto farOffset = good;
    // Byte 23 is the highest of an eight-byte offset. 0x7F leaves the sign bit clear, so the
    // offset is enormous without being negative.
    farOffset[12 + 4 + 7] = 0x7F;  // the payload offset's top byte
    EXPECT_FALSE(AssetBundle::LoadFromMemory(farOffset));
}

TEST(Assets, WavClipsDecodeTheirFormatsAndRefuseTheRest)
{
    auto clip = AudioClip::Create("c", 4, 1, 100);
    std::vector<float> s = {0.5f, -0.5f, 0.25f, -1.0f};
    clip->SetData(s, 0);
    auto wav = clip->EncodeWav();
    auto back = AudioClip::FromWav(wav, "c");
    EXPECT_EQ(back->samples(), 4);
    EXPECT_NEAR(back->data()[1], -0.5f, 1e-3);
    // Four values starting at position 1 would need five places, and the clip has four.
    EXPECT_FALSE(clip->SetData(s, 1));  // does not fit
    // The cuts leave nothing, the RIFF tag alone, the 12-byte file header, part of the format
    // chunk, and the whole format chunk without a data chunk.
    for (std::size_t cut : {0, 4, 12, 20, 36})
        EXPECT_THROW(AudioClip::FromWav(std::span(wav).first(cut), "c"), FormatException) << cut;
    auto badBits = wav;
    // Byte 34 of this header holds the bits per sample, and 12 is not a size the decoder takes.
    badBits[34] = 12;
    EXPECT_THROW(AudioClip::FromWav(badBits, "c"), FormatException);
    auto hugeChunk = wav;
    // Bytes 40 to 43 are the data chunk's size, low byte first. They now claim 0x7FFFFFFF bytes,
    // about 2 GB, in a file that holds four samples.
    hugeChunk[40] = 0xFF;
    hugeChunk[41] = 0xFF;
    hugeChunk[42] = 0xFF;
    hugeChunk[43] = 0x7F;
    EXPECT_THROW(AudioClip::FromWav(hugeChunk, "c"), FormatException);
}

TEST_F(BundleFixture, ResourcesLoadFromTheFolderOrThePackageAndStayInside)
{
    auto clip = AudioClip::Create("bgm", 100, 1, 1000);
    auto wav = clip->EncodeWav();
    fs::path folder = root / "app" / "Resources";
    WriteFile(folder / "Sound" / "bgm.wav", wav);
    WriteFile(folder / "Text" / "hello.txt", Bytes("hi"));
    // Two levels above the Resources folder, where "../../secret" would lead if the path were
    // followed.
    WriteFile(root / "secret.txt", Bytes("secret"));
    Resources::SetFolder(folder.string());
    auto loaded = Resources::Load<AudioClip>("Sound/bgm");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->name(), "bgm");
    // A second load gives the same object while the first handle is still held.
    EXPECT_EQ(Resources::Load<AudioClip>("Sound/bgm").get(), loaded.get());
    EXPECT_EQ(Resources::Load<TextAsset>("Text/hello")->text(), "hi");
    EXPECT_FALSE(Resources::Load<AudioClip>("Sound/none"));
    EXPECT_FALSE(Resources::Load<AudioClip>("Text/hello"));  // a text is not a clip
    // Resource names carry no extension, so "../../secret" would match secret.txt. The third name
    // goes down into Sound first, so a check of only the beginning would miss it.
    for (auto* bad : {"../../secret", "/etc/passwd", "Sound/../../../secret", ""})
        EXPECT_FALSE(Resources::Load(bad)) << bad;

    pipeline::PackageWriter pkg;
    pkg.AddResource("Sound/horn.wav", wav);
    // The package has to be on disk at the data path set by the fixture before the folder is
    // cleared and horn is looked up.
    pkg.Write(apk.string());
    Resources::SetFolder("");  // the default: the package the data path names
    EXPECT_TRUE(Resources::Load<AudioClip>("Sound/horn"));
    // bgm exists only in the folder used before. It was loaded from there and is still held, so
    // this also shows that changing the source does not hand out the earlier clip.
    EXPECT_FALSE(Resources::Load<AudioClip>("Sound/bgm"));
}
