/*
 * Builds the bundle dependency file in memory and, for the file variant, hands the finished bytes
 * to an atomic write. One call to Write produces one of two layouts: the text form spells out
 * names in full, while the binary form first collects the full names in a table and then refers to
 * them by position. The helpers only append to the buffer they are given, so the order of the
 * calls is the order of the bytes.
 */
#include "pipeline/DepFileWriter.h"

#include <span>
#include <unordered_map>

#include "engine/io/AtomicFile.h"
#include "engine/core/Errors.h"

namespace pipeline {

namespace {

// Throws before it appends: a break inside a field would shift all the lines that follow it.
void Line(std::vector<unsigned char>& out, const std::string& text, const char* what)
{
    if (text.find_first_of("\r\n") != std::string::npos)
        throw engine::ArgumentException(std::string("dep.all: the ") + what + " '" + text + "' has a line break");
    out.insert(out.end(), text.begin(), text.end());
    out.push_back('\r');
    out.push_back('\n');
}

void Int32(std::vector<unsigned char>& out, std::int32_t v)
{
    // Unsigned, so that the shifts work on the plain bit pattern; low byte first, so 258 goes out
    // as 02 01 00 00.
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(u >> (8 * i)));
}

// The length in 7-bit groups, least significant first, then the bytes.
void String(std::vector<unsigned char>& out, const std::string& s)
{
    auto n = static_cast<std::uint32_t>(s.size());
    while (n >= 0x80) {
        // The high bit says that another group follows; the cast drops the higher bits. A length
        // of 300 gives AC 02.
        out.push_back(static_cast<unsigned char>(n | 0x80));
        n >>= 7;
    }
    out.push_back(static_cast<unsigned char>(n));
    out.insert(out.end(), s.begin(), s.end());
}

}  // namespace

std::vector<unsigned char> DepFileWriter::Write(const std::vector<DepRecord>& records, DepForm form)
{
    std::vector<unsigned char> out;
    if (form == DepForm::Text) {
        Line(out, "ABDT", "header");
        for (auto& r : records) {
            if (r.debugName.empty())
                throw engine::ArgumentException("dep.all: the bundle '" + r.fullName +
                                                "' needs a debug name in the text form");
            Line(out, r.debugName, "debug name");
            Line(out, r.fullName, "full name");
            Line(out, r.shortName, "short name");
            Line(out, r.hash, "hash");
            Line(out, std::to_string(r.compositeType), "type");
            Line(out, std::to_string(r.dependencies.size()), "count");
            for (auto& d : r.dependencies) Line(out, d, "dependency");
            Line(out, "<------------->", "separator");
        }
        return out;
    }
    std::vector<std::string> table;
    std::unordered_map<std::string, std::int32_t> index;
    // Gives a string its table position, adding it only on first sight; a repeat returns the
    // earlier position.
    auto intern = [&](const std::string& s) {
        auto [it, added] = index.emplace(s, static_cast<std::int32_t>(table.size()));
        if (added) table.push_back(s);
        return it->second;
    };
    // Full names of the records go first, so with distinct names record i has position i;
    // dependencies that are not records themselves come after them.
    for (auto& r : records) intern(r.fullName);
    for (auto& r : records)
        for (auto& d : r.dependencies) intern(d);
    out.insert(out.end(), {'A', 'B', 'D', 'B'});
    Int32(out, static_cast<std::int32_t>(table.size()));
    for (auto& s : table) String(out, s);
    for (auto& r : records) {
        String(out, r.debugName);
        // Cannot miss: both loops above have interned each name looked up here.
        Int32(out, index.at(r.fullName));
        String(out, r.shortName);
        String(out, r.hash);
        Int32(out, r.compositeType);
        Int32(out, static_cast<std::int32_t>(r.dependencies.size()));
        for (auto& d : r.dependencies) Int32(out, index.at(d));
    }
    return out;
}

void DepFileWriter::WriteFile(const std::string& path, const std::vector<DepRecord>& records, DepForm form)
{
    // Built completely first, so a record that Write refuses leaves an existing file untouched.
    auto bytes = Write(records, form);
    engine::WriteFileAtomically(path, std::span<const unsigned char>(bytes));
}

}  // namespace pipeline
