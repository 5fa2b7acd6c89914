#include "pipeline/ContentPacker.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>

#include "engine/core/Errors.h"
#include "engine/core/Text.h"
#include "engine/io/AtomicFile.h"
#include "engine/io/Json.h"
#include "pipeline/BundleWriter.h"
#include "pipeline/PackageWriter.h"

namespace pipeline {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

[[noreturn]] void Bad(const std::string& where, const std::string& why)
{
    throw engine::ArgumentException("pack: " + where + ": " + why);
}

std::vector<unsigned char> ReadFile(const fs::path& p)
{
    try {
        return engine::ReadWholeFile(p.string());
    } catch (const engine::FileReadException& e) {
        throw engine::IOException("pack: cannot read '" + p.string() + "': " + e.cause());
    }
}

std::vector<unsigned char> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A relative "/"-separated path without "." or ".." parts: what may name an output.
void CheckOutputPath(const std::string& where, const std::string& path)
{
    bool ok = !path.empty() && path.front() != '/' && path.find('\\') == std::string::npos;
    for (std::size_t start = 0; ok && start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        ok = !part.empty() && part != "." && part != "..";
        start = end + 1;
    }
    if (!ok) Bad(where, "'" + path + "' is not a relative path inside the output");
}

std::string Str(const json& j, const char* key, const std::string& where, const std::string& fallback = {})
{
    if (!j.contains(key)) return fallback;
    if (!j[key].is_string()) Bad(where, std::string("\"") + key + "\" must be a text");
    return j[key].get<std::string>();
}

bool Flag(const json& j, const char* key, const std::string& where, bool fallback = false)
{
    if (!j.contains(key)) return fallback;
    if (!j[key].is_boolean()) Bad(where, std::string("\"") + key + "\" must be true or false");
    return j[key].get<bool>();
}

std::vector<float> Floats(const json& j, std::size_t n, const std::string& where)
{
    if (!j.is_array() || (n && j.size() != n))
        Bad(where, n ? "expected an array of " + std::to_string(n) + " numbers" : "expected an array of numbers");
    std::vector<float> out;
    for (auto& v : j) {
        if (!v.is_number()) Bad(where, "expected numbers");
        out.push_back(v.get<float>());
    }
    return out;
}

// An integer that fits the template's 32 bits (JSON's may not).
int Int(const json& j, const std::string& where, const char* what)
{
    if (!j.is_number_integer()) Bad(where, std::string(what) + " takes integers");
    if (j.is_number_unsigned() ? j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT32_MAX)
                               : j.get<std::int64_t>() < INT32_MIN || j.get<std::int64_t>() > INT32_MAX)
        Bad(where, std::string(what) + " takes integers of 32 bits");
    return static_cast<int>(j.get<std::int64_t>());
}

engine::Vector2 V2(const json& j, const std::string& w)
{
    auto f = Floats(j, 2, w);
    return {f[0], f[1]};
}
engine::Vector3 V3(const json& j, const std::string& w)
{
    auto f = Floats(j, 3, w);
    return {f[0], f[1], f[2]};
}
engine::Vector4 V4(const json& j, const std::string& w)
{
    auto f = Floats(j, 4, w);
    return {f[0], f[1], f[2], f[3]};
}
engine::Color Col(const json& j, const std::string& w)
{
    auto f = Floats(j, 0, w);
    if (f.size() != 3 && f.size() != 4) Bad(w, "a colour has 3 or 4 numbers");
    return engine::Color(f[0], f[1], f[2], f.size() == 4 ? f[3] : 1.0f);
}

engine::TemplateRef Reference(const json& j, const std::string& w)
{
    if (j.is_null()) return {};
    if (!j.is_object() || j.size() != 1)
        Bad(w, "a reference is {\"node\": i}, {\"component\": [i, k]} or {\"asset\": name}");
    if (j.contains("node")) {
        if (!j["node"].is_number_integer()) Bad(w, "\"node\" takes an object's position");
        return engine::TemplateRef::ToNode(j["node"].get<int>());
    }
    if (j.contains("component")) {
        auto& c = j["component"];
        if (!c.is_array() || c.size() != 2 || !c[0].is_number_integer() || !c[1].is_number_integer())
            Bad(w, "\"component\" takes [object position, component position]");
        return engine::TemplateRef::ToComponent(c[0].get<int>(), c[1].get<int>());
    }
    if (j.contains("asset")) {
        if (!j["asset"].is_string()) Bad(w, "\"asset\" takes an asset name");
        return engine::TemplateRef::ToAsset(j["asset"].get<std::string>());
    }
    Bad(w, "unknown reference");
}

