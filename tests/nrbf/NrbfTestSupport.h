/*
 * Loads fixture files into byte vectors, turns graphs into JSON text that tests can compare, and
 * assembles streams by hand. Shared resolves a name through SharedPath and loads it with ReadFile,
 * which throws when the file cannot be opened. Bytes appends to one vector, b, and returns itself
 * so that calls chain. It checks neither record order nor ids, so the caller has to lay out a
 * valid stream, or a deliberately broken one.
 */
#pragma once
// Helpers of the stream tests: the shared fixture files, and a byte builder for the
// hand-assembled streams (forms the writer does not produce, and broken ones).
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/nrbf/Graph.h"
#include "engine/nrbf/JsonDump.h"
#include "engine/nrbf/Records.h"

namespace nrbftest {

inline std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("missing fixture " + path);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline std::string SharedPath(const std::string& name)
{
    return std::string(TRUCK_SHARED_TESTDATA_DIR) + "/nrbf/" + name;
}
inline std::vector<std::uint8_t> Shared(const std::string& name) { return ReadFile(SharedPath(name)); }

inline std::string Json(const engine::nrbf::Graph& g)
{
    std::ostringstream out;
    engine::nrbf::WriteJson(g, out);
    std::string s = out.str();
    // Drops one trailing line break so that the text compares equal to a one-line literal.
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// How often text occurs in bytes, overlapping occurrences included.
inline std::size_t Count(const std::vector<std::uint8_t>& bytes, std::string_view text)
{
    std::string s(bytes.begin(), bytes.end());
    std::size_t n = 0;
    // Moving on by one byte instead of the text's length is what finds overlaps: "aa" occurs twice
    // in "aaa".
    for (std::size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
    return n;
}

using engine::nrbf::RecordType;

// Appends records field by field, in the format's byte order.
class Bytes {
public:
    Bytes& U8(std::uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    Bytes& Rec(RecordType rt) { return U8(static_cast<std::uint8_t>(rt)); }
    Bytes& I32(std::int32_t v)
    {
        // Low byte first. The value is shifted as unsigned, so -1 gives FF FF FF FF.
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
        return *this;
    }
    Bytes& F32(float f)
    {
        // Copies the bit pattern; a cast would convert the number instead.
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        return I32(static_cast<std::int32_t>(u));
    }
    Bytes& Str(std::string_view s)
    {
        auto n = static_cast<std::uint32_t>(s.size());
        // The length goes out seven bits at a time, lowest first, with the high bit set while more
        // follow: 300 becomes AC 02. The loop runs once even for an empty string, which is a
        // single 00.
        do {
            std::uint8_t c = n & 0x7F;
            n >>= 7;
            b.push_back(n ? (c | 0x80) : c);
        } while (n);
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& Header(std::int32_t root = 1)
    {
        // One type byte and four Int32 fields: the root's id, the header id, then version 1.0.
        // That makes 17 bytes.
        return Rec(RecordType::SerializedStreamHeader).I32(root).I32(-1).I32(1).I32(0);
    }
    Bytes& Library(std::int32_t id, std::string_view name) { return Rec(RecordType::BinaryLibrary).I32(id).Str(name); }
    Bytes& Ref(std::int32_t id) { return Rec(RecordType::MemberReference).I32(id); }
    Bytes& Null() { return Rec(RecordType::ObjectNull); }
    Bytes& String(std::int32_t id, std::string_view s) { return Rec(RecordType::BinaryObjectString).I32(id).Str(s); }
    Bytes& End() { return Rec(RecordType::MessageEnd); }

    std::vector<std::uint8_t> b;
};

}  // namespace nrbftest
