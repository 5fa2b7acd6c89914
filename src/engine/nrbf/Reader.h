#pragma once
// Reads one object graph of the binary formatter's stream format from bytes.
//
// The reader takes outside input: it never trusts a length, count or id. Every length is
// checked against the bytes left before anything is allocated for it, runs of nulls are
// kept folded, nesting is limited, every id is checked, and any fault ends in a
// SerializationException naming it and its byte offset. Remoting messages (method-call
// and method-return records) are refused: they are not object graphs.
#include <cstdint>
#include <span>

#include "engine/nrbf/Graph.h"

namespace engine::nrbf {

// How deep records may nest inside one another (members and elements written inline).
constexpr int kMaxNesting = 64;

// Reads the stream up to and with its message end; bytes after it are left unread (see
// Graph::bytesRead). Member references are resolved once the whole stream is read, so an
// object may be referred to before its record appears.
Graph ReadGraph(std::span<const std::uint8_t> bytes);

// Whether the text is valid UTF-8, that is, whether the reader keeps it byte for byte
// (it replaces what is not UTF-8 with U+FFFD).
bool IsUtf8(std::span<const std::uint8_t> text);

}  // namespace engine::nrbf