engine::TemplateValue FieldValue(const json& j, const std::string& w, int depth = 0)
{
    if (j.is_boolean()) return j.get<bool>();
    if (j.is_number_integer()) return Int(j, w, "a field");
    if (j.is_number()) return j.get<float>();
    if (j.is_string()) return j.get<std::string>();
    if (j.is_null()) return engine::TemplateRef{};
    if (!j.is_object() || j.size() != 1) Bad(w, "a field value is a plain value or an object with one typed key");
    auto [key, v] = *j.items().begin();
    if (key == "int") return Int(v, w, "\"int\"");
    if (key == "float") {
        if (!v.is_number()) Bad(w, "\"float\" takes a number");
        return v.get<float>();
    }
    if (key == "double") {
        if (!v.is_number()) Bad(w, "\"double\" takes a number");
        return v.get<double>();
    }
    if (key == "vector2") return V2(v, w);
    if (key == "vector3") return V3(v, w);
    if (key == "vector4") return V4(v, w);
    if (key == "quaternion") {
        auto q = V4(v, w);
        return engine::Quaternion(q.x, q.y, q.z, q.w);
    }
    if (key == "euler") return engine::Quaternion::Euler(V3(v, w));
    if (key == "color") return Col(v, w);
    if (key == "floats") return Floats(v, 0, w);
    if (key == "strings") {
        std::vector<std::string> out;
        if (!v.is_array()) Bad(w, "\"strings\" takes an array of texts");
        for (auto& s : v) {
            if (!s.is_string()) Bad(w, "\"strings\" takes an array of texts");
            out.push_back(s.get<std::string>());
        }
        return out;
    }
    if (key == "ints") {
        if (!v.is_array()) Bad(w, "\"ints\" takes an array of integers");
        std::vector<int> out;
        for (auto& i : v) out.push_back(Int(i, w, "\"ints\""));
        return out;
    }
    if (key == "vector3s") {
        if (!v.is_array()) Bad(w, "\"vector3s\" takes an array of [x, y, z]");
        std::vector<engine::Vector3> out;
        for (auto& p : v) out.push_back(V3(p, w));
        return out;
    }
    if (key == "records") {
        // Each record an object of its fields, valued as fields are (records nest).
        if (!v.is_array()) Bad(w, "\"records\" takes an array of objects");
        if (depth >= engine::kMaxTemplateRecordDepth)
            Bad(w, "records nest " + std::to_string(engine::kMaxTemplateRecordDepth) + " deep at most");
        std::vector<engine::TemplateRecord> out;
        for (auto& r : v) {
            if (!r.is_object()) Bad(w, "\"records\" takes an array of objects");
            auto& record = out.emplace_back();
            for (auto& [field, value] : r.items())
                record.fields.emplace_back(field, FieldValue(value, w + "." + field, depth + 1));
        }
        return out;
    }
    if (key == "refs") {
        std::vector<engine::TemplateRef> out;
        if (!v.is_array()) Bad(w, "\"refs\" takes an array of references");
        for (auto& r : v) out.push_back(Reference(r, w));
        return out;
    }
    if (key == "node" || key == "component" || key == "asset") return Reference(j, w);
    Bad(w, "unknown value type \"" + key + "\"");
}

