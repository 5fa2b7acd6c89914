/*
 * Turns a JSON description into bundles, a dependency file, a manifest and loose files in an
 * output folder, and also into one package when a package path is given. Each described object is
 * read through an Obj, which checks its keys against a table, and the asset functions feed a
 * BundleWriter. Faults take two ways: Bad throws and ends the reading, while Context::Report
 * collects and lets it go on. Finished bytes wait in Output until Pack has seen the whole
 * description, so nothing is written when a fault was found by either way.
 */
#include "pipeline/ContentPacker.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

#include "engine/core/Errors.h"
#include "engine/core/Text.h"
#include "engine/io/AtomicFile.h"
#include "engine/io/Json.h"
#include "pipeline/BundleWriter.h"
#include "pipeline/ContentSchema.h"
#include "pipeline/PackageWriter.h"

namespace pipeline {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A fault of the description that stops the packing at once, at a JSON path. Faults the
// packer can read past (unknown keys, types, fields, values, images) are collected instead,
// so that one run names all of them.
struct DescriptionError {
    // Empty for the description's top-level object; the message is then shown without a path in
    // front.
    std::string path;
    std::string why;
};

// Being noreturn, it can end a function such as Reference or CompositeType that has no value left
// to return. DescriptionError is unrelated to the engine's exceptions, so the handlers around
// decoding and adding an asset let it pass up to Pack.
[[noreturn]] void Bad(const std::string& path, const std::string& why) { throw DescriptionError{path, why}; }

// JSON paths as the description's author reads them: bundles[2].assets[0].name, and
// fields["bounds.center"] for a key that is not a plain name.
std::string Member(const std::string& path, std::string_view key)
{
    // A key that begins with a digit, or is empty, counts as not plain and is quoted. The cast to
    // unsigned char is needed because isalnum is undefined for negative values, which bytes of
    // non-ASCII text may be.
    bool plain = !key.empty() && !(key[0] >= '0' && key[0] <= '9');
    for (char c : key) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!plain) return path + "[" + json(key).dump() + "]";
    // At the top level the path is empty, so the key stands alone: "bundles", not ".bundles".
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}
std::string Item(const std::string& path, std::size_t i) { return path + "[" + std::to_string(i) + "]"; }

// Gives an empty text when no known name is near, so callers can append the result without a test.
std::string DidYouMean(std::string_view name, std::span<const std::string_view> known)
{
    auto near = engine::NearestName(name, known);
    return near.empty() ? std::string() : " (did you mean \"" + std::string(near) + "\"?)";
}

// What all reading functions of one Pack call share. The options and the type registry are
// borrowed, not owned; problems grows as the reading goes on and decides at the end whether
// anything is written.
struct Context {
    fs::path base;
    const PackOptions* options;
    const engine::TypeRegistry* types;
    std::vector<std::string> problems;

    // Does not throw, so the caller must be able to carry on after it. One report anywhere is
    // enough to keep Pack from writing.
    void Report(const std::string& path, const std::string& why)
    {
        problems.push_back(path.empty() ? why : path + ": " + why);
    }
};

// One object of the description, read through its key table: a key the table does not
// list is reported, and the packer cannot read a key the table does not document.
class Obj {
public:
    // Keeps references to the JSON value and the key table, so both must outlive the Obj. Building
    // one already has an effect: unknown keys are reported here, once per object, even if the
    // caller then reads nothing from it.
    Obj(const json& j, const ContentObject& schema, std::string path, Context& ctx)
        : j_(j), schema_(schema), path_(std::move(path))
    {
        // Comes before the key loop, which only makes sense for an object. It uses path_, as the
        // parameter path has been moved from by now.
        if (!j.is_object()) Bad(path_, "a " + std::string(schema.name) + " is a JSON object");
        std::vector<std::string_view> names;
        for (auto& k : schema.keys) names.push_back(k.name);
        for (auto& [key, value] : j.items())
            if (!schema.Find(key))
                ctx.Report(Member(path_, key), "unknown key in a " + std::string(schema.name) + DidYouMean(key, names));
    }

    const std::string& path() const { return path_; }
    const ContentObject& schema() const { return schema_; }
    std::string At(std::string_view key) const { return Member(path_, Known(key)); }
    // True for a key that is present with null. So {"name": null} does not fall back to a default
    // in Str but is refused as not being a text.
    bool Has(std::string_view key) const { return j_.contains(Known(key)); }
    // Callers test Has first: for an absent key at() throws the JSON library's own exception,
    // which Pack does not turn into a described problem. The same holds for Array.
    const json& operator[](std::string_view key) const { return j_.at(Known(key)); }

    // The fallback stands for an absent key only; a value of the wrong type ends the reading. Flag
    // works the same way.
    std::string Str(std::string_view key, const std::string& fallback = {}) const
    {
        if (!Has(key)) return fallback;
        if (!(*this)[key].is_string()) Bad(At(key), "takes a text");
        return (*this)[key].get<std::string>();
    }
    bool Flag(std::string_view key, bool fallback = false) const
    {
        if (!Has(key)) return fallback;
        if (!(*this)[key].is_boolean()) Bad(At(key), "takes true or false");
        return (*this)[key].get<bool>();
    }
    const json& Array(std::string_view key) const
    {
        if (!(*this)[key].is_array()) Bad(At(key), "takes an array");
        return (*this)[key];
    }

private:
    // Guards each access by key. An unlisted key is a mistake in the packer and not in the
    // description, hence a logic_error, which passes through Pack's handlers to the caller.
    std::string Known(std::string_view key) const
    {
        if (!schema_.Find(key))
            throw std::logic_error("the packer reads \"" + std::string(key) + "\" of a " + std::string(schema_.name) +
                                   ", which its key table does not list");
        return std::string(key);
    }

