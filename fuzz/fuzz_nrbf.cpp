// Arbitrary bytes through the binary-formatter reader, and whatever it accepts through
// the scene-file mappings, the JSON printer and the writer: the reader must refuse
// cleanly or give a graph that every consumer handles, and that the writer turns into a
// stream the reader accepts again. The direct reading of scene object files must agree
// with the general reader and the mapping on every input.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <streambuf>

#include "content/SceneDataReader.h"
#include "engine/nrbf/JsonDump.h"
#include "engine/nrbf/Reader.h"
#include "pipeline/NrbfWriter.h"

namespace {

// Discards what is printed; the printer's work is what is being exercised.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The same records, floats compared by their bits (a NaN equals nothing).
bool Same(const Vector3Serializable& a, const Vector3Serializable& b)
{
    return std::bit_cast<std::uint32_t>(a.x) == std::bit_cast<std::uint32_t>(b.x) &&
           std::bit_cast<std::uint32_t>(a.y) == std::bit_cast<std::uint32_t>(b.y) &&
           std::bit_cast<std::uint32_t>(a.z) == std::bit_cast<std::uint32_t>(b.z);
}

bool Same(const QuadTreeData& a, const QuadTreeData& b)
{
    if (!Same(a.center, b.center) || !Same(a.size, b.size) || a.loadObjects.size() != b.loadObjects.size())
        return false;
    for (std::size_t i = 0; i < a.loadObjects.size(); ++i) {
        const SceneObjectSerializable &x = a.loadObjects[i], &y = b.loadObjects[i];
        if (!Same(x.center, y.center) || !Same(x.size, y.size) || !Same(x.m_Position, y.m_Position) ||
            !Same(x.m_Rotation, y.m_Rotation) || !Same(x.m_Size, y.m_Size) || x.m_ResPath != y.m_ResPath ||
            x.m_sharedMaterialPath != y.m_sharedMaterialPath || x.m_tag != y.m_tag || x.m_name != y.m_name ||
            x.m_value != y.m_value)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace engine::nrbf;
    const std::span<const std::uint8_t> bytes(data, size);
    // Scene object files read straight from the stream must give what the graph mapping
    // gives, and nothing where the general reader or the mapping refuses the stream.
    const std::optional<QuadTreeData> direct = ReadQuadTreeDataDirect(bytes);
    Graph g;
    try {
        g = ReadGraph(bytes);
    } catch (const SerializationException&) {
        if (direct) __builtin_trap();
        return 0;
    }
    try {
        QuadTreeData mapped = MapQuadTreeData(g);
        if (direct && !Same(*direct, mapped)) __builtin_trap();
    } catch (const SerializationException&) {
        if (direct) __builtin_trap();
    }
    try {
        MapInstantiateData(g);
    } catch (const SerializationException&) {
    }
    // Folded runs of nulls print one by one; keep the printing to graphs of sane size.
    std::uint64_t elements = 0;
    for (std::uint32_t i = 0; i < g.objectCount(); ++i)
        if (g.object(i).kind == ObjectKind::Array) elements += g.arrayOf(g.object(i)).length;
    if (elements < (1u << 20)) {
        NullBuffer buffer;
        std::ostream out(&buffer);
        WriteJson(g, out);
    }
    std::vector<std::uint8_t> again = pipeline::WriteNrbf(g);
    ReadGraph(again);  // throws, and so fails the run, if the writer made a stream we refuse
    return 0;
}