engine::TemplateDesc Template(const json& a, const std::string& w)
{
    if (!a.contains("objects") || !a["objects"].is_array() || a["objects"].empty())
        Bad(w, "a template needs \"objects\"");
    engine::TemplateDesc d;
    int index = 0;
    for (auto& o : a["objects"]) {
        std::string ow = w + " object " + std::to_string(index++);
        if (!o.is_object()) Bad(ow, "expected an object");
        engine::TemplateNode n;
        n.name = Str(o, "name", ow, "Entity");
        if (o.contains("parent")) {
            if (!o["parent"].is_number_integer()) Bad(ow, "\"parent\" takes an object's position");
            n.parent = o["parent"].get<int>();
        } else {
            n.parent = d.nodes.empty() ? -1 : 0;
        }
        n.tag = Str(o, "tag", ow, "");
        if (o.contains("layer")) {
            if (!o["layer"].is_number_integer()) Bad(ow, "\"layer\" takes an integer");
            n.layer = o["layer"].get<int>();
        }
        n.active = Flag(o, "active", ow, true);
        if (o.contains("position")) n.position = V3(o["position"], ow);
        if (o.contains("rotation")) {
            auto q = V4(o["rotation"], ow);
            n.rotation = engine::Quaternion(q.x, q.y, q.z, q.w);
        }
        if (o.contains("euler")) n.rotation = engine::Quaternion::Euler(V3(o["euler"], ow));
        if (o.contains("scale")) n.scale = V3(o["scale"], ow);
        if (o.contains("components")) {
            if (!o["components"].is_array()) Bad(ow, "\"components\" takes an array");
            for (auto& c : o["components"]) {
                engine::TemplateComponent tc;
                tc.type = Str(c, "type", ow);
                if (tc.type.empty()) Bad(ow, "a component needs its \"type\"");
                tc.enabled = Flag(c, "enabled", ow, true);
                if (c.contains("fields")) {
                    if (!c["fields"].is_object()) Bad(ow, "\"fields\" takes an object");
                    for (auto& [field, value] : c["fields"].items())
                        tc.fields.emplace_back(field, FieldValue(value, ow + " " + tc.type + "." + field));
                }
                n.components.push_back(std::move(tc));
            }
        }
        d.nodes.push_back(std::move(n));
    }
    return d;
}

struct Context {
    fs::path base;
    const PackOptions* options;
};

std::vector<unsigned char> Source(const json& a, const Context& ctx, const std::string& w)
{
    if (a.contains("text")) {
        if (!a["text"].is_string()) Bad(w, "\"text\" must be a text");
        return Bytes(a["text"].get<std::string>());
    }
    std::string source = Str(a, "source", w);
    if (source.empty()) Bad(w, "needs a \"source\" file or an inline \"text\"");
    return ReadFile(ctx.base / source);
}

std::vector<unsigned char> MaybeEncipher(std::vector<unsigned char> bytes, bool encipher, const Context& ctx)
{
    if (!encipher || bytes.empty() || !ctx.options->encipher) return bytes;
    return ctx.options->encipher(bytes);
}

// One text asset per file below the folder, named prefix + relative path, its extension
// replaced when one is given.
void AddTextFolder(BundleWriter& writer, const json& a, const Context& ctx, const std::string& w)
{
    fs::path dir = ctx.base / Str(a, "dir", w);
    if (!fs::is_directory(dir)) throw engine::IOException("pack: " + w + ": '" + dir.string() + "' is not a folder");
    std::string prefix = Str(a, "prefix", w);
    std::string ext = Str(a, "extension", w);
    bool encipher = Flag(a, "encipher", w);
    std::vector<fs::path> files;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (auto& f : files) {
        fs::path rel = fs::relative(f, dir);
        if (!ext.empty()) rel.replace_extension(ext);
        writer.AddText(prefix + rel.generic_string(), MaybeEncipher(ReadFile(f), encipher, ctx));
    }
}

void AddText(BundleWriter& writer, const std::string& name, const json& a, const Context& ctx, const std::string& w)
{
    writer.AddText(name, MaybeEncipher(Source(a, ctx, w), Flag(a, "encipher", w), ctx));
}

void AddTemplate(BundleWriter& writer, const std::string& name, const json& a, const Context&, const std::string& w)
{
    writer.AddTemplate(name, Template(a, w));
}