    const json& j_;
    const ContentObject& schema_;
    std::string path_;
};

// The path argument tells the author where the file was asked for, as a JSON path or in words such
// as "the description". The failure stays an IOException, which Pack handles apart from faults of
// the description.
std::vector<unsigned char> ReadFile(const fs::path& p, const std::string& path)
{
    try {
        return engine::ReadWholeFile(p.string());
    } catch (const engine::FileReadException& e) {
        throw engine::IOException(path + ": cannot read '" + p.string() + "': " + e.cause());
    }
}

std::vector<unsigned char> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A relative "/"-separated path without "." or ".." parts: what may name an output.
void CheckOutputPath(const std::string& where, const std::string& path)
{
    bool ok = !path.empty() && path.front() != '/' && path.find('\\') == std::string::npos;
    // Runs while start <= size, not < size, so that the empty part after a trailing slash is seen:
    // "a/" gives "a", then "" at start = 2, and is refused. "a/b" gives "a" and "b", then start =
    // 4 ends the loop. "a//b" fails on its empty middle part.
    for (std::size_t start = 0; ok && start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        ok = !part.empty() && part != "." && part != "..";
        start = end + 1;
    }
    if (!ok) Bad(where, "'" + path + "' is not a relative path inside the output");
}

// With n = 0 any length is accepted, an empty array included; otherwise the length must be exactly
// n, which lets V2, V3 and V4 index the result without further checks.
std::vector<float> Floats(const json& j, std::size_t n, const std::string& where)
{
    if (!j.is_array() || (n && j.size() != n))
        Bad(where, n ? "takes an array of " + std::to_string(n) + " numbers" : "takes an array of numbers");
    std::vector<float> out;
    for (auto& v : j) {
        if (!v.is_number()) Bad(where, "takes numbers");
        out.push_back(v.get<float>());
    }
    return out;
}

// An integer that fits the template's 32 bits (JSON's may not).
int Int(const json& j, const std::string& where)
{
    if (!j.is_number_integer()) Bad(where, "takes integers");
    // The JSON library keeps non-negative parsed integers as unsigned 64-bit values, so those are
    // compared as unsigned; read as signed, a huge one could wrap into range. 2147483647 and
    // -2147483648 pass, 2147483648 is refused. A number written 3.0 is not an integer and fails
    // the test above.
    if (j.is_number_unsigned() ? j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT32_MAX)
                               : j.get<std::int64_t>() < INT32_MIN || j.get<std::int64_t>() > INT32_MAX)
        Bad(where, "takes integers of 32 bits");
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
    // Asks for any length because two are allowed. [1, 0, 0] becomes (1, 0, 0, 1), opaque when no
    // alpha is given.
    auto f = Floats(j, 0, w);
    if (f.size() != 3 && f.size() != 4) Bad(w, "a colour has 3 or 4 numbers");
    return engine::Color(f[0], f[1], f[2], f.size() == 4 ? f[3] : 1.0f);
}

// Checks the form only. Whether the positions exist in the template is left to the writer's check
// when the finished template is added, since a reference may point to an object that comes later
// in the list.
engine::TemplateRef Reference(const json& j, const std::string& w)
{
    if (j.is_null()) return {};
    // The one-key rule keeps {"node": 1, "asset": "x"} from being read as whichever key is tested
    // first. A single key that is none of the three falls through to the last Bad.
    if (!j.is_object() || j.size() != 1)
        Bad(w, "a reference is {\"node\": i}, {\"component\": [i, k]}, {\"asset\": name} or null");
    if (j.contains("node")) return engine::TemplateRef::ToNode(Int(j["node"], Member(w, "node")));
    if (j.contains("component")) {
        auto& c = j["component"];
        if (!c.is_array() || c.size() != 2 || !c[0].is_number_integer() || !c[1].is_number_integer())
            Bad(Member(w, "component"), "takes [object position, component position]");
        return engine::TemplateRef::ToComponent(c[0].get<int>(), c[1].get<int>());
    }
    if (j.contains("asset")) {
        if (!j["asset"].is_string()) Bad(Member(w, "asset"), "takes an asset name");
        return engine::TemplateRef::ToAsset(j["asset"].get<std::string>());
    }
    Bad(w, "a reference is {\"node\": i}, {\"component\": [i, k]}, {\"asset\": name} or null");
}

