// The content packer end to end: a description and its source files become a package
// that the bundle manager, the resource manager and the built-in resources read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "BundleFixture.h"
#include "bundles/ResourceManager.h"
#include "driving/DrivingTypes.h"
#include "driving/GeneratorTraffclight.h"
#include "driving/GuideBoards.h"
#include "engine/assets/Resources.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Errors.h"
#include "engine/render/Material.h"
#include "engine/render/PngCodec.h"
#include "pipeline/ContentPacker.h"
#include "shell/Registration.h"

using namespace bundletest;

namespace {

// Each test writes a description and its sources under one directory, runs the packer, then checks
// what came out as loose files and as a package. The refusal tests use the same setup and look for
// what must not have been written.
class Pack : public BundleFixture {
protected:
    // Input side: the sources lie beside content.json, and the description names them by bare
    // relative paths such as icon.png.
    fs::path content;
    // Output side. SetUp only works out the path and creates nothing there, so a test can take the
    // absence of this directory as proof that a refused pack wrote nothing.
    fs::path out;

    void SetUp() override
    {
        // gtest calls only this override, so the base setup has to be called by hand, and it comes
        // first because the lines below build on root.
        BundleFixture::SetUp();
        content = root / "content";
        out = root / "out";
        // Sixteen pixels make the 4 by 4 image encoded below. The sizes used elsewhere depend on
        // it: a sprite border of 1 on each side fits, while a rect of 8 by 8 falls outside and is
        // refused.
        std::vector<engine::Color32> px(16, engine::Color32(0, 255, 0, 255));
        WriteFile(content / "icon.png", engine::PngCodec::Encode(4, 4, px));
        // The clip is called horn here, but the packaged asset is expected to be called Horn. The
        // name therefore comes from the description and not from the source.
        WriteFile(content / "horn.wav", engine::AudioClip::Create("horn", 400, 1, 4000)->EncodeWav());
        WriteFile(content / "lua" / "Main.lua", Bytes("function Main() end"));
        // This script sits one level down, so that packing a whole directory is shown to go into
        // subdirectories and keep them in the asset names.
        WriteFile(content / "lua" / "Logic" / "Game.lua", Bytes("Game = {}"));
    }

    // Returns a fresh set of options by value, so a test can change its own copy before passing it
    // to Run.
    pipeline::PackOptions Options() const
    {
        pipeline::PackOptions o;
        o.outDir = out.string();
        o.packagePath = apk.string();
        // The cipher and the hash are handed to the packer as callbacks. They must agree with what
        // the readers use: the tests work out expected bundle file names with the same
        // HashUtil::Get, and enciphered content has to open again with Encryp.
        o.encipher = [](std::span<const unsigned char> b) { return Encipher(b); };
        o.sha1 = [](std::span<const unsigned char> b) { return HashUtil::Get(b); };
        return o;
    }

    // Saves the description as content.json next to the sources and packs from that file. Each
    // call overwrites the previous description, so one test can run many cases in a row.
    // Exceptions from the packer pass straight through to the caller.
    pipeline::PackResult Run(const nlohmann::json& description, pipeline::PackOptions options)
    {
        auto text = description.dump(1);
        WriteFile(content / "content.json", Bytes(text));
        return pipeline::ContentPacker::Pack((content / "content.json").string(), options);
    }