void AddMesh(BundleWriter& writer, const std::string& name, const json& a, const Context&, const std::string& w)
{
    engine::Mesh mesh;
    std::vector<engine::Vector3> vertices;
    if (!a.contains("vertices") || !a["vertices"].is_array()) Bad(w, "a mesh needs \"vertices\"");
    for (auto& v : a["vertices"]) vertices.push_back(V3(v, w));
    mesh.SetVertices(std::move(vertices));
    if (a.contains("normals")) {
        std::vector<engine::Vector3> normals;
        for (auto& v : a["normals"]) normals.push_back(V3(v, w));
        mesh.SetNormals(std::move(normals));
    }
    if (a.contains("uv")) {
        std::vector<engine::Vector2> uv;
        for (auto& v : a["uv"]) uv.push_back(V2(v, w));
        mesh.SetUVs(std::move(uv));
    }
    std::vector<std::uint32_t> indices;
    if (a.contains("indices")) {
        if (!a["indices"].is_array()) Bad(w, "\"indices\" takes an array");
        for (auto& i : a["indices"]) {
            if (!i.is_number_unsigned()) Bad(w, "indices are whole numbers from 0");
            indices.push_back(i.get<std::uint32_t>());
        }
    }
    if (a.contains("submeshes")) {
        std::vector<engine::SubMesh> subs;
        for (auto& s : a["submeshes"]) {
            if (!s.is_object()) Bad(w, "a submesh is {\"start\", \"count\", \"baseVertex\"}");
            engine::SubMesh d;
            d.indexStart = s.value("start", 0u);
            d.indexCount = s.value("count", 0u);
            d.baseVertex = s.value("baseVertex", 0);
            subs.push_back(d);
        }
        mesh.SetIndices(std::move(indices), std::move(subs));
    } else {
        mesh.SetTriangles(std::move(indices));
    }
    writer.AddMesh(name, mesh);
}

void AddMaterial(BundleWriter& writer, const std::string& name, const json& a, const Context&, const std::string& w)
{
    engine::Material m(Str(a, "shader", w, "Standard"));
    if (a.contains("floats"))
        for (auto& [k, v] : a["floats"].items()) {
            if (!v.is_number()) Bad(w, "\"floats\" takes numbers");
            m.SetFloat(k, v.get<float>());
        }
    if (a.contains("colors"))
        for (auto& [k, v] : a["colors"].items()) m.SetColor(k, Col(v, w));
    if (a.contains("vectors"))
        for (auto& [k, v] : a["vectors"].items()) m.SetVector(k, V4(v, w));
    if (a.contains("textures")) {
        // Texture properties are written by the texture's asset name.
        for (auto& [k, v] : a["textures"].items()) {
            if (!v.is_string()) Bad(w, "\"textures\" takes texture asset names");
            auto t = std::make_shared<engine::Texture2D>(1, 1);
            t->SetName(v.get<std::string>());
            m.SetTexture(k, engine::Ref<engine::Texture>(t));
        }
    }
    writer.AddMaterial(name, m);
}

void AddTexture(BundleWriter& writer, const std::string& name, const json& a, const Context& ctx, const std::string& w)
{
    writer.AddTexture(name, Source(a, ctx, w), Flag(a, "readable", w));
}

void AddSprite(BundleWriter& writer, const std::string& name, const json& a, const Context& ctx, const std::string& w)
{
    engine::SpriteSettings s;
    if (a.contains("rect")) {
        auto r = V4(a["rect"], w);
        s.rect = engine::Rect(r.x, r.y, r.z, r.w);
    }
    if (a.contains("pivot")) s.pivot = V2(a["pivot"], w);
    if (a.contains("pixelsPerUnit")) {
        if (!a["pixelsPerUnit"].is_number()) Bad(w, "\"pixelsPerUnit\" takes a number");
        s.pixelsPerUnit = a["pixelsPerUnit"].get<float>();
    }
    if (a.contains("border")) s.border = V4(a["border"], w);
    writer.AddSprite(name, Source(a, ctx, w), s, Flag(a, "readable", w));
}

void AddAudio(BundleWriter& writer, const std::string& name, const json& a, const Context& ctx, const std::string& w)
{
    auto wav = Source(a, ctx, w);
    // Refuse what the engine could not play rather than ship it.
    engine::AudioClip::FromWav(wav, name);
    writer.AddAudioClip(name, wav);
}

// The asset kinds a bundle description names, and how each is added.
struct AssetKind {
    std::string_view name;
    void (*add)(BundleWriter&, const std::string& name, const json& asset, const Context&, const std::string& where);
};
constexpr AssetKind kAssetKinds[] = {
    {"text", AddText},       {"template", AddTemplate}, {"mesh", AddMesh},   {"material", AddMaterial},
    {"texture", AddTexture}, {"sprite", AddSprite},     {"audio", AddAudio},
};

