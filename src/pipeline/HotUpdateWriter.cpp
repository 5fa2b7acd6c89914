/*
 * Brings a resource list up to date with a content tree and copies the tree's files beside it.
 * Write checks its options, reads the base list and gathers the tree's paths before it writes
 * anything; then it hashes each file, compares it with its line by path and md5, and keeps, bumps
 * or adds that line. The in-memory lines carry the state from the base list to the new one, and
 * their order is preserved. The list is written after the copies, so a failure on the way leaves
 * the previous list in place.
 */
#include "pipeline/HotUpdateWriter.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "engine/core/Errors.h"
#include "engine/io/AtomicFile.h"

namespace pipeline {

namespace fs = std::filesystem;

namespace {

std::string Trim(const std::string& s)
{
    const char* ws = " \t\r\n\v\f";
    auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Keeps empty pieces: n separators give n + 1 parts, so "a||b" gives three and an empty text gives
// one empty part.
std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + 1)
        out.push_back(s.substr(start, at - start));
    out.push_back(s.substr(start));
    return out;
}

// Four dot-separated whole numbers, as the game's version comparison reads them.
std::vector<unsigned long> Version(const std::string& text, const std::string& what)
{
    auto parts = Split(text, '.');
    std::vector<unsigned long> out;
    for (auto& p : parts) {
        // Nine digits at most, so that the number fits even a 32-bit unsigned long and stoul
        // cannot throw.
        if (p.empty() || p.size() > 9 || p.find_first_not_of("0123456789") != std::string::npos) break;
        out.push_back(std::stoul(p));
    }
    // Both counts matter: "1.0.0.0.x" yields four numbers before the loop stops, but has five
    // parts.
    if (out.size() != 4 || parts.size() != 4)
        throw engine::ArgumentException(what + ": the version '" + text + "' is not four numbers (1.0.0.0)");
    return out;
}

std::string NextVersion(const std::string& text, const std::string& what)
{
    auto v = Version(text, what);
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
           std::to_string(v[3] + 1);
}

struct Line {
    std::string path, md5, version;
    std::string text;  // kept as it was when nothing changed
};

std::vector<Line> ReadBase(const std::string& file)
{
    std::vector<Line> lines;
    // No base list is a valid start: each file of the tree then counts as new.
    if (file.empty()) return lines;
    std::string text;
    try {
        auto bytes = engine::ReadWholeFile(file);
        text.assign(bytes.begin(), bytes.end());
    } catch (const engine::FileReadException& e) {
        throw engine::IOException("the base list '" + file + "': " + e.cause());
    }
    auto rows = Split(text, '\n');
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Lines the game skips, and repeats of a path (the game keeps the first).
        if (rows[i].find('|') == std::string::npos) continue;
        auto fields = Split(rows[i], '|');
        Line l{fields[0], Trim(fields[1]), fields.size() > 2 ? Trim(fields[2]) : "1.0.0.0", rows[i]};
        // Checked here, so that a bad version stops the run before any file is copied and not when
        // NextVersion meets it.
        Version(l.version, file + " line " + std::to_string(i + 1));
        if (std::none_of(lines.begin(), lines.end(), [&](auto& o) { return o.path == l.path; }))
            lines.push_back(std::move(l));
    }
    return lines;
}

}  // namespace

HotUpdateResult HotUpdateWriter::Write(const HotUpdateOptions& o)
{
    if (!o.md5) throw engine::ArgumentException("no md5 function");
    Version(o.newVersion, "the new files' version");
    const fs::path tree(o.treeDir), out(o.outDir);
    if (!fs::is_directory(tree)) throw engine::IOException("the content tree '" + o.treeDir + "' is not a folder");
    // A folder inside the tree would list its own copies.
    const auto inside = fs::weakly_canonical(out).lexically_relative(fs::weakly_canonical(tree));
    // The relative path is "." when both folders are the same, which is allowed, and starts with
    // ".." when the target lies elsewhere. For the tree /a and the target /a/b it is "b", which is
    // refused.
    if (!inside.empty() && inside != "." && *inside.begin() != "..")
        throw engine::ArgumentException("the hot-update folder '" + o.outDir + "' lies inside the content tree");
    std::string base = o.basePath;
    if (base.empty() && fs::is_regular_file(out / "files.txt")) base = (out / "files.txt").string();
    auto lines = ReadBase(base);

    // The tree's files, by the paths the list gives them; the list itself is not one.
    std::map<std::string, fs::path> files;
    for (auto& e : fs::recursive_directory_iterator(tree)) {
        if (!e.is_regular_file()) continue;
        std::string rel = fs::relative(e.path(), tree).generic_string();
        // Only the list at the top of the tree is left out; a "files.txt" in a subfolder is listed
        // like any other file.
        if (rel == "files.txt") continue;
        if (rel.find_first_of("|\n\r") != std::string::npos || Trim(rel) != rel)
            throw engine::ArgumentException("'" + rel +
                                            "' cannot be listed: a path holds no '|' or line break and does not "
                                            "begin or end with white space");
        // The map sorts by path, so new lines and the changed files come out in the same order
        // whatever order the directory walk has.
        files.emplace(rel, e.path());
    }

    HotUpdateResult result;
    const bool inPlace = inside == ".";
    for (auto& file : files) {
        const std::string& rel = file.first;
        const fs::path& path = file.second;
        std::vector<unsigned char> bytes;
        try {
            bytes = engine::ReadWholeFile(path.string());
        } catch (const engine::FileReadException& e) {
            throw engine::IOException("'" + path.string() + "': " + e.cause());
        }
        const std::string md5 = o.md5(bytes);
        auto listed = std::find_if(lines.begin(), lines.end(), [&](auto& l) { return l.path == rel; });
        if (listed != lines.end() && listed->md5 == md5) {
            ++result.unchanged;
        } else if (listed != lines.end()) {
            listed->md5 = md5;
            listed->version = NextVersion(listed->version, base);
            listed->text = rel + "|" + md5 + "|" + listed->version;
            result.changed.push_back(rel);
        } else {
            lines.push_back({rel, md5, o.newVersion, rel + "|" + md5 + "|" + o.newVersion});
            result.changed.push_back(rel);
        }
        // Unchanged files are copied too, so the folder holds the whole tree. In place, the files
        // are already where they belong.
        if (!inPlace) {
            fs::create_directories((out / rel).parent_path());
            engine::WriteFileAtomically((out / rel).string(), bytes);
        }
    }
    // Base lines whose file is not in the tree stay in the list; changed lines keep their place
    // and new ones stand at the end.
    for (auto& l : lines) result.list += l.text + "\n";
    // The list last: a server answering meanwhile lists only files that are there.
    fs::create_directories(out);
    engine::WriteFileAtomically((out / "files.txt").string(), result.list);
    return result;
}

}  // namespace pipeline