// Converts a JSON value to the alternative its form calls for: plain values directly, the others
// through an object whose single key names the type. The field's declared type is not looked at
// here; CheckFits compares the two afterwards. depth counts the record lists already entered.
engine::TemplateValue FieldValue(const json& j, const std::string& w, int depth = 0)
{
    if (j.is_boolean()) return j.get<bool>();
    // Must come before is_number, which is true for integers as well. So 3 becomes an int and 3.0
    // a float; a double needs the typed form {"double": 3.0}.
    if (j.is_number_integer()) return Int(j, w);
    if (j.is_number()) return j.get<float>();
    if (j.is_string()) return j.get<std::string>();
    if (j.is_null()) return engine::TemplateRef{};
    if (!j.is_object() || j.size() != 1) Bad(w, "a field value is a plain value or an object with one typed key");
    const std::string key = j.begin().key();
    const json& v = j.begin().value();
    const std::string vw = Member(w, key);
    // Shared array check of the list types. The explicit return type hands out the array by
    // reference, where a deduced one would copy it.
    auto list = [&](const char* what) -> const json& {
        if (!v.is_array()) Bad(vw, std::string("takes an array of ") + what);
        return v;
    };
    if (key == "int") return Int(v, vw);
    if (key == "float" || key == "double") {
        if (!v.is_number()) Bad(vw, "takes a number");
        if (key == "float") return v.get<float>();
        return v.get<double>();
    }
    if (key == "vector2") return V2(v, vw);
    if (key == "vector3") return V3(v, vw);
    if (key == "vector4") return V4(v, vw);
    if (key == "quaternion") {
        auto q = V4(v, vw);
        return engine::Quaternion(q.x, q.y, q.z, q.w);
    }
    // Stored as a quaternion, so from here on it cannot be told from one given as "quaternion",
    // and it fits the same fields.
    if (key == "euler") return engine::Quaternion::Euler(V3(v, vw));
    if (key == "color") return Col(v, vw);
    if (key == "floats") return Floats(v, 0, vw);
    if (key == "strings") {
        std::vector<std::string> out;
        for (auto& s : list("texts")) {
            if (!s.is_string()) Bad(vw, "takes an array of texts");
            out.push_back(s.get<std::string>());
        }
        return out;
    }
    if (key == "ints") {
        std::vector<int> out;
        for (auto& i : list("integers")) out.push_back(Int(i, vw));
        return out;
    }
    if (key == "vector3s") {
        std::vector<engine::Vector3> out;
        for (auto& p : list("[x, y, z]")) out.push_back(V3(p, vw));
        return out;
    }
    if (key == "records") {
        // Each record an object of its fields, valued as fields are (records nest).
        if (depth >= engine::kMaxTemplateRecordDepth)
            Bad(vw, "records nest " + std::to_string(engine::kMaxTemplateRecordDepth) + " deep at most");
        std::vector<engine::TemplateRecord> out;
        for (auto& r : list("objects")) {
            // Taken before emplace_back, while out.size() is still the index of this record. The
            // list of references below relies on the same order.
            const std::string rw = Item(vw, out.size());
            if (!r.is_object()) Bad(rw, "a record is an object of its members");
            // The reference stays good during the recursive calls, because these fill lists of
            // their own and do not add to this one.
            auto& record = out.emplace_back();
            for (auto& [field, value] : r.items())
                record.fields.emplace_back(field, FieldValue(value, Member(rw, field), depth + 1));
        }
        return out;
    }
    if (key == "refs") {
        std::vector<engine::TemplateRef> out;
        for (auto& r : list("references")) out.push_back(Reference(r, Item(vw, out.size())));
        return out;
    }
    // Passes the whole object j, not its value v, because Reference looks at the key itself.
    if (key == "node" || key == "component" || key == "asset") return Reference(j, w);
    std::vector<std::string_view> types;
    for (auto& t : content::kValueTypes) types.push_back(t.name);
    Bad(vw, "unknown value type" + DidYouMean(key, types));
}

// Template values and registry fields list their alternatives in the same order, a
// reference standing where the field holds an object.
static_assert(std::variant_size_v<engine::TemplateValue> == std::variant_size_v<engine::FieldValue>);
// CheckFits compares the index() of both variants. If the alternatives were reordered in one of
// them only, it would refuse fitting values and accept wrong ones, so a mismatch at this position
// stops the build.
static_assert(std::is_same_v<std::variant_alternative_t<10, engine::TemplateValue>, engine::TemplateRef> &&
              std::is_same_v<std::variant_alternative_t<10, engine::FieldValue>, engine::Ref<engine::Object>>);
static_assert(
    std::is_same_v<std::variant_alternative_t<16, engine::TemplateValue>, std::vector<engine::TemplateRecord>> &&
    std::is_same_v<std::variant_alternative_t<16, engine::FieldValue>, std::vector<engine::FieldRecord>>);

// What a template value is, as its author wrote it, by the alternative it holds.
constexpr const char* kValueNames[] = {
    "true or false", "an integer", "a number",     "a number", "a text",      "a vector2",
    "a vector3",     "a vector4",  "a quaternion", "a color",  "a reference", "floats",
    "strings",       "refs",       "ints",         "vector3s", "records",
};

// Reports a value that the field would refuse when the template is loaded: the load
// would leave the field at its initial value with no more than a warning.
void CheckFits(const engine::TemplateValue& value, const engine::FieldValue& shape, const std::string& path,
               Context& ctx)
{
    // A float or double field takes any number: the integer 3 fits a float field although the
    // alternatives differ. An int field takes only an int, so 3.5 is reported there.
    const bool number = std::holds_alternative<float>(shape) || std::holds_alternative<double>(shape);
    const bool given = std::holds_alternative<int>(value) || std::holds_alternative<float>(value) ||
                       std::holds_alternative<double>(value);
    if (value.index() != shape.index() && !(number && given)) {
        // The index picks the wording, so kValueNames must keep one entry per alternative in the
        // variant's order, from 0 for a boolean to 16 for records.
        ctx.Report(path, "takes " + ValueForm(shape) + ", not " + kValueNames[value.index()]);
        return;
    }
    auto* records = std::get_if<std::vector<engine::TemplateRecord>>(&value);
    auto* shapes = std::get_if<std::vector<engine::FieldRecord>>(&shape);
    // Without a sample record in the shape there are no member names to compare with, so the
    // records are accepted as they are.
    if (!records || !shapes || shapes->empty()) return;
    // The first record of the shape is the pattern for all the given ones.
    const engine::FieldRecord& member = shapes->front();
    std::vector<std::string_view> names;
    for (auto& [name, v] : member.fields) names.push_back(name);
    for (std::size_t i = 0; i < records->size(); ++i)
        for (auto& [name, v] : (*records)[i].fields) {
            // Rebuilds the path that FieldValue used, with its "records" key: member "count" of
            // the second record in field "items" is reported at fields.items.records[1].count.
            // Nested records repeat this through the recursion.
            const std::string mp = Member(Item(Member(path, "records"), i), name);
            if (auto* s = member.Find(name))
                CheckFits(v, *s, mp, ctx);
            else
                ctx.Report(mp, "a record has no member \"" + name + "\"" + DidYouMean(name, names));
        }
}