void AddAsset(BundleWriter& writer, const json& a, const Context& ctx, const std::string& where)
{
    if (!a.is_object()) Bad(where, "an asset is an object");
    std::string kind = Str(a, "kind", where, "text");
    std::string w = where + " asset '" + Str(a, "name", where, Str(a, "dir", where)) + "'";
    if (kind == "text" && a.contains("dir")) return AddTextFolder(writer, a, ctx, w);
    std::string name = Str(a, "name", w);
    if (name.empty()) Bad(w, "an asset needs a \"name\"");
    for (const auto& k : kAssetKinds)
        if (k.name == kind) return k.add(writer, name, a, ctx, w);
    Bad(w, "unknown kind \"" + kind + "\"");
}

BundleWriter BuildBundle(const json& b, const Context& ctx, const std::string& where)
{
    BundleWriter writer;
    if (!b.contains("assets") || !b["assets"].is_array()) Bad(where, "needs \"assets\"");
    for (auto& a : b["assets"]) AddAsset(writer, a, ctx, where);
    if (writer.size() == 0) Bad(where, "holds no asset");
    return writer;
}

std::int32_t CompositeType(const json& b, const std::string& w)
{
    if (!b.contains("type")) return 1;
    auto& t = b["type"];
    if (t.is_number_integer()) return t.get<std::int32_t>();
    if (!t.is_string()) Bad(w, "\"type\" is Asset, Root, RootAsset, Standalone or a number");
    std::string s = t.get<std::string>();
    if (s == "Asset") return 1;
    if (s == "Root") return 2;
    if (s == "RootAsset") return 3;
    if (s == "Standalone") return 4;
    Bad(w, "unknown type \"" + s + "\"");
}

std::vector<std::string> Names(const json& b, const char* key, const std::string& w)
{
    std::vector<std::string> out;
    if (!b.contains(key)) return out;
    if (!b[key].is_array()) Bad(w, std::string("\"") + key + "\" takes an array of names");
    for (auto& d : b[key]) {
        if (!d.is_string()) Bad(w, std::string("\"") + key + "\" takes an array of names");
        out.push_back(d.get<std::string>());
    }
    return out;
}

// Where the packed files go: the output folder, and the package when one is written.
struct Output {
    fs::path dir;
    PackResult& result;
    PackageWriter* package;
    void Emit(const std::string& rel, std::span<const unsigned char> bytes) const
    {
        fs::path target = dir / rel;
        fs::create_directories(target.parent_path());
        engine::WriteFileAtomically(target.string(), bytes);
        result.files.push_back(rel);
        if (package) package->AddAsset(rel, bytes);
    }
};

json ReadDescription(const std::string& path)
{
    auto text = ReadFile(path);
    json doc;
    try {
        doc = engine::ParseJson(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), true);
    } catch (const json::exception& e) {
        Bad(path, std::string("not JSON: ") + e.what());
    } catch (const engine::FormatException& e) {
        Bad(path, std::string("not JSON: ") + e.what());
    }
    if (!doc.is_object()) Bad(path, "the description is a JSON object");
    return doc;
}

// The bundle system's bundles and their dependency file.
void PackBundles(const json& bundles, const Context& ctx, const Output& out)
{
    const PackOptions& options = *ctx.options;
    if (!bundles.is_array()) Bad("bundles", "takes an array");
    std::vector<std::string> seen;
    for (auto& b : bundles) {
        std::string debugName = Str(b, "debugName", "bundle");
        std::string w = "bundle '" + debugName + "'";
        if (debugName.empty()) Bad("bundles", "every bundle needs its \"debugName\" (the asset path)");
        std::string file = Str(b, "file", w);
        if (file.empty()) {
            // Named as the manager's hash lookup expects: SHA-1 of the lower-cased path.
            if (!options.sha1) Bad(w, "needs a \"file\" name (no hash function to name it)");
            file = options.sha1(Bytes(engine::ToLowerInvariant(debugName))) + ".ab";
        }
        CheckOutputPath(w, file);
        if (std::find(seen.begin(), seen.end(), file) != seen.end()) Bad(w, "the file '" + file + "' is used twice");
        seen.push_back(file);
        auto plain = BuildBundle(b, ctx, w).Write();
        DepRecord r;
        r.debugName = debugName;
        r.fullName = file;
        std::string stem = fs::path(file).stem().string();
        r.shortName = Str(b, "shortName", w, stem);
        r.hash = options.sha1 ? options.sha1(plain) : std::string();
        r.compositeType = CompositeType(b, w);
        r.dependencies = Names(b, "dependencies", w);
        bool encipher = !Flag(b, "plain", w);
        auto bytes = encipher && options.encipher ? options.encipher(plain) : plain;
        out.Emit("AssetBundles/" + file, bytes);
        out.result.records.push_back(std::move(r));
    }
    for (auto& r : out.result.records)
        for (auto& d : r.dependencies)
            if (std::find(seen.begin(), seen.end(), d) == seen.end())
                Bad("bundle '" + r.debugName + "'", "depends on '" + d + "', which is not packed");
    out.Emit("AssetBundles/dep.all", DepFileWriter::Write(out.result.records, out.result.form));
}

