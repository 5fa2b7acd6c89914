#pragma once
// Writes the installed package: a zip file whose "assets/" entries are the streaming
// assets the game reads through "jar:file://<package>!/assets/<path>", and whose
// "Resources/" entries are the engine's built-in resources.
#include <map>
#include <span>
#include <string>
#include <vector>

namespace pipeline {

class PackageWriter {
public:
    // Entry paths are relative, "/"-separated, without "." or ".." parts; anything else
    // throws engine::ArgumentException. A later entry of the same path replaces the earlier.
    void Add(const std::string& entryPath, std::span<const unsigned char> bytes);
    void AddAsset(const std::string& path, std::span<const unsigned char> bytes) { Add("assets/" + path, bytes); }
    void AddResource(const std::string& path, std::span<const unsigned char> bytes) { Add("Resources/" + path, bytes); }
    std::size_t size() const { return entries_.size(); }
    // Writes the zip; the file appears whole or not at all. Throws engine::IOException.
    void Write(const std::string& zipPath) const;

private:
    std::map<std::string, std::vector<unsigned char>> entries_;
};

}  // namespace pipeline