    // Parsed anew on each call, so a test may edit its copy freely. The order of the entries
    // matters, because tests address them by index: bundles[2] is the cone and plainBundles[2] is
    // ui/common. The cone entry has no "file", which makes the packer derive its file name, while
    // the other two bundles state theirs.
    static nlohmann::json Description()
    {
        return nlohmann::json::parse(R"({
          "depForm": "text",
          "bundles": [
            {"debugName": "Assets/Materials/Paint.mat", "file": "paint.ab",
             "assets": [{"name": "Paint", "kind": "material", "shader": "Truck/Body",
                         "colors": {"_Color": [1, 0, 0]}, "textures": {"_MainTex": "Icon"}}]},
            {"debugName": "Assets/UI/Icon.png", "file": "icon.ab",
             "assets": [{"name": "Icon", "kind": "sprite", "source": "icon.png", "border": [1, 1, 1, 1]}]},
            {"debugName": "Assets/Models/Cone.entity", "type": "Root", "dependencies": ["paint.ab", "icon.ab"],
             "assets": [
               {"name": "Cone", "kind": "template", "objects": [
                 {"name": "Cone", "components": [
                   {"type": "AudioSource", "fields": {"volume": 0.5, "loop": true, "playOnAwake": false,
                                                       "clip": {"asset": "Horn"}}}]},
                 {"name": "Tip", "parent": 0, "position": [0, 1, 0]}]},
               {"name": "Horn", "kind": "audio", "source": "horn.wav"},
               {"name": "ConeMesh", "kind": "mesh", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "indices": [0,1,2]}]}
          ],
          "plainBundles": [
            {"name": "lua/lua", "assets": [{"kind": "text", "dir": "lua", "prefix": "Assets/Lua/",
                                             "extension": ".bytes", "encipher": true}]},
            {"name": "UI/Main", "dependencies": ["ui/common"], "assets": [{"name": "Panel", "text": "panel"}]},
            {"name": "ui/common", "assets": [{"name": "Atlas", "kind": "texture", "source": "icon.png"}]}
          ],
          "files": [{"path": "files.txt", "text": "lua/lua.kestra|0|1.0.0.0\n"}],
          "resources": [{"path": "Sound/horn.wav", "source": "horn.wav"}]
        })");
    }
};

}  // namespace