// The resource manager's plain bundles and their manifest.
void PackPlainBundles(const json& bundles, const Context& ctx, const Output& out)
{
    if (!bundles.is_array()) Bad("plainBundles", "takes an array");
    std::vector<engine::AssetBundleManifest::Entry> entries;
    for (auto& b : bundles) {
        std::string name = engine::ToLowerInvariant(Str(b, "name", "plainBundles"));
        if (name.empty()) Bad("plainBundles", "every bundle needs a \"name\"");
        if (name.size() < 7 || name.compare(name.size() - 7, 7, ".kestra") != 0) name += ".kestra";
        std::string w = "plain bundle '" + name + "'";
        CheckOutputPath(w, name);
        engine::AssetBundleManifest::Entry e;
        e.name = name;
        e.hasVariant = Flag(b, "variant", w);
        for (auto d : Names(b, "dependencies", w)) {
            d = engine::ToLowerInvariant(d);
            if (d.size() < 7 || d.compare(d.size() - 7, 7, ".kestra") != 0) d += ".kestra";
            e.direct.push_back(d);
        }
        out.Emit(name, BuildBundle(b, ctx, w).Write());
        entries.push_back(std::move(e));
    }
    auto manifest = engine::AssetBundleManifest::Build(std::move(entries));
    BundleWriter mw;
    mw.AddManifest("AssetBundleManifest", *manifest);
    out.Emit("StreamingAssets", mw.Write());
}

// Other streaming assets, copied as they are.
void PackFiles(const json& files, const Context& ctx, const Output& out)
{
    if (!files.is_array()) Bad("files", "takes an array");
    for (auto& f : files) {
        std::string path = Str(f, "path", "files");
        CheckOutputPath("files", path);
        out.Emit(path, MaybeEncipher(Source(f, ctx, "file '" + path + "'"), Flag(f, "encipher", "files"), ctx));
    }
}

// The package's own resources (not streaming assets).
void PackResources(const json& resources, const Context& ctx, PackageWriter& package)
{
    if (!resources.is_array()) Bad("resources", "takes an array");
    for (auto& r : resources) {
        std::string path = Str(r, "path", "resources");
        CheckOutputPath("resources", path);
        package.AddResource(path, Source(r, ctx, "resource '" + path + "'"));
    }
}

}  // namespace

PackResult ContentPacker::Pack(const std::string& descriptionPath, const PackOptions& options)
{
    const json doc = ReadDescription(descriptionPath);
    if (options.outDir.empty()) throw engine::ArgumentException("pack: no output folder");
    Context ctx{fs::path(descriptionPath).parent_path(), &options};
    PackResult result;
    std::string form = Str(doc, "depForm", "depForm", "text");
    if (form != "text" && form != "binary") Bad("depForm", "is \"text\" or \"binary\"");
    result.form = options.forceForm ? options.form : (form == "text" ? DepForm::Text : DepForm::Binary);

    fs::create_directories(options.outDir);
    PackageWriter package;
    const Output out{options.outDir, result, options.packagePath.empty() ? nullptr : &package};
    if (doc.contains("bundles")) PackBundles(doc["bundles"], ctx, out);
    if (doc.contains("plainBundles")) PackPlainBundles(doc["plainBundles"], ctx, out);
    if (doc.contains("files")) PackFiles(doc["files"], ctx, out);
    if (out.package) {
        if (doc.contains("resources")) PackResources(doc["resources"], ctx, package);
        package.Write(options.packagePath);
        result.packageEntries = package.size();
    }
    return result;
}

}  // namespace pipeline