// An unregistered type or an unknown field is reported and the reading goes on, so that later
// faults are named in the same run. The component is then returned with those fields still in it,
// which does no harm as a reported problem keeps everything from being written.
engine::TemplateComponent Component(const json& j, const std::string& path, Context& ctx)
{
    Obj c(j, content::kComponent, path, ctx);
    engine::TemplateComponent tc;
    tc.type = c.Str("type");
    if (tc.type.empty()) Bad(c.At("type"), "a component needs its type");
    tc.enabled = c.Flag("enabled", true);
    // The object's own transform is always there; the registry does not list it.
    const bool transform = tc.type == "Transform";
    // Stays null for Transform and for an unregistered type. In both cases the field values below
    // are still parsed, and so checked for their form, but not compared with a registered field.
    const engine::ComponentType* type = transform ? nullptr : ctx.types->Find(tc.type);
    if (!transform && !type) {
        std::vector<std::string_view> names{"Transform"};
        for (auto* t : ctx.types->Types()) names.push_back(t->name);
        ctx.Report(c.At("type"),
                   "the component type \"" + tc.type + "\" is not registered" + DidYouMean(tc.type, names));
    }
    if (!c.Has("fields")) return tc;
    if (!c["fields"].is_object()) Bad(c.At("fields"), "takes an object of field values");
    std::vector<std::string_view> names;
    if (type)
        for (auto& f : type->fields) names.push_back(f.name);
    for (auto& [field, value] : c["fields"].items()) {
        const std::string fp = Member(c.At("fields"), field);
        // Parsed before the type is looked at: a malformed value ends the reading even in a field
        // that does not exist.
        auto v = FieldValue(value, fp);
        if (transform) {
            ctx.Report(fp, "Transform takes no fields: set the object's position, rotation and scale");
        } else if (type) {
            if (auto* f = type->FindField(field))
                CheckFits(v, f->shape, fp, ctx);
            else
                ctx.Report(fp, tc.type + " has no field \"" + field + "\"" + DidYouMean(field, names));
        }
        // Moved only now, as CheckFits above still needs the value.
        tc.fields.emplace_back(field, std::move(v));
    }
    return tc;
}

// Builds the nodes in the order of the description, which is also how "parent" and references
// count them. Parents and references can only be checked on the complete list, so that happens
// when the writer adds the template.
engine::TemplateDesc Template(const Obj& a, Context& ctx)
{
    if (!a.Has("objects") || !a["objects"].is_array() || a["objects"].empty())
        Bad(a.path(), "a template needs \"objects\"");
    engine::TemplateDesc d;
    for (auto& oj : a["objects"]) {
        // Each pass adds one node, so d.nodes.size() is the position of the object being read.
        Obj o(oj, content::kTemplateObject, Item(a.At("objects"), d.nodes.size()), ctx);
        engine::TemplateNode n;
        n.name = o.Str("name", "Entity");
        if (o.Has("parent")) {
            if (!o["parent"].is_number_integer()) Bad(o.At("parent"), "takes an object's position");
            n.parent = o["parent"].get<int>();
        } else {
            // Three objects without "parent" get -1, 0 and 0: the first is the root and the others
            // hang below it.
            n.parent = d.nodes.empty() ? -1 : 0;
        }
        n.tag = o.Str("tag", "");
        if (o.Has("layer")) n.layer = Int(o["layer"], o.At("layer"));
        n.active = o.Flag("active", true);
        if (o.Has("position")) n.position = V3(o["position"], o.At("position"));
        if (o.Has("rotation")) {
            auto q = V4(o["rotation"], o.At("rotation"));
            n.rotation = engine::Quaternion(q.x, q.y, q.z, q.w);
        }
        // Read after "rotation", so "euler" wins when an object gives both.
        if (o.Has("euler")) n.rotation = engine::Quaternion::Euler(V3(o["euler"], o.At("euler")));
        if (o.Has("scale")) n.scale = V3(o["scale"], o.At("scale"));
        if (o.Has("components"))
            for (auto& c : o.Array("components"))
                n.components.push_back(Component(c, Item(o.At("components"), n.components.size()), ctx));
        d.nodes.push_back(std::move(n));
    }
    return d;
}

std::vector<unsigned char> Source(const Obj& a, const Context& ctx)
{
    // The table is asked before Has, because Has throws a logic_error for a key that the object's
    // kind does not list. An inline text wins over a source file and may be empty; {"text": ""}
    // gives an empty asset.
    if (a.schema().Find("text") && a.Has("text")) return Bytes(a.Str("text"));
    std::string source = a.Str("source");
    if (source.empty())
        Bad(a.path(),
            a.schema().Find("text") ? "needs a \"source\" file or an inline \"text\"" : "needs a \"source\" file");
    // A relative source is looked up from the folder of the description, not from the working
    // directory.
    return ReadFile(ctx.base / source, a.At("source"));
}

// Returns the bytes unchanged when the flag is off, when there are none, or when the options
// supply no cipher function. Asking for encipherment without such a function is therefore not an
// error.
std::vector<unsigned char> MaybeEncipher(std::vector<unsigned char> bytes, bool encipher, const Context& ctx)
{
    if (!encipher || bytes.empty() || !ctx.options->encipher) return bytes;
    return ctx.options->encipher(bytes);
}