// Packs once and then reads the result in three ways: through the bundle manager from the package,
// through the resource manager from copied loose files, and through the built-in resources.
TEST_F(Pack, ThePackageServesTheBundleManagerTheResourceManagerAndTheResources)
{
    auto result = Run(Description(), Options());
    // The expected name is the hash of the lower-cased debugName plus .ab, so
    // Assets/Models/Cone.entity is hashed as assets/models/cone.entity.
    const std::string coneFile = HashUtil::Get("assets/models/cone.entity") + ".ab";
    // One record for each entry under "bundles"; the three plain bundles are not counted. This has
    // to be an ASSERT because records[2] is read next.
    ASSERT_EQ(result.records.size(), 3u);
    EXPECT_EQ(result.records[2].fullName, coneFile);  // named after its asset path
    EXPECT_EQ(result.records[2].compositeType, 2);
    EXPECT_TRUE(Encryp::ExsitHeader(ReadFile(out / "AssetBundles" / coneFile)));
    // The description says UI/Main, and a file system that tells case apart would not find
    // ui/main.kestra if the packer had kept the capitals.
    EXPECT_TRUE(fs::exists(out / "ui" / "main.kestra"));  // plain names are lower-cased

    // The bundle system, from the package, with the dependencies the description gave.
    auto m = ReadyManager();
    Got got;
    m->Load("Assets/Models/Cone.entity", got.Handler());
    // The load reports through the handler, so the test keeps running until it has been called.
    // Being called does not mean success, which is why the record is checked separately
    // afterwards.
    RunUntil([&] { return got.called; });
    ASSERT_TRUE(got.record);
    // The two are paint.ab and icon.ab, as listed under the cone's "dependencies".
    EXPECT_EQ(got.record->deps().size(), 2u);
    EXPECT_EQ(m->GetBundleInfo("Assets/Models/Cone.entity"), got.record);
    auto cone = got.record->Instantiate();
    ASSERT_TRUE(cone);
    EXPECT_FALSE(got.record->bundle);  // a Root bundle lets go once its main object is out
    auto source = cone->GetComponent<engine::AudioSource>();
    ASSERT_TRUE(source);
    EXPECT_FLOAT_EQ(source->volume, 0.5f);
    // The field was written as {"asset": "Horn"} and resolves to the audio asset of the same
    // bundle, although that asset is listed after the template that uses it.
    ASSERT_TRUE(source->clip);
    EXPECT_EQ(source->clip->name(), "Horn");
    // Tip has "parent": 0, the index of the Cone object in the template, so it is found as a child
    // of the cone and its position is relative to it.
    EXPECT_EQ(cone->transform()->Find("Tip")->localPosition(), engine::Vector3(0, 1, 0));
    // The test never loads this bundle itself; it is there because the cone depends on it. It is
    // looked up by its file name, not by an asset path.
    auto paint = m->GetLoadedRecord("paint.ab");
    ASSERT_TRUE(paint);
    auto material = paint->mainObject().As<engine::Material>();
    ASSERT_TRUE(material);
    EXPECT_EQ(material->shader(), "Truck/Body");
    // The description gives three components, [1, 0, 0], and the alpha is filled in as 1.
    EXPECT_EQ(material->color(), engine::Color(1, 0, 0, 1));
    EXPECT_TRUE(material->mainTexture());  // the sprite's texture, from the other bundle

    // The resource manager, once the plain bundles are in the data directory.
    for (auto* f : {"StreamingAssets", "ui/main.kestra", "ui/common.kestra", "lua/lua.kestra"})
        WriteFile(DataDir() / f, ReadFile(out / f));
    auto host = engine::Entity::Create("GameManager");
    auto rm = host->AddComponent<LuaFramework::ResourceManager>();
    // The copies above must be in place before this call, since the manifest is expected to be
    // there as soon as it returns.
    rm->Initialize();
    ASSERT_TRUE(rm->manifest);
    // The description names the dependency as ui/common; the manifest gives it back with the
    // .kestra extension, and UI/Main is found under its lower-cased name.
    EXPECT_EQ(rm->manifest->GetAllDependencies("ui/main.kestra"), (std::vector<std::string>{"ui/common.kestra"}));
    EXPECT_EQ((rm->LoadAsset<engine::TextAsset>("ui/main", "Panel")->text()), "panel");
    // Nothing here asked for ui/common by name: loading Panel from ui/main brought its dependency
    // in.
    EXPECT_TRUE(rm->bundles->count("ui/common.kestra"));
    // The asset name is the prefix, then the path below the directory with its extension replaced:
    // lua/Logic/Game.lua becomes Assets/Lua/Logic/Game.bytes.
    auto script = rm->LoadAsset<engine::TextAsset>("lua/lua", "Assets/Lua/Logic/Game.bytes");
    ASSERT_TRUE(script);
    // The lua entry sets "encipher", so the text asset holds enciphered bytes even after its
    // bundle has been opened, and they need this further step. Panel has no such flag and is read
    // directly.
    auto plain = Encryp::AESDecrypt(std::span<const unsigned char>(script->bytes()), Encryp::key());
    EXPECT_EQ(std::string(plain.begin(), plain.end()), "Game = {}");

    // The built-in resources come from the package.
    engine::Resources::SetFolder("");
    // The resource was packed as Sound/horn.wav and is asked for without its extension.
    EXPECT_TRUE(engine::Resources::Load<engine::AudioClip>("Sound/horn"));
    EXPECT_EQ(ReadFile(out / "files.txt"), Bytes("lua/lua.kestra|0|1.0.0.0\n"));
}

TEST_F(Pack, TheBinaryFormCanBeForcedAndReadsTheSame)
{
    auto o = Options();
    // With forceForm set, the form chosen here wins over the "depForm": "text" that the
    // description still contains.
    o.forceForm = true;
    o.form = pipeline::DepForm::Binary;
    auto result = Run(Description(), o);
    auto dep = ReadFile(out / "AssetBundles" / "dep.all");
    // Guards the next line, where begin() + 4 would run past the end of a shorter file.
    ASSERT_GT(dep.size(), 4u);
    EXPECT_EQ(std::string(dep.begin(), dep.begin() + 4), "ABDB");
    auto m = ReadyManager();
    ASSERT_TRUE(m->depInfoReader());
    // The manager is made just as in the other tests and is not told which form was packed, yet it
    // reads the same three bundles.
    EXPECT_EQ(m->depInfoReader()->size(), 3u);
}

