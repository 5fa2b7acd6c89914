/*
 * Collects package entries in memory and writes them out as one zip. Add checks and copies each
 * entry into a map, and Write hands those copies to libzip in path order. Nothing reaches the disk
 * before Write, which leaves the entries in place.
 */
#include "pipeline/PackageWriter.h"

#include <zip.h>

#include <filesystem>

#include "engine/core/Errors.h"

namespace pipeline {

namespace fs = std::filesystem;

void PackageWriter::Add(const std::string& entryPath, std::span<const unsigned char> bytes)
{
    bool ok = !entryPath.empty() && entryPath.front() != '/' && entryPath.find('\\') == std::string::npos;
    // Checks each part between slashes. Running while start <= size catches a trailing slash: "a/"
    // gives "a", then an empty part at start 2, which is refused.
    for (std::size_t start = 0; ok && start <= entryPath.size();) {
        std::size_t end = entryPath.find('/', start);
        if (end == std::string::npos) end = entryPath.size();
        std::string part = entryPath.substr(start, end - start);
        ok = !part.empty() && part != "." && part != "..";
        start = end + 1;
    }
    if (!ok) throw engine::ArgumentException("The package entry '" + entryPath + "' is not a relative path");
    entries_[entryPath] = std::vector<unsigned char>(bytes.begin(), bytes.end());
}

void PackageWriter::Write(const std::string& zipPath) const
{
    fs::path target(zipPath);
    std::error_code ec;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    // libzip builds the archive in a temporary file and renames it over the target when it
    // closes, so a crash leaves the old package or none.
    int err = 0;
    zip_t* z = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw engine::IOException("Could not create the package '" + zipPath + "'");
    for (auto& [path, bytes] : entries_) {
        // The final 0 leaves the bytes owned by entries_; libzip reads them only in zip_close, so
        // they must stay unchanged until then.
        zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        if (!src || zip_file_add(z, path.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            // libzip owns the source only after a successful add. The error text is copied before
            // zip_discard frees it.
            if (src) zip_source_free(src);
            std::string why = zip_strerror(z);
            zip_discard(z);
            throw engine::IOException("Could not add '" + path + "' to the package: " + why);
        }
    }
    if (zip_close(z) != 0) {
        std::string why = zip_strerror(z);
        zip_discard(z);
        throw engine::IOException("Could not write the package '" + zipPath + "': " + why);
    }
}

}  // namespace pipeline
