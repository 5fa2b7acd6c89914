#include "pipeline/ContentSchema.h"

#include <algorithm>
#include <sstream>

namespace pipeline {

const ContentKey* ContentObject::Find(std::string_view key) const
{
    for (auto& k : keys)
        if (k.name == key) return &k;
    return nullptr;
}

namespace content {

namespace {

constexpr ContentKey kDescriptionKeys[] = {
    {"depForm", "The form of \"dep.all\": `\"text\"` (the default) or `\"binary\"`; `--dep-form` overrides it."},
    {"bundles", "The bundle system's bundles, described in \"AssetBundles/dep.all\" in the order given."},
    {"plainBundles",
     "The resource manager's \".kestra\" bundles, with the manifest bundle \"StreamingAssets\" listing them."},
    {"files", "Other streaming assets, copied as they are."},
    {"resources", "The engine's built-in resources, written into the package only (`--package`)."},
};

constexpr ContentKey kBundleKeys[] = {
    {"debugName", "The asset path the game requests (`Assets/Models/Cone.entity`). Required."},
    {"file",
     "The bundle's file name under \"AssetBundles/\". When left out: the SHA-1 of the lower-cased `debugName` + "
     "\".ab\", the name the manager's `GetBundleInfo` looks for."},
    {"shortName", "The record's short name; the file name without its extension when left out."},
    {"type", "`\"Asset\"` (the default), `\"Root\"`, `\"RootAsset\"`, `\"Standalone\"` or a number."},
    {"dependencies", "File names of the bundles of the same description that this one needs."},
    {"plain", "`true` writes the bundle as it is instead of enciphering it with the bundle password."},
    {"assets", "The bundle's assets; the first is its main asset. Required, not empty."},
};

constexpr ContentKey kPlainBundleKeys[] = {
    {"name", "The bundle's name (`ui/main`): lower-cased, \".kestra\" added when missing. Required."},
    {"dependencies", "Names of the plain bundles it needs (lower-cased, \".kestra\" added); cycles are refused."},
    {"variant", "`true` marks the bundle as a variant in the manifest."},
    {"assets", "The bundle's assets; the first is its main asset. Required, not empty."},
};

constexpr ContentKey kFileKeys[] = {
    {"path", "Where the file goes, relative to the output folder (`files.txt`). Required."},
    {"source", "The file to copy, relative to the description's folder."},
    {"text", "The file's content, inline, instead of `source`."},
    {"encipher", "`true` enciphers the content with the payload cipher."},
};

constexpr ContentKey kResourceKeys[] = {
    {"path", "The resource's path under \"Resources/\" in the package (`Sound/bgm.wav`). Required."},
    {"source", "The file to copy, relative to the description's folder."},
    {"text", "The resource's content, inline, instead of `source`."},
};

constexpr ContentKey kTemplateObjectKeys[] = {
    {"name", "The scene object's name (`\"Entity\"` when left out)."},
    {"parent",
     "The position of an earlier object in `objects`; the first object is the root, and the others hang "
     "below it when this is left out."},
    {"tag", "The object's tag."},
    {"layer", "The object's layer (an integer)."},
    {"active", "`false` makes the object inactive."},
    {"position", "The local position, `[x, y, z]`."},
    {"rotation", "The local rotation as a quaternion, `[x, y, z, w]`."},
    {"euler", "The local rotation as Euler angles in degrees, `[x, y, z]` (applied z, then x, then y)."},
    {"scale", "The local scale, `[x, y, z]`."},
    {"components",
     "The object's components, in order; positions in this list are what `{\"component\": [i, k]}` "
     "references count."},
};

constexpr ContentKey kComponentKeys[] = {
    {"type",
     "A registered component type (see \"Component types\" below), or `\"Transform\"` for the object's own "
     "transform, which takes no fields. Required."},
    {"enabled", "`false` adds a behaviour disabled."},
    {"fields", "The component's registered fields by name, each with a value of the field's form."},
};

constexpr ContentKey kSubmeshKeys[] = {
    {"start", "The first index of the submesh."},
    {"count", "How many indices it takes."},
    {"baseVertex", "A number added to each of its indices."},
};

constexpr ContentKey kTextKeys[] = {
    {"kind", "`\"text\"` (the default kind)."},
    {"name", "The asset's name."},
    {"source", "The file holding the text, relative to the description's folder."},
    {"text", "The text, inline, instead of `source`."},
    {"encipher", "`true` stores the text enciphered with the payload cipher (scripts are)."},
    {"dir",
     "Instead of one asset: one text asset per file below this folder, named `prefix` + the file's path "
     "relative to the folder. The script bundle is `{\"kind\": \"text\", \"dir\": \"lua\", \"prefix\": "
     "\"Assets/Lua/\", \"extension\": \".bytes\", \"encipher\": true}`."},
    {"prefix", "With `dir`: put before every asset's name."},
    {"extension", "With `dir`: replaces every file's extension in the asset names."},
};

constexpr ContentKey kTemplateKeys[] = {
    {"kind", "`\"template\"`."},
    {"name", "The asset's name."},
    {"objects", "The scene objects, each after its parent (see \"Template objects\"). Required, not empty."},
};

constexpr ContentKey kMeshKeys[] = {
    {"kind", "`\"mesh\"`."},
    {"name", "The asset's name."},
    {"vertices", "`[[x, y, z], ...]`. Required."},
    {"normals", "`[[x, y, z], ...]`, one per vertex."},
    {"uv", "`[[u, v], ...]`, one per vertex."},
    {"indices", "Triangle indices into `vertices`, three per triangle."},
    {"submeshes", "The submeshes (see \"Submeshes\"); one submesh of every index when left out."},
};

constexpr ContentKey kMaterialKeys[] = {
    {"kind", "`\"material\"`."},
    {"name", "The asset's name."},
    {"shader", "The shader's name (`\"Standard\"` when left out)."},
    {"floats", "Property name -> number."},
    {"colors", "Property name -> `[r, g, b]` or `[r, g, b, a]`."},
    {"vectors", "Property name -> `[x, y, z, w]`."},
    {"textures", "Property name -> the name of a texture or sprite asset, in this bundle or a dependency."},
};

constexpr ContentKey kTextureKeys[] = {
    {"kind", "`\"texture\"`."},
    {"name", "The asset's name."},
    {"source", "A PNG file, relative to the description's folder; one that does not decode is refused. Required."},
    {"readable", "`true` keeps the pixels readable by scripts."},
};

constexpr ContentKey kSpriteKeys[] = {
    {"kind", "`\"sprite\"`."},
    {"name", "The asset's name."},
    {"source", "A PNG file, relative to the description's folder; one that does not decode is refused. Required."},
    {"rect", "`[x, y, w, h]` in pixels; the whole image when left out."},
    {"pivot", "`[x, y]`, as a fraction of the rectangle."},
    {"pixelsPerUnit", "A number."},
    {"border", "`[left, bottom, right, top]` in pixels, for sliced drawing."},
    {"readable", "`true` keeps the pixels readable by scripts."},
};

constexpr ContentKey kAudioKeys[] = {
    {"kind", "`\"audio\"`."},
    {"name", "The asset's name."},
    {"source", "A WAV file, relative to the description's folder; one the engine cannot decode is refused. Required."},
};

const ContentObject kAssetKindList[] = {
    {"text", "", "Text assets: scripts, lists, any bytes.", kTextKeys},
    {"template", "", "A scene-object hierarchy with its components, instantiated by the game.", kTemplateKeys},
    {"mesh", "", "A triangle mesh.", kMeshKeys},
    {"material", "", "A material: a shader name and its properties.", kMaterialKeys},
    {"texture", "", "A texture from a PNG image.", kTextureKeys},
    {"sprite", "", "A sprite (with its texture) from a PNG image.", kSpriteKeys},
    {"audio", "", "An audio clip from a WAV file.", kAudioKeys},
};

constexpr ContentKey kValueTypeList[] = {
    {"int", "An integer of 32 bits: `{\"int\": 3}`."},
    {"float", "A number stored as a 32-bit float: `{\"float\": 1}`."},
    {"double", "A number stored as a 64-bit float: `{\"double\": 1}`."},
    {"vector2", "`{\"vector2\": [x, y]}`."},
    {"vector3", "`{\"vector3\": [x, y, z]}`."},
    {"vector4", "`{\"vector4\": [x, y, z, w]}`."},
    {"quaternion", "A rotation, `{\"quaternion\": [x, y, z, w]}`."},
    {"euler", "A rotation from Euler angles in degrees, `{\"euler\": [x, y, z]}`."},
    {"color", "`{\"color\": [r, g, b]}` or `[r, g, b, a]`."},
    {"floats", "A list of numbers, `{\"floats\": [1, 2.5]}`."},
    {"strings", "A list of texts, `{\"strings\": [\"a\", \"b\"]}`."},
    {"ints", "A list of integers of 32 bits, `{\"ints\": [1, 2]}`."},
    {"vector3s", "A list of `[x, y, z]`, `{\"vector3s\": [[0, 0, 0], [1, 2, 3]]}`."},
    {"node", "A reference to an object of the template by its position, `{\"node\": 1}`."},
    {"component",
     "A reference to a component: the object's position and the component's position among its "
     "`components`, `{\"component\": [1, 0]}`."},
    {"asset",
     "A reference to an asset by name, looked up in the template's bundle first, then in the other loaded "
     "bundles: `{\"asset\": \"Horn\"}`. `null` is the empty reference."},
    {"refs", "A list of references, `{\"refs\": [{\"node\": 0}, null]}`."},
    {"records",
     "The list of a component's serialisable records: `{\"records\": [{\"member\": value, ...}, ...]}`, "
     "each member valued as fields are (records nest 16 lists deep at most); a member a record leaves "
     "out keeps its initial value."},
};

}  // namespace

const ContentObject kDescription{
    "description", "",
    "One JSON object. Paths in it are relative to its folder; output paths must stay inside the output folder. A "
    "key that is not listed here is refused, with the path to it.",
    kDescriptionKeys};
const ContentObject kBundle{"bundle", "bundles[i]",
                            "A bundle of the bundle system, written enciphered (unless `plain`) to "
                            "\"AssetBundles/<file>\". Its record's hash is the SHA-1 of the bundle's plain bytes.",
                            kBundleKeys};
const ContentObject kPlainBundle{"plain bundle", "plainBundles[i]",
                                 "A \".kestra\" bundle of the resource manager, written as it is.", kPlainBundleKeys};
const ContentObject kFile{"file", "files[i]", "", kFileKeys};
const ContentObject kResource{"resource", "resources[i]", "", kResourceKeys};
const ContentObject kTemplateObject{"template object", "assets[i].objects[k]",
                                    "A scene object of a template, listed after its parent.", kTemplateObjectKeys};
const ContentObject kComponent{"component", "objects[k].components[m]", "A component of a template object.",
                               kComponentKeys};
const ContentObject kSubmesh{"submesh", "assets[i].submeshes[k]", "A submesh of a mesh.", kSubmeshKeys};
const std::span<const ContentObject> kAssetKinds{kAssetKindList};
const std::span<const ContentKey> kValueTypes{kValueTypeList};

const ContentObject* FindAssetKind(std::string_view kind)
{
    for (auto& k : kAssetKinds)
        if (k.name == kind) return &k;
    return nullptr;
}

}  // namespace content

namespace {

template <class T>
constexpr bool Is(const engine::FieldValue& v)
{
    return std::holds_alternative<T>(v);
}

void KeyTable(std::ostringstream& out, std::span<const ContentKey> keys)
{
    out << "| key | meaning |\n|---|---|\n";
    for (auto& k : keys) out << "| `" << k.name << "` | " << k.meaning << " |\n";
}

void Section(std::ostringstream& out, const ContentObject& o, const char* level = "##")
{
    out << '\n' << level << ' ' << static_cast<char>(o.name[0] - 'a' + 'A') << o.name.substr(1);
    if (!o.where.empty()) out << " (`" << o.where << "`)";
    out << "\n\n";
    if (!o.about.empty()) out << o.about << "\n\n";
    KeyTable(out, o.keys);
}

}  // namespace

std::string ValueForm(const engine::FieldValue& shape)
{
    using namespace engine;
    if (Is<bool>(shape)) return "`true` or `false`";
    if (Is<int>(shape)) return "an integer";
    if (Is<float>(shape) || Is<double>(shape)) return "a number";
    if (Is<std::string>(shape)) return "a text";
    if (Is<Vector2>(shape)) return "`{\"vector2\": [x, y]}`";
    if (Is<Vector3>(shape)) return "`{\"vector3\": [x, y, z]}`";
    if (Is<Vector4>(shape)) return "`{\"vector4\": [x, y, z, w]}`";
    if (Is<Quaternion>(shape)) return "`{\"quaternion\": [x, y, z, w]}` or `{\"euler\": [x, y, z]}`";
    if (Is<Color>(shape)) return "`{\"color\": [r, g, b, a]}`";
    if (Is<Ref<Object>>(shape)) return "a reference";
    if (Is<std::vector<float>>(shape)) return "`{\"floats\": [..]}`";
    if (Is<std::vector<std::string>>(shape)) return "`{\"strings\": [..]}`";
    if (Is<std::vector<Ref<Object>>>(shape)) return "`{\"refs\": [..]}`";
    if (Is<std::vector<int>>(shape)) return "`{\"ints\": [..]}`";
    if (Is<std::vector<Vector3>>(shape)) return "`{\"vector3s\": [..]}`";
    auto& records = std::get<std::vector<FieldRecord>>(shape);
    std::string form = "`{\"records\": [..]}`";
    if (records.empty()) return form;
    form += ", each record of";
    const char* sep = " ";
    for (auto& [member, value] : records.front().fields) {
        form += sep + ("`" + member + "`: ") + ValueForm(value);
        sep = "; ";
    }
    return form;
}

std::string ContentReference(const engine::TypeRegistry& types)
{
    using namespace content;
    std::ostringstream out;
    out << "# Content description reference\n\n"
           "<!-- Written by `truckcore docs` from the packer's own tables (src/pipeline/ContentSchema.cpp) and the "
           "type registry; do not edit. -->\n\n"
           "`truckcore pack content.json --out DIR [--package game.apk]` builds the game's content from a JSON "
           "description: the bundles with \"dep.all\", the plain bundles with their manifest, other streaming "
           "assets, and the installed package. Every key below is all the packer takes: an unknown key, a component "
           "type or field the registry does not know, a value that does not fit its field and an image that does "
           "not decode are refused, each named by its path in the description "
           "(`bundles[2].assets[0].objects[0].components[1].fields.speed`), and nothing is written.\n\n"
           "`truckcore pack TREE --hot DIR [--base files.txt] [--new-version 1.0.0.1]` makes a hot-update folder "
           "instead: the files of the content tree TREE (laid out as under the data directory) and their "
           "\"files.txt\", one `path|md5|version` line each, built on the base list (the installed package's, or "
           "by default the folder's previous one): its lines are kept, a file it lists with the same md5 keeps its "
           "version, a changed file gets the next version (the last number plus one), and a new file gets "
           "`--new-version`.\n";
    for (auto* o : {&kDescription, &kBundle, &kPlainBundle, &kFile, &kResource}) Section(out, *o);

    out << "\n## Assets (`assets[i]` of a bundle)\n\n"
           "Every asset has a `kind` (`\"text\"` when left out) and a `name`, unique in its bundle (ASCII case "
           "ignored). The keys by kind:\n";
    for (auto& kind : kAssetKinds) {
        out << "\n### " << kind.name << "\n\n" << kind.about << "\n\n";
        KeyTable(out, kind.keys);
    }
    for (auto* o : {&kTemplateObject, &kComponent, &kSubmesh}) Section(out, *o);

    out << "\n## Field values\n\n"
           "JSON `true`/`false`, integers, numbers and texts stand for themselves; `null` is an empty reference. "
           "Other values are objects of one key that says their type:\n\n"
           "| value | meaning |\n|---|---|\n";
    for (auto& v : kValueTypes) out << "| `" << v.name << "` | " << v.meaning << " |\n";

    out << "\n## Component types\n\n"
           "The types a template may name, with the form of each field's value (see \"Field values\"): a number "
           "field takes any number, an integer field only integers, a reference field `{\"node\": i}`, "
           "`{\"component\": [i, k]}`, `{\"asset\": name}` or `null`.\n";
    for (auto* type : types.Types()) {
        out << "\n### " << type->name << "\n\n";
        if (type->fields.empty()) {
            out << "No fields.\n";
            continue;
        }
        out << "| field | value |\n|---|---|\n";
        for (auto& f : type->fields) out << "| `" << f.name << "` | " << ValueForm(f.shape) << " |\n";
    }
    return out.str();
}

}  // namespace pipeline
