#pragma once
// `truckcore pack TREE --hot DIR`: a hot-update folder for the resource server, from a
// content tree (files laid out as they go under the data directory): the files, and the
// resource list "files.txt" with one "path|md5|version" line per file.
//
// The list builds on a base list (the installed package's, or the previous update's):
// its lines are kept; a file whose md5 it already lists keeps its version, so clients that
// have the file skip it; a changed file gets the next version (the last of the four numbers
// plus one), which the client counts as newer; a new file gets `newVersion`. A client
// downloads a listed file that it lacks, or one with a newer version and another md5.
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace pipeline {

struct HotUpdateOptions {
    std::string treeDir;  // the content tree
    std::string outDir;   // the hot-update folder (may be the tree itself)
    // The list the update builds on; empty: outDir/files.txt when there is one.
    std::string basePath;
    std::string newVersion = "1.0.0.1";
    // Bytes -> the md5 text the game compares (32 lower-case hexadecimal digits).
    std::function<std::string(std::span<const unsigned char>)> md5;
};

struct HotUpdateResult {
    std::vector<std::string> changed;  // new or changed files, by path
    std::size_t unchanged = 0;
    std::string list;  // the text of the written "files.txt"
};

class HotUpdateWriter {
public:
    // Throws engine::ArgumentException for a tree path that the list cannot hold (a '|', a
    // line break, white space at either end), a version that is not four numbers, a base
    // line whose version is not, or a hot-update folder inside the tree;
    // engine::IOException when a file cannot be read or written.
    static HotUpdateResult Write(const HotUpdateOptions& options);
};

}  // namespace pipeline