// One text asset per file below the folder, named prefix + relative path, its extension
// replaced when one is given.
void AddTextFolder(BundleWriter& writer, const Obj& a, Context& ctx)
{
    fs::path dir = ctx.base / a.Str("dir");
    if (!fs::is_directory(dir)) throw engine::IOException(a.At("dir") + ": '" + dir.string() + "' is not a folder");
    std::string prefix = a.Str("prefix");
    std::string ext = a.Str("extension");
    bool encipher = a.Flag("encipher");
    std::vector<fs::path> files;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(e.path());
    // Directory iteration has no defined order. Sorting keeps the asset order, and with it the
    // main asset and the bundle's bytes, the same from run to run.
    std::sort(files.begin(), files.end());
    for (auto& f : files) {
        fs::path rel = fs::relative(f, dir);
        // Files that differ only in extension end up with one name: a.json and a.csv both become
        // a.txt, and the writer refuses the second.
        if (!ext.empty()) rel.replace_extension(ext);
        // generic_string uses "/" on every platform. With the prefix "cfg/" and the extension
        // ".txt", the file sub/b.json is named cfg/sub/b.txt.
        writer.AddText(prefix + rel.generic_string(), MaybeEncipher(ReadFile(f, a.At("dir")), encipher, ctx));
    }
}

void AddText(BundleWriter& writer, const std::string& name, const Obj& a, Context& ctx)
{
    // The folder form takes its names from the files, so a "name" given beside "dir" has no
    // effect.
    if (a.Has("dir")) return AddTextFolder(writer, a, ctx);
    writer.AddText(name, MaybeEncipher(Source(a, ctx), a.Flag("encipher"), ctx));
}

void AddTemplate(BundleWriter& writer, const std::string& name, const Obj& a, Context& ctx)
{
    writer.AddTemplate(name, Template(a, ctx));
}

// Passes the vertex data on list by list; normals, texture coordinates and indices are optional,
// and an absent one is not set. The element paths use the size of the list being filled, which
// equals the position of the element being read.
void AddMesh(BundleWriter& writer, const std::string& name, const Obj& a, Context&)
{
    engine::Mesh mesh;
    std::vector<engine::Vector3> vertices;
    if (!a.Has("vertices")) Bad(a.path(), "a mesh needs \"vertices\"");
    for (auto& v : a.Array("vertices")) vertices.push_back(V3(v, Item(a.At("vertices"), vertices.size())));
    mesh.SetVertices(std::move(vertices));
    if (a.Has("normals")) {
        std::vector<engine::Vector3> normals;
        for (auto& v : a.Array("normals")) normals.push_back(V3(v, Item(a.At("normals"), normals.size())));
        mesh.SetNormals(std::move(normals));
    }
    if (a.Has("uv")) {
        std::vector<engine::Vector2> uv;
        for (auto& v : a.Array("uv")) uv.push_back(V2(v, Item(a.At("uv"), uv.size())));
        mesh.SetUVs(std::move(uv));
    }
    std::vector<std::uint32_t> indices;
    if (a.Has("indices"))
        for (auto& i : a.Array("indices")) {
            // Parsed non-negative integers are stored as unsigned, so this test refuses both -1
            // and 1.0.
            if (!i.is_number_unsigned()) Bad(Item(a.At("indices"), indices.size()), "indices are whole numbers from 0");
            indices.push_back(i.get<std::uint32_t>());
        }
    // Without "submeshes" the whole index list is handed over as plain triangles; with them each
    // entry picks its own range of it.
    if (!a.Has("submeshes")) {
        mesh.SetTriangles(std::move(indices));
        return writer.AddMesh(name, mesh);
    }
    std::vector<engine::SubMesh> subs;
    for (auto& sj : a.Array("submeshes")) {
        const std::string sp = Item(a.At("submeshes"), subs.size());
        if (!sj.is_object()) Bad(sp, "a submesh is {\"start\", \"count\", \"baseVertex\"}");
        engine::SubMesh d;
        // The type of the fallback decides the type that is read: 0u gives an unsigned value, 0 a
        // signed one, so baseVertex may be negative. {"start": 6, "count": 3} leaves baseVertex at
        // 0.
        auto whole = [&](const char* key, auto fallback) {
            if (!sj.contains(key)) return fallback;
            if (!sj[key].is_number_integer()) Bad(Member(sp, key), "takes an integer");
            return sj[key].template get<decltype(fallback)>();
        };
        d.indexStart = whole("start", 0u);
        d.indexCount = whole("count", 0u);
        d.baseVertex = whole("baseVertex", 0);
        subs.push_back(d);
    }
    mesh.SetIndices(std::move(indices), std::move(subs));
    writer.AddMesh(name, mesh);
}

void AddMaterial(BundleWriter& writer, const std::string& name, const Obj& a, Context&)
{
    engine::Material m(a.Str("shader", "Standard"));
    // An absent group gives an empty map, so its loop does nothing. The map is returned by value
    // and lives until the loop over it ends.
    auto properties = [&](const char* key) {
        if (!a.Has(key)) return json::object_t{};
        if (!a[key].is_object()) Bad(a.At(key), "takes an object of property values");
        return a[key].get<json::object_t>();
    };
    for (auto& [k, v] : properties("floats")) {
        if (!v.is_number()) Bad(Member(a.At("floats"), k), "takes a number");
        m.SetFloat(k, v.get<float>());
    }
    for (auto& [k, v] : properties("colors")) m.SetColor(k, Col(v, Member(a.At("colors"), k)));
    for (auto& [k, v] : properties("vectors")) m.SetVector(k, V4(v, Member(a.At("vectors"), k)));
    // Texture properties are written by the texture's asset name.
    for (auto& [k, v] : properties("textures")) {
        if (!v.is_string()) Bad(Member(a.At("textures"), k), "takes a texture asset's name");
        // Only the name of this one-pixel texture matters. Nothing here checks that an asset of
        // that name exists in the bundle.
        auto t = std::make_shared<engine::Texture2D>(1, 1);
        t->SetName(v.get<std::string>());
        m.SetTexture(k, engine::Ref<engine::Texture>(t));
    }
    writer.AddMaterial(name, m);
}

