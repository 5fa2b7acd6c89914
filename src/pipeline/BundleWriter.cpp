/*
 * Collects named assets in memory and lays them out as one bundle: a header, a table with one row
 * per asset, then the payloads in the same order. The typed Add methods encode their object and
 * hand the bytes to Add, which checks the name and keeps its own copy. Write computes the size of
 * the table first, because each row stores the absolute offset of a payload that comes after the
 * whole table. Write changes nothing, so it can be repeated or followed by more Add calls.
 */
#include "pipeline/BundleWriter.h"

#include "engine/io/AtomicFile.h"
#include "engine/core/Errors.h"

namespace pipeline {

namespace {
// Low byte first whatever the machine's byte order: 0x1234 is written as 34 12. Put32 and Put64
// follow the same order.
void Put16(std::vector<unsigned char>& out, std::uint16_t v)
{
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
void Put32(std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void Put64(std::vector<unsigned char>& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// Changes only A to Z, independent of the locale, so the bytes of non-ASCII UTF-8 letters stay as
// they are.
std::string Lower(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}
}  // namespace

void BundleWriter::Add(std::string name, engine::AssetType type, std::span<const unsigned char> payload)
{
    if (name.empty()) throw engine::ArgumentException("An asset needs a name");
    // The table row stores the name's length in 16 bits, so a longer name would be cut to a wrong
    // length there.
    if (name.size() > 0xFFFF) throw engine::ArgumentException("The asset name is longer than 65535 bytes");
    for (auto& a : assets_)
        if (Lower(a.name) == Lower(name)) throw engine::ArgumentException("The asset '" + name + "' was already added");
    assets_.push_back({std::move(name), type, std::vector<unsigned char>(payload.begin(), payload.end())});
}

void BundleWriter::AddText(std::string name, std::string_view text)
{
    AddText(std::move(name),
            std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

void BundleWriter::AddText(std::string name, std::span<const unsigned char> bytes)
{
    Add(std::move(name), engine::AssetType::Text, bytes);
}

void BundleWriter::AddTemplate(std::string name, const engine::TemplateDesc& desc)
{
    // A template that does not hold together is reported as a bad argument, like a bad name, so
    // callers handle one exception type for both.
    try {
        desc.Validate(name);
    } catch (const engine::FormatException& e) {
        throw engine::ArgumentException(e.what());
    }
    Add(std::move(name), engine::AssetType::Template, desc.Encode());
}

void BundleWriter::AddMesh(std::string name, const engine::Mesh& mesh)
{
    Add(std::move(name), engine::AssetType::Mesh, mesh.Encode());
}

void BundleWriter::AddMaterial(std::string name, const engine::Material& material)
{
    Add(std::move(name), engine::AssetType::Material, material.Encode());
}

void BundleWriter::AddTexture(std::string name, std::span<const unsigned char> png, bool readable)
{
    Add(std::move(name), engine::AssetType::Texture, engine::ImageAssets::EncodeTexture(png, readable));
}

void BundleWriter::AddSprite(std::string name, std::span<const unsigned char> png,
                             const engine::SpriteSettings& settings, bool readable)
{
    Add(std::move(name), engine::AssetType::Sprite, engine::ImageAssets::EncodeSprite(png, settings, readable));
}

void BundleWriter::AddAudioClip(std::string name, std::span<const unsigned char> wav)
{
    Add(std::move(name), engine::AssetType::AudioClip, wav);
}

void BundleWriter::AddAudioClip(std::string name, const engine::AudioClip& clip)
{
    Add(std::move(name), engine::AssetType::AudioClip, clip.EncodeWav());
}

void BundleWriter::AddManifest(std::string name, const engine::AssetBundleManifest& manifest)
{
    Add(std::move(name), engine::AssetType::Manifest, manifest.Encode());
}

std::vector<unsigned char> BundleWriter::Write() const
{
    using engine::AssetBundle;
    std::size_t tableEnd = AssetBundle::kHeaderSize;
    // Must count exactly what the row loop below writes: 1 + 1 + 2 + 8 + 8 = 20 fixed bytes, then
    // the name. A difference would shift every payload offset.
    for (auto& a : assets_) tableEnd += AssetBundle::kRowSize + a.name.size();

    std::size_t total = tableEnd;
    for (auto& a : assets_) total += a.payload.size();
    std::vector<unsigned char> out;
    out.reserve(total);
    for (char c : AssetBundle::kMagic) out.push_back(static_cast<unsigned char>(c));
    Put16(out, AssetBundle::kVersion);
    Put16(out, 0);
    Put32(out, static_cast<std::uint32_t>(assets_.size()));
    // With payloads of 10 and 4 bytes the rows get the offsets tableEnd and tableEnd + 10. The
    // payload loop must keep the order of the row loop for these to hold.
    std::uint64_t offset = tableEnd;
    for (auto& a : assets_) {
        out.push_back(static_cast<unsigned char>(a.type));
        out.push_back(0);
        Put16(out, static_cast<std::uint16_t>(a.name.size()));
        Put64(out, offset);
        Put64(out, a.payload.size());
        out.insert(out.end(), a.name.begin(), a.name.end());
        offset += a.payload.size();
    }
    for (auto& a : assets_) out.insert(out.end(), a.payload.begin(), a.payload.end());
    return out;
}

void BundleWriter::WriteFile(const std::string& path) const
{
    auto bytes = Write();
    engine::WriteFileAtomically(path, std::span<const unsigned char>(bytes));
}

}  // namespace pipeline
