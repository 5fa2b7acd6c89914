// Arbitrary bytes through the binary-formatter reader, and whatever it accepts through
// the scene-file mappings, the JSON printer and the writer: the reader must refuse
// cleanly or give a graph that every consumer handles, and that the writer turns into a
// stream the reader accepts again.
#include <cstddef>
#include <cstdint>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace engine::nrbf;
    Graph g;
    try {
        g = ReadGraph(std::span<const std::uint8_t>(data, size));
    } catch (const SerializationException&) {
        return 0;
    }
    try {
        MapQuadTreeData(g);
    } catch (const SerializationException&) {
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