// Lower-casing byte by byte would leave Ü alone, as it takes two bytes in UTF-8. The hash of the
// path would then differ between the packer and a caller who wrote ü. The letter ß is already
// lower case and stays as it is, even in the capitalised spellings.
TEST_F(Pack, NamesWithCapitalsBeyondAsciiMatchWhateverTheirCase)
{
    auto result = Run(nlohmann::json::parse(R"({
          "bundles": [{"debugName": "Assets/Straßen/Schild Ü.entity", "assets": [{"name": "Sign", "text": "sign"}]}],
          "plainBundles": [{"name": "UI/Übersicht", "assets": [{"name": "Panel", "text": "overview"}]}]
        })"),
                      Options());
    // The packer and the manager name a bundle by the same lower-cased path.
    ASSERT_EQ(result.records.size(), 1u);
    EXPECT_EQ(result.records[0].fullName, HashUtil::Get("assets/straßen/schild ü.entity") + ".ab");
    auto m = ReadyManager();
    // Two loads of one bundle under different spellings are started before either has finished,
    // and both must end with the same record.
    Got lower, upper;
    m->Load("assets/straßen/schild ü.entity", lower.Handler());
    m->Load("ASSETS/STRAßEN/SCHILD Ü.ENTITY", upper.Handler());
    RunUntil([&] { return lower.called && upper.called; });
    ASSERT_TRUE(lower.record);
    EXPECT_EQ(MainText(lower.record), "sign");
    // Compares the records themselves and not their content: a second record for the other
    // spelling would fail here even if its text were equal.
    EXPECT_EQ(upper.record, lower.record);
    EXPECT_EQ(m->GetBundleInfo("assets/straßen/SCHILD ü.entity"), lower.record);

    for (auto* f : {"StreamingAssets", "ui/übersicht.kestra"}) WriteFile(DataDir() / f, ReadFile(out / f));
    auto rm = engine::Entity::Create("GameManager")->AddComponent<LuaFramework::ResourceManager>();
    rm->Initialize();
    // Described as UI/Übersicht, stored as ui/übersicht.kestra and asked for in capitals, so all
    // three spellings have to meet in the lower-cased one.
    auto panel = rm->LoadAsset<engine::TextAsset>("UI/ÜBERSICHT", "Panel");
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->text(), "overview");
}