// Images are decoded here as the engine decodes them when the bundle loads: an image it
// would refuse is the description's fault, found before anything ships.
template <class Decode>
bool Decodes(const std::string& name, const std::vector<unsigned char>& payload, const Obj& a, Context& ctx,
             Decode decode)
{
    try {
        // The decoded image is thrown away; only the absence of an exception counts.
        decode(payload, name);
        return true;
    } catch (const engine::FormatException& e) {
        // Reported and not thrown, so the other images of the description are checked in the same
        // run. The false result tells the caller to leave the asset out.
        ctx.Report(a.At("source"), "'" + a.Str("source") + "' does not decode: " + e.what());
        return false;
    }
}

void AddTexture(BundleWriter& writer, const std::string& name, const Obj& a, Context& ctx)
{
    bool readable = a.Flag("readable");
    auto payload = engine::ImageAssets::EncodeTexture(Source(a, ctx), readable);
    // The payload is already encoded, so it goes to the plain Add; the writer's AddTexture would
    // encode it a second time.
    if (Decodes(name, payload, a, ctx, engine::ImageAssets::DecodeTexture))
        writer.Add(name, engine::AssetType::Texture, payload);
}

void AddSprite(BundleWriter& writer, const std::string& name, const Obj& a, Context& ctx)
{
    // Keys that are absent leave the engine's own default settings in place.
    engine::SpriteSettings s;
    if (a.Has("rect")) {
        auto r = V4(a["rect"], a.At("rect"));
        s.rect = engine::Rect(r.x, r.y, r.z, r.w);
    }
    if (a.Has("pivot")) s.pivot = V2(a["pivot"], a.At("pivot"));
    if (a.Has("pixelsPerUnit")) {
        if (!a["pixelsPerUnit"].is_number()) Bad(a.At("pixelsPerUnit"), "takes a number");
        s.pixelsPerUnit = a["pixelsPerUnit"].get<float>();
    }
    if (a.Has("border")) s.border = V4(a["border"], a.At("border"));
    auto payload = engine::ImageAssets::EncodeSprite(Source(a, ctx), s, a.Flag("readable"));
    if (Decodes(name, payload, a, ctx, engine::ImageAssets::DecodeSprite))
        writer.Add(name, engine::AssetType::Sprite, payload);
}

void AddAudio(BundleWriter& writer, const std::string& name, const Obj& a, Context& ctx)
{
    auto wav = Source(a, ctx);
    // Refuse what the engine could not play rather than ship it.
    try {
        // A trial decode whose clip is dropped. The original WAV bytes are what the bundle gets.
        engine::AudioClip::FromWav(wav, name);
    } catch (const engine::FormatException& e) {
        return ctx.Report(a.At("source"), "'" + a.Str("source") + "' does not decode: " + e.what());
    }
    writer.AddAudioClip(name, wav);
}

// How each asset kind of the key tables is added.
struct AssetAdder {
    // Must be spelled as in the key tables' list of kinds. A kind that has a table but no entry
    // here makes AddAsset throw a logic_error as soon as it is used.
    std::string_view kind;
    void (*add)(BundleWriter&, const std::string& name, const Obj& asset, Context&);
};
constexpr AssetAdder kAdders[] = {
    {"text", AddText},       {"template", AddTemplate}, {"mesh", AddMesh},   {"material", AddMaterial},
    {"texture", AddTexture}, {"sprite", AddSprite},     {"audio", AddAudio},
};

void AddAsset(BundleWriter& writer, const json& j, const std::string& path, Context& ctx)
{
    if (!j.is_object()) Bad(path, "an asset is a JSON object");
    std::string kind = "text";
    // Read straight from the JSON, because the kind decides which key table the Obj below is built
    // with. That is also why the object test above is made by hand.
    if (j.contains("kind")) {
        if (!j["kind"].is_string()) Bad(Member(path, "kind"), "takes a text");
        kind = j["kind"].get<std::string>();
    }
    const ContentObject* schema = content::FindAssetKind(kind);
    if (!schema) {
        std::vector<std::string_view> kinds;
        for (auto& k : content::kAssetKinds) kinds.push_back(k.name);
        Bad(Member(path, "kind"), "unknown asset kind \"" + kind + "\"" + DidYouMean(kind, kinds));
    }
    Obj a(j, *schema, path, ctx);
    std::string name = a.Str("name");
    // The kind is compared first, so that "dir" is looked up only in the table of text assets; a
    // table without that key would make Has throw.
    if (name.empty() && !(kind == "text" && a.Has("dir"))) Bad(a.path(), "an asset needs a \"name\"");
    auto adder = std::find_if(std::begin(kAdders), std::end(kAdders), [&](auto& k) { return k.kind == kind; });
    if (adder == std::end(kAdders)) throw std::logic_error("the asset kind \"" + kind + "\" has no adder");
    // The writer refuses a name used twice and a template whose references do not hold.
    try {
        // The writer's refusals become faults at this asset's path and end the reading. A file
        // that cannot be read raises IOException, which is not caught here and reaches Pack.
        adder->add(writer, name, a, ctx);
    } catch (const engine::ArgumentException& e) {
        Bad(a.path(), e.what());
    } catch (const engine::FormatException& e) {
        Bad(a.path(), e.what());
    }
}

BundleWriter BuildBundle(const Obj& b, Context& ctx)
{
    BundleWriter writer;
    if (!b.Has("assets")) Bad(b.path(), "needs \"assets\"");
    // The count is compared after the loop. If it was 2 and a bundle's single image fails to
    // decode, it is 3 by then, and the empty writer is not blamed a second time.
    const std::size_t problems = ctx.problems.size();
    std::size_t i = 0;
    for (auto& a : b.Array("assets")) AddAsset(writer, a, Item(b.At("assets"), i++), ctx);
    // Unless its assets were refused already.
    if (writer.size() == 0 && ctx.problems.size() == problems) Bad(b.At("assets"), "holds no asset");
    return writer;
}

