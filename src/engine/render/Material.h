#pragma once
// A material: the name of the shader that draws with it and its named properties
// (numbers, colours, vectors, textures, and the buffers that instanced draws bind).
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/math/Color.h"
#include "engine/core/Object.h"
#include "engine/math/Vector.h"

namespace engine {

class Texture;

class Material : public Object {
public:
    using Value = std::variant<float, Color, Vector4, Ref<Texture>>;

    explicit Material(std::string shaderName = "Standard");

    const std::string& shader() const { return shader_; }
    void SetShader(std::string name) { shader_ = std::move(name); }

    bool HasProperty(const std::string& name) const { return values_.count(name) != 0 || buffers_.count(name) != 0; }
    void SetFloat(const std::string& name, float v) { values_[name] = v; }
    // 0 (or black, zero, null) for a property that is not set or has another kind.
    float GetFloat(const std::string& name) const;
    void SetColor(const std::string& name, Color c) { values_[name] = c; }
    Color GetColor(const std::string& name) const;
    void SetVector(const std::string& name, Vector4 v) { values_[name] = v; }
    Vector4 GetVector(const std::string& name) const;
    void SetTexture(const std::string& name, const Ref<Texture>& t) { values_[name] = t; }
    Ref<Texture> GetTexture(const std::string& name) const;
    // The material's main colour and texture, "_Color" and "_MainTex".
    Color color() const { return GetColor("_Color"); }
    Ref<Texture> mainTexture() const { return GetTexture("_MainTex"); }

    // Structured buffers bound for a draw (any engine object that holds GPU data).
    void SetBuffer(const std::string& name, const Ref<Object>& buffer) { buffers_[name] = buffer; }
    Ref<Object> GetBuffer(const std::string& name) const;

    const std::map<std::string, Value>& properties() const { return values_; }

    // The payload of a material asset. Texture properties are stored by the name of the
    // texture asset; Decode resolves them through `findTexture` (null leaves the
    // property unset, with a warning). Decode throws FormatException for bad bytes.
    std::vector<unsigned char> Encode() const;
    static std::shared_ptr<Material> Decode(std::span<const unsigned char> payload, const std::string& name,
                                            const std::function<Ref<Texture>(const std::string&)>& findTexture);

    std::string TypeName() const override { return "Material"; }

private:
    std::string shader_;
    std::map<std::string, Value> values_;
    std::map<std::string, Ref<Object>> buffers_;
};

}  // namespace engine
