// truckcore nrbf: looks into binary-formatter streams and builds the scene data files.
//   nrbf dump FILE                      prints the stream's object graph as JSON
//   nrbf pack objects|road IN.json OUT  writes "object.bin"/"taskBuild.bin" (objects) or
//                                       "road.bin" (road) from a scene description
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Command.h"
#include "content/SceneDataReader.h"
#include "engine/core/Errors.h"
#include "engine/io/AtomicFile.h"
#include "engine/io/Json.h"
#include "engine/nrbf/JsonDump.h"
#include "engine/nrbf/Reader.h"
#include "pipeline/SceneDataWriter.h"

namespace truckcore {
namespace {

// Shared by both subcommands: dump fills file, pack fills kind, in and out.
struct NrbfOptions {
    std::string file;
    std::string kind;
    std::string in;
    std::string out;
};

int Dump(const NrbfOptions& o)
{
    engine::nrbf::Graph graph = engine::nrbf::ReadGraph(engine::ReadWholeFile(o.file));
    engine::nrbf::WriteJson(graph, std::cout);
    std::cout.flush();
    // Looked at after the flush, so that output that could not be written, as on a full disk,
    // gives exit code 1.
    return std::cout ? 0 : 1;
}

int Pack(const NrbfOptions& o)
{
    const std::string text = engine::ReadWholeTextFile(o.in);
    const nlohmann::json description = engine::ParseJsonText(text, o.in);
    // The option's IsMember check lets through just "objects" and "road", so what is not objects
    // is road here and below.
    bool objects = o.kind == "objects";
    std::vector<std::uint8_t> bytes =
        objects ? pipeline::WriteSceneObjectFile(description) : pipeline::WriteInstancedSceneryFile(description);
    // What the game will make of the file, before it replaces anything.
    std::size_t count = objects ? ReadQuadTreeData(bytes).loadObjects.size() : ReadInstantiateData(bytes).size();
    // Comes after the read-back: if the reader throws on the new bytes, the file already at this
    // path stays as it was.
    engine::WriteFileAtomically(o.out, std::span<const unsigned char>(bytes.data(), bytes.size()));
    // The count is the one read back from the bytes, not the one in the description; a count of 1
    // gives "1 object, " and 2 gives "2 objects, ".
    std::cerr << "truckcore nrbf: wrote " << o.out << " (" << count << (objects ? " object" : " instanced model")
              << (count == 1 ? ", " : "s, ") << bytes.size() << " bytes)\n";
    return 0;
}

const CommandRegistration nrbfRegistration{
    "nrbf", [](CLI::App& app) -> std::function<int()> {
        // The parser writes into these fields after this function has returned, so they live on
        // the heap and the returned function holds them too.
        auto o = std::make_shared<NrbfOptions>();
        auto* cmd = app.add_subcommand("nrbf", "Inspect binary-formatter streams and build the scene data files");
        cmd->require_subcommand(1);
        auto* dump = cmd->add_subcommand("dump", "Print a stream's object graph as JSON");
        dump->add_option("file", o->file, "The stream to read")->required();
        auto* pack = cmd->add_subcommand("pack", "Write a scene data file from a JSON scene description");
        pack->add_option("kind", o->kind, "objects (object.bin, taskBuild.bin) or road (road.bin)")
            ->required()
            ->check(CLI::IsMember({"objects", "road"}));
        pack->add_option("in", o->in, "The scene description (JSON)")->required();
        pack->add_option("out", o->out, "The file to write (replaced atomically)")->required();
        // require_subcommand(1) has made sure that one of the two was given, so when dump was not
        // parsed it was pack.
        return [o, dump] { return dump->parsed() ? Dump(*o) : Pack(*o); };
    }};

}  // namespace
}  // namespace truckcore