// An absent type counts as Asset, which is 1. A number is passed on as given, also when none of
// the four names stands for it.
std::int32_t CompositeType(const Obj& b)
{
    if (!b.Has("type")) return 1;
    auto& t = b["type"];
    if (t.is_number_integer()) return t.get<std::int32_t>();
    if (!t.is_string()) Bad(b.At("type"), "is Asset, Root, RootAsset, Standalone or a number");
    std::string s = t.get<std::string>();
    if (s == "Asset") return 1;
    if (s == "Root") return 2;
    if (s == "RootAsset") return 3;
    if (s == "Standalone") return 4;
    Bad(b.At("type"), "unknown type \"" + s + "\" (Asset, Root, RootAsset, Standalone or a number)");
}

std::vector<std::string> Names(const Obj& b, std::string_view key)
{
    std::vector<std::string> out;
    if (!b.Has(key)) return out;
    for (auto& d : b.Array(key)) {
        if (!d.is_string()) Bad(Item(b.At(key), out.size()), "takes a name");
        out.push_back(d.get<std::string>());
    }
    return out;
}

// What the packing makes, kept until the whole description has been read: a description
// with a fault writes nothing.
struct Output {
    // Refers to the result in Pack, which must outlive this object. Emit lists each path there, so
    // result.files and files keep the same order.
    PackResult& result;
    bool package;
    std::vector<std::pair<std::string, std::vector<unsigned char>>> files;
    // Keeps the bytes in memory and touches no disk. The path is relative to the output folder and
    // uses "/".
    void Emit(const std::string& rel, std::vector<unsigned char> bytes)
    {
        result.files.push_back(rel);
        files.emplace_back(rel, std::move(bytes));
    }
};

json ReadDescription(const std::string& path)
{
    // Declared outside the try block because the handler needs the same text again to describe
    // where the JSON is broken.
    auto text = ReadFile(path, "the description");
    try {
        const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
        return engine::ParseJson(view, true);
    } catch (const json::parse_error& e) {
        throw engine::ArgumentException(
            path + ": not JSON: " +
            engine::JsonFaultText(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), e));
    } catch (const engine::FormatException& e) {
        throw engine::ArgumentException(path + ": not JSON: " + e.what());
    }
}

// The bundle system's bundles and their dependency file.
void PackBundles(const Obj& doc, Context& ctx, Output& out)
{
    const PackOptions& options = *ctx.options;
    std::vector<std::string> seen;
    for (auto& bj : doc.Array("bundles")) {
        // One file name is added to seen per bundle, so its size is the position of the bundle
        // being read.
        Obj b(bj, content::kBundle, Item(doc.At("bundles"), seen.size()), ctx);
        std::string debugName = b.Str("debugName");
        if (debugName.empty()) Bad(b.At("debugName"), "every bundle needs its debugName (the asset path)");
        std::string file = b.Str("file");
        if (file.empty()) {
            // Named as the manager's hash lookup expects: SHA-1 of the lower-cased path.
            if (!options.sha1) Bad(b.path(), "needs a \"file\" name (no hash function to name it)");
            file = options.sha1(Bytes(engine::ToLowerInvariant(debugName))) + ".ab";
        }
        CheckOutputPath(b.At("file"), file);
        if (std::find(seen.begin(), seen.end(), file) != seen.end())
            Bad(b.At("file"), "the file '" + file + "' is used twice");
        seen.push_back(file);
        // The plain bytes are kept apart because the hash below is taken from them. Enciphering a
        // bundle thus does not change its recorded hash.
        auto plain = BuildBundle(b, ctx).Write();
        DepRecord r;
        r.debugName = debugName;
        r.fullName = file;
        // Defaults to the file name without folder and last extension: "ui/main.ab" gives "main",
        // while fullName keeps the whole path.
        r.shortName = b.Str("shortName", fs::path(file).stem().string());
        r.hash = options.sha1 ? options.sha1(plain) : std::string();
        r.compositeType = CompositeType(b);
        r.dependencies = Names(b, "dependencies");
        // Bundles are enciphered unless marked "plain", the reverse of the "encipher" flag of text
        // assets and files, which is off by default.
        bool encipher = !b.Flag("plain");
        out.Emit("AssetBundles/" + file, encipher && options.encipher ? options.encipher(plain) : plain);
        out.result.records.push_back(std::move(r));
    }
    // Checked after all bundles are read, since a bundle may depend on one that comes later.
    // Dependencies are compared with the output file names, so a debugName or shortName does not
    // match. Records and described bundles share their positions, which is why i serves for the
    // path too.
    for (std::size_t i = 0; i < out.result.records.size(); ++i) {
        auto& deps = out.result.records[i].dependencies;
        for (std::size_t k = 0; k < deps.size(); ++k)
            if (std::find(seen.begin(), seen.end(), deps[k]) == seen.end())
                Bad(Item(Member(Item(doc.At("bundles"), i), "dependencies"), k),
                    "'" + deps[k] + "' is not a bundle of this description");
    }
    // Comes last as it needs every record, and it is written without enciphering. Pack must have
    // set the form before.
    out.Emit("AssetBundles/dep.all", DepFileWriter::Write(out.result.records, out.result.form));
}

std::string Kestra(std::string name)
{
    name = engine::ToLowerInvariant(name);
    // The length test comes first, as size() - 7 would wrap around for a shorter name. "UI" and
    // "ui.KESTRA" both become "ui.kestra".
    if (name.size() < 7 || name.compare(name.size() - 7, 7, ".kestra") != 0) name += ".kestra";
    return name;
}

