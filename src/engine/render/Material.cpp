/*
 * Looks up a material's properties by name and kind, and turns a material into bytes and back. All
 * values share one map, so setting a name again replaces its value even when the kind differs.
 * Encode writes the shader name, the property count, then kind, name and value for each; Decode
 * reads in exactly that order, so the two must change together. Buffers live in a map of their own
 * and are not part of the payload.
 */
#include "engine/render/Material.h"

#include "engine/core/Log.h"
#include "engine/io/BinaryIO.h"
#include "engine/render/Texture.h"

namespace engine {

namespace {
// These numbers are written into the payload, so changing one makes bytes encoded earlier decode
// wrongly.
enum Kind : std::uint8_t { kFloat = 1, kColor = 2, kVector = 3, kTexture = 4 };
}

Material::Material(std::string shaderName) : shader_(std::move(shaderName)) {}

float Material::GetFloat(const std::string& name) const
{
    auto it = values_.find(name);
    if (it == values_.end()) return 0;
    auto* f = std::get_if<float>(&it->second);
    return f ? *f : 0.0f;
}

Color Material::GetColor(const std::string& name) const
{
    auto it = values_.find(name);
    if (it == values_.end()) return Color(0, 0, 0, 0);
    auto* c = std::get_if<Color>(&it->second);
    return c ? *c : Color(0, 0, 0, 0);
}

Vector4 Material::GetVector(const std::string& name) const
{
    auto it = values_.find(name);
    if (it == values_.end()) return {};
    if (auto* v = std::get_if<Vector4>(&it->second)) return *v;
    // A colour can be read as a vector, with r, g, b, a in that order. The reverse doesn't hold:
    // GetColor gives transparent black for a Vector4.
    if (auto* c = std::get_if<Color>(&it->second)) return {c->r, c->g, c->b, c->a};
    return {};
}

Ref<Texture> Material::GetTexture(const std::string& name) const
{
    auto it = values_.find(name);
    if (it == values_.end()) return nullptr;
    auto* t = std::get_if<Ref<Texture>>(&it->second);
    return t ? *t : nullptr;
}

Ref<Object> Material::GetBuffer(const std::string& name) const
{
    auto it = buffers_.find(name);
    return it == buffers_.end() ? nullptr : it->second;
}

std::vector<unsigned char> Material::Encode() const
{
    ByteWriter w;
    w.String(shader_);
    w.U32(static_cast<std::uint32_t>(values_.size()));
    // The map iterates in name order, so the order in which properties were set doesn't affect the
    // bytes.
    for (auto& [name, value] : values_) {
        if (auto* f = std::get_if<float>(&value)) {
            w.U8(kFloat);
            w.String(name);
            w.F32(*f);
        } else if (auto* c = std::get_if<Color>(&value)) {
            w.U8(kColor);
            w.String(name);
            w.Col(*c);
        } else if (auto* v = std::get_if<Vector4>(&value)) {
            w.U8(kVector);
            w.String(name);
            w.Vec4(*v);
        } else {
            auto& t = std::get<Ref<Texture>>(value);
            w.U8(kTexture);
            w.String(name);
            // A null texture is stored as an empty name, which Decode turns back into a property
            // set to null.
            w.String(t ? t->name() : std::string());
        }
    }
    return w.Take();
}

std::shared_ptr<Material> Material::Decode(std::span<const unsigned char> payload, const std::string& name,
                                           const std::function<Ref<Texture>(const std::string&)>& findTexture)
{
    ByteReader r(payload, "Material '" + name + "'");
    auto m = std::make_shared<Material>(r.String());
    m->SetName(name);
    // Every property takes at least its kind, a name length and four bytes of value.
    std::uint32_t n = r.Count(9, "properties");
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint8_t kind = r.U8();
        std::string prop = r.String();
        switch (kind) {
            case kFloat:
                m->SetFloat(prop, r.F32());
                break;
            case kColor:
                m->SetColor(prop, r.Col());
                break;
            case kVector:
                m->SetVector(prop, r.Vec4());
                break;
            case kTexture: {
                std::string asset = r.String();
                if (asset.empty()) {
                    // The property exists afterwards, so HasProperty is true, unlike for a named
                    // texture that isn't found.
                    m->SetTexture(prop, nullptr);
                    break;
                }
                // An empty findTexture is allowed; each named texture then counts as not found.
                Ref<Texture> t = findTexture ? findTexture(asset) : nullptr;
                if (!t)
                    Log::Warning("Material '" + name + "': the texture '" + asset + "' of " + prop + " is not loaded");
                else
                    m->SetTexture(prop, t);
                break;
            }
            default:
                // The size of an unknown kind's value can't be told, so there is no way to step
                // over it to the next property.
                r.Fail("property '" + prop + "' has the unknown kind " + std::to_string(kind));
        }
    }
    // Leftover bytes mean that the count and the contents disagree, so the payload is refused as a
    // whole.
    if (!r.AtEnd()) r.Fail("unexpected bytes after the properties");
    return m;
}

}  // namespace engine