// Lists of integers, of vectors and of records (whose fields hold references into the copy)
// travel from the description through the bundle into the components.
TEST_F(Pack, TemplatesCarryListsOfIntegersVectorsAndRecords)
{
    LuaFramework::RegisterAllTypes();
    // References count from zero within the template. {"node": 1} is the second object, Board, and
    // {"component": [1, 0]} is the first component listed on Board, its Transform. Listing the
    // Transform explicitly is what puts it at index 0, ahead of GuideBoard.
    Run(nlohmann::json::parse(R"({"bundles": [{"debugName": "Assets/Roads/Lights.entity", "type": "Root",
          "assets": [{"name": "Lights", "kind": "template", "objects": [
            {"name": "Lights", "components": [{"type": "GeneratorTraffclight", "fields": {
              "m_root": {"component": [1, 0]},
              "item": {"records": [
                {"road": {"node": 1}, "position": {"vector3s": [[1, 2, 3], [4, 5, 6]]},
                 "eulerAngles": {"vector3s": [[0, 90, 0]]}, "name": {"strings": ["north", "south"]}},
                {"name": {"strings": []}}]}}}]},
            {"name": "Board", "parent": 0, "components": [{"type": "Transform"}, {"type": "GuideBoard", "fields": {
              "nameIndexs": {"ints": [7, -1, 2147483647]}}}]}]}]}]})"),
        Options());
    auto m = ReadyManager();
    Got got;
    m->Load("Assets/Roads/Lights.entity", got.Handler());
    RunUntil([&] { return got.called; });
    ASSERT_TRUE(got.record);
    auto lights = got.record->Instantiate();
    ASSERT_TRUE(lights);
    auto board = lights->transform()->Find("Board");
    ASSERT_TRUE(board);
    auto generator = lights->GetComponent<GeneratorTraffclight>();
    ASSERT_TRUE(generator);
    // Compared with the Board found in the instantiated copy, so a reference that still pointed
    // into the template would fail.
    EXPECT_EQ(generator->m_root, board);
    ASSERT_EQ(generator->item.size(), 2u);
    EXPECT_EQ(generator->item[0].road, board->entity());
    // The extra parentheses are needed because the preprocessor splits macro arguments at commas
    // inside braces. The two positions against one set of angles also show that lists in one
    // record may differ in length.
    EXPECT_EQ(generator->item[0].position, (std::vector<engine::Vector3>{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ(generator->item[0].eulerAngles, (std::vector<engine::Vector3>{{0, 90, 0}}));
    EXPECT_EQ(generator->item[0].name, (std::vector<std::string>{"north", "south"}));
    // A field a record leaves out keeps its initial value.
    EXPECT_FALSE(generator->item[1].road);
    EXPECT_TRUE(generator->item[1].position.empty());
    auto guide = board->entity()->GetComponent<GuideBoard>();
    ASSERT_TRUE(guide);
    // The values cover a negative number and 2147483647, the largest a 32-bit signed integer can
    // hold.
    EXPECT_EQ(guide->nameIndexs, (std::vector<int>{7, -1, 2147483647}));
}

TEST_F(Pack, DescriptionsThatDoNotHoldTogetherAreRefusedByName)
{
    // The name only labels a failure. A null json stands for the deeply nested description, which
    // is built below because it is too repetitive to write out.
    struct Case {
        const char* name;
        const char* json;
    } cases[] = {
        {"unknown dependency", R"({"bundles": [{"debugName": "a", "file": "a.ab", "dependencies": ["b.ab"],
                                   "assets": [{"name": "x", "text": "x"}]}]})"},
        {"no assets", R"({"bundles": [{"debugName": "a", "file": "a.ab", "assets": []}]})"},
        {"file outside",
         R"({"bundles": [{"debugName": "a", "file": "../a.ab", "assets": [{"name": "x", "text": "x"}]}]})"},
        {"unknown kind",
         R"({"bundles": [{"debugName": "a", "file": "a.ab", "assets": [{"name": "x", "kind": "video"}]}]})"},
        {"bad template reference", R"({"bundles": [{"debugName": "a", "file": "a.ab", "assets": [{"name": "t",
              "kind": "template", "objects": [{"components": [{"type": "AudioSource",
              "fields": {"clip": {"node": 4}}}]}]}]}]})"},
        {"bad reference in a record", R"({"bundles": [{"debugName": "a", "file": "a.ab", "assets": [{"name": "t",
              "kind": "template", "objects": [{"components": [{"type": "GeneratorTraffclight",
              "fields": {"item": {"records": [{"road": {"node": 3}}]}}}]}]}]}]})"},
        {"integer beyond 32 bits", R"({"bundles": [{"debugName": "a", "file": "a.ab", "assets": [{"name": "t",
              "kind": "template", "objects": [{"components": [{"type": "GuideBoard",
              "fields": {"nameIndexs": {"ints": [1, 4294967296]}}}]}]}]}]})"},
        {"records nested too deep", nullptr},
        {"manifest cycle",
         R"({"plainBundles": [{"name": "a", "dependencies": ["b"], "assets": [{"name": "x", "text": "x"}]},
                                                {"name": "b", "dependencies": ["a"], "assets": [{"name": "y", "text": "y"}]}]})"},
        {"not a wav", R"({"bundles": [{"debugName": "a", "file": "a.ab", "assets": [{"name": "s", "kind": "audio",
              "source": "icon.png"}]}]})"},
        {"bad form", R"({"depForm": "xml"})"},
    };
    // Seventeen lists of records, each in the only field of a record of the list before.
    std::string record = R"({"x": 1})";
    // The loop wraps the innermost record sixteen times, for i from 1 to 16, and the "item" field
    // below adds the seventeenth list.
    for (int i = 1; i < 17; ++i) record = R"({"inner": {"records": [)" + record + "]}}";
    const std::string tooDeep = R"({"bundles": [{"debugName": "a", "file": "a.ab", "assets": [{"name": "t",
          "kind": "template", "objects": [{"components": [{"type": "GeneratorTraffclight",
          "fields": {"item": {"records": [)" +
                                record + "]}}}]}]}]}]}";
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A slip in the JSON of a case cannot pass as a refusal: nlohmann's parse error is not an
        // engine::Exception, so EXPECT_THROW would report it.
        EXPECT_THROW(Run(nlohmann::json::parse(c.json ? c.json : tooDeep.c_str()), Options()), engine::Exception);
    }
    auto missingSource = nlohmann::json::parse(
        R"({"bundles": [{"debugName": "a", "file": "a.ab", "assets": [{"name": "x", "source": "nothing.txt"}]}]})");
    // A source that does not exist is reported as an IOException, which is narrower than what the
    // cases above ask for.
    EXPECT_THROW(Run(missingSource, Options()), engine::IOException);
}

// Whatever the game would skip at load with no more than a warning is refused when packing,
// at the path an author finds it by.
TEST_F(Pack, UnknownKeysTypesFieldsValuesAndImagesAreRefusedAtTheirPaths)
{
    // The file exists and can be read, so the case that uses it fails at decoding the image and
    // not at finding it.
    WriteFile(content / "not-an-image.png", Bytes(R"({"kind": "json"})"));
    // Both path and says are searched for as parts of the message, so a path may leave out its
    // beginning, as "components[0].fields.loop: " does. The closing colon and space keep it from
    // matching a longer path.
    struct Case {
        const char* json;
        const char* path;
        const char* says;
    } cases[] = {
        {R"({"bundle": []})", "content.json: bundle: ", R"(did you mean "bundles"?)"},
        {R"({"bundles": [{"debugName": "a", "file": "a.ab", "dependecies": [], "assets": [{"name": "x", "text": "x"}]}]})",
         "bundles[0].dependecies: ", R"(did you mean "dependencies"?)"},
        {R"({"bundles": [{"debugName": "a", "file": "a.ab", "assets": [{"name": "x", "text": "x", "encyphered": true}]}]})",
         "bundles[0].assets[0].encyphered: ", "unknown key in a text"},
        {R"({"plainBundles": [{"name": "ui", "assets": [{"name": "t", "kind": "template", "objects": [{"name": "r",
              "components": [{"type": "AudioSorce"}]}]}]}]})",
         "plainBundles[0].assets[0].objects[0].components[0].type: ", R"(did you mean "AudioSource"?)"},
        {R"({"bundles": [{"debugName": "a", "file": "a.ab", "assets": [{"name": "t", "kind": "template", "objects": [
              {"name": "r"}, {"name": "c", "components": [{"type": "Transform"}, {"type": "AudioSource",
              "fields": {"volme": 0.5}}]}]}]}]})",
         "bundles[0].assets[0].objects[1].components[1].fields.volme: ", R"(did you mean "volume"?)"},
        {R"({"bundles": [{"debugName": "a", "file": "a.ab", "assets": [{"name": "t", "kind": "template", "objects": [
              {"components": [{"type": "AudioSource", "fields": {"loop": 1}}]}]}]}]})",
         "components[0].fields.loop: ", "takes `true` or `false`, not an integer"},
        {R"({"bundles": [{"debugName": "a", "file": "a.ab", "assets": [{"name": "t", "kind": "template", "objects": [
              {"components": [{"type": "Transform", "fields": {"position": {"vector3": [1, 2, 3]}}}]}]}]}]})",
         "components[0].fields.position: ", "Transform takes no fields"},
        {R"({"bundles": [{"debugName": "a", "file": "a.ab", "assets": [{"name": "t", "kind": "template", "objects": [
              {"components": [{"type": "GeneratorTraffclight", "fields": {"item": {"records": [{"road": null},
              {"rood": {"node": 0}}]}}}]}]}]}]})",
         "fields.item.records[1].rood: ", R"(did you mean "road"?)"},
        {R"({"bundles": [{"debugName": "a", "file": "a.ab", "assets": [{"name": "t", "kind": "template", "objects": [
              {"components": [{"type": "GuideBoard", "fields": {"nameIndexs": {"floats": [1.5]}}}]}]}]}]})",
         "fields.nameIndexs: ", "takes `{\"ints\": [..]}`, not floats"},
        {R"({"bundles": [{"debugName": "a", "file": "a.ab", "assets": [{"name": "i", "kind": "texture",
              "source": "not-an-image.png"}]}]})",
         "bundles[0].assets[0].source: ", "'not-an-image.png' does not decode"},
        {R"({"bundles": [{"debugName": "a", "file": "a.ab", "assets": [{"name": "i", "kind": "sprite",
              "source": "icon.png", "rect": [0, 0, 8, 8]}]}]})",
         "bundles[0].assets[0].source: ", "the sprite rectangle lies outside its image"},
        {R"({"bundles": [{"debugName": "a", "file": "a.ab", "assets": [{"name": "x", "kind": "movie"}]}]})",
         "bundles[0].assets[0].kind: ", "unknown asset kind \"movie\""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            Run(nlohmann::json::parse(c.json), Options());
            // Unlike FAIL, this does not return from the test, so the remaining cases still run
            // when one is packed by mistake.
            ADD_FAILURE() << "packed";
        } catch (const engine::ArgumentException& e) {
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    // Nothing in the loop removes the directory, so one check at the end covers all the cases.
    EXPECT_FALSE(fs::exists(out));
}