// The resource manager's plain bundles and their manifest.
void PackPlainBundles(const Obj& doc, Context& ctx, Output& out)
{
    std::vector<engine::AssetBundleManifest::Entry> entries;
    for (auto& bj : doc.Array("plainBundles")) {
        Obj b(bj, content::kPlainBundle, Item(doc.At("plainBundles"), entries.size()), ctx);
        if (b.Str("name").empty()) Bad(b.At("name"), "every plain bundle needs a name");
        engine::AssetBundleManifest::Entry e;
        e.name = Kestra(b.Str("name"));
        CheckOutputPath(b.At("name"), e.name);
        e.hasVariant = b.Flag("variant");
        // Dependencies go through the same renaming as the bundle names, so they match however the
        // author wrote their case or suffix.
        for (auto& d : Names(b, "dependencies")) e.direct.push_back(Kestra(d));
        out.Emit(e.name, BuildBundle(b, ctx).Write());
        entries.push_back(std::move(e));
    }
    std::shared_ptr<engine::AssetBundleManifest> manifest;
    try {
        // Needs the complete list of entries. A refusal is reported for the whole array, as it
        // need not belong to one entry.
        manifest = engine::AssetBundleManifest::Build(std::move(entries));
    } catch (const engine::Exception& e) {
        Bad(doc.At("plainBundles"), e.what());
    }
    BundleWriter mw;
    mw.AddManifest("AssetBundleManifest", *manifest);
    out.Emit("StreamingAssets", mw.Write());
}

// Other streaming assets, copied as they are.
void PackFiles(const Obj& doc, Context& ctx, Output& out)
{
    std::size_t i = 0;
    for (auto& fj : doc.Array("files")) {
        Obj f(fj, content::kFile, Item(doc.At("files"), i++), ctx);
        std::string path = f.Str("path");
        CheckOutputPath(f.At("path"), path);
        out.Emit(path, MaybeEncipher(Source(f, ctx), f.Flag("encipher"), ctx));
    }
}

// The package's own resources (not streaming assets).
void PackResources(const Obj& doc, Context& ctx, PackageWriter& package)
{
    // Resources go straight to the package writer and not through Output, so they appear neither
    // in the output folder nor in result.files.
    std::size_t i = 0;
    for (auto& rj : doc.Array("resources")) {
        Obj r(rj, content::kResource, Item(doc.At("resources"), i++), ctx);
        std::string path = r.Str("path");
        CheckOutputPath(r.At("path"), path);
        package.AddResource(path, Source(r, ctx));
    }
}

// Expects at least one problem. A single one stays on the line of the file name; two or more give
// a count and then one indented line each.
std::string Summary(const std::string& description, const std::vector<std::string>& problems)
{
    if (problems.size() == 1) return description + ": " + problems.front();
    std::string text = description + ": " + std::to_string(problems.size()) + " problems";
    for (auto& p : problems) text += "\n  " + p;
    return text;
}

}  // namespace

// Reads everything first, then writes: the sections fill Output and the package writer in memory,
// and the disk is touched only when no problem is left. A faulty description raises
// ArgumentException, an unreadable file IOException, each naming all the problems found up to
// then.
PackResult ContentPacker::Pack(const std::string& descriptionPath, const PackOptions& options)
{
    if (options.outDir.empty()) throw engine::ArgumentException("no output folder");
    const json doc = ReadDescription(descriptionPath);
    // The parent folder is empty for a bare file name, and sources are then found from the working
    // directory.
    Context ctx{fs::path(descriptionPath).parent_path(), &options, &engine::TypeRegistry::Instance(), {}};
    PackResult result;
    Output out{result, !options.packagePath.empty(), {}};
    PackageWriter package;
    try {
        Obj top(doc, content::kDescription, "", ctx);
        std::string form = top.Str("depForm", "text");
        if (form != "text" && form != "binary") Bad(top.At("depForm"), "is \"text\" or \"binary\"");
        // Set before PackBundles, which writes the dependency file in this form. "depForm" is
        // checked even when the options override it.
        result.form = options.forceForm ? options.form : (form == "text" ? DepForm::Text : DepForm::Binary);
        if (top.Has("bundles")) PackBundles(top, ctx, out);
        if (top.Has("plainBundles")) PackPlainBundles(top, ctx, out);
        if (top.Has("files")) PackFiles(top, ctx, out);
        // Without a package path the resources are not read at all, so faults in them go unnoticed
        // in such a run.
        if (out.package && top.Has("resources")) PackResources(top, ctx, package);
    } catch (const DescriptionError& e) {
        // The fault that stopped the reading joins those collected before it, and the test below
        // throws them together.
        ctx.Report(e.path, e.why);
    } catch (const engine::IOException& e) {
        ctx.problems.push_back(e.what());
        // Thrown on as an IOException so the caller can tell an unreadable file from a faulty
        // description; problems found earlier are listed with it.
        throw engine::IOException(Summary(descriptionPath, ctx.problems));
    }
    if (!ctx.problems.empty()) throw engine::ArgumentException(Summary(descriptionPath, ctx.problems));

    fs::create_directories(options.outDir);
    for (auto& [rel, bytes] : out.files) {
        fs::path target = fs::path(options.outDir) / rel;
        // The relative path may hold folders of its own, such as AssetBundles/, which must exist
        // before the file is written.
        fs::create_directories(target.parent_path());
        engine::WriteFileAtomically(target.string(), bytes);
        // The package gets the same bytes under the same relative path as the output folder.
        if (out.package) package.AddAsset(rel, bytes);
    }
    if (out.package) {
        package.Write(options.packagePath);
        result.packageEntries = package.size();
    }
    return result;
}

}  // namespace pipeline
