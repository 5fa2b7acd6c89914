#pragma once
// `truckcore pack`: builds the game's bundle content from a folder described by a JSON
// file (docs/content.md gives the format, from the key tables of ContentSchema.h): the
// bundle system's bundles (enciphered) with their dependency file "dep.all", the resource
// manager's plain ".kestra" bundles with the manifest bundle "StreamingAssets", other
// streaming-asset files, and optionally the installed package (a zip with "assets/" and
// the built-in "Resources/").
//
// The pipeline does not encipher or hash by itself: the caller supplies both, so the
// bytes come out exactly as the game's own cipher and hash make them. Templates are checked
// against the engine's type registry, which the caller fills with the game's types first
// (the registration list sits above the pipeline).
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "pipeline/DepFileWriter.h"

namespace pipeline {

struct PackOptions {
    std::string outDir;       // the streaming-assets tree is written here
    std::string packagePath;  // when set, the package zip is written too
    // The dep.all form; the description's "depForm" when not forced.
    bool forceForm = false;
    DepForm form = DepForm::Text;
    // Bundle bytes -> enciphered bytes (the identity when empty).
    std::function<std::vector<unsigned char>(std::span<const unsigned char>)> encipher;
    // Bytes -> 40 lower-case hexadecimal digits (SHA-1), for the records' hashes and for
    // bundles named after their asset path.
    std::function<std::string(std::span<const unsigned char>)> sha1;
};

struct PackResult {
    std::vector<std::string> files;  // written under outDir, relative, in writing order
    std::vector<DepRecord> records;  // what dep.all describes
    DepForm form = DepForm::Text;
    std::size_t packageEntries = 0;
};

class ContentPacker {
public:
    // Reads the description (paths in it are relative to its folder) and, when all of it
    // holds, writes everything. Throws engine::ArgumentException naming every fault found
    // at its JSON path (unknown keys, component types and fields the registry does not
    // know, values that do not fit their field, images and sounds that do not decode), or
    // the first fault that stops the reading; engine::IOException when a source cannot be
    // read or an output written. A description with a fault writes nothing.
    static PackResult Pack(const std::string& descriptionPath, const PackOptions& options);
};

}  // namespace pipeline