// Plants three unrelated faults in an otherwise valid description, at different depths and found
// by different checks, so a packer that stopped at the first would miss the other two.
TEST_F(Pack, OneRunNamesEveryFaultAndWritesNothing)
{
    auto description = Description();
    description["bundles"][0]["dependecies"] = nlohmann::json::array();
    description["bundles"][2]["assets"][0]["objects"][0]["components"][0]["fields"]["volme"] = 1;
    // Run writes content.json into the source directory before packing, so this source exists and
    // the fault is its content.
    description["plainBundles"][2]["assets"][0]["source"] = "content.json";  // a texture that is not an image
    try {
        Run(description, Options());
        FAIL() << "packed";
    } catch (const engine::ArgumentException& e) {
        const std::string text = e.what();
        // The count matters as well as the paths: one fault must not be reported twice or bring
        // further ones with it.
        EXPECT_NE(text.find("3 problems"), std::string::npos) << text;
        for (auto* path : {"bundles[0].dependecies", "bundles[2].assets[0].objects[0].components[0].fields.volme",
                           "plainBundles[2].assets[0].source"})
            EXPECT_NE(text.find(path), std::string::npos) << path << " in " << text;
    }
    EXPECT_FALSE(fs::exists(out));
    // The package is checked as well as the loose files, since the parts of the description that
    // are valid must not be written either.
    EXPECT_FALSE(fs::exists(apk));
}
