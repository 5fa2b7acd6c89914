/*
 * Lays each text out as a block inside a counted chunk and frees the chunk when its count reaches
 * zero. A block stores its distance from the chunk start, so a single block pointer is enough to
 * reach the count. Arena texts skip the atomic step when made, and the arena's destructor settles
 * the difference.
 */
#include "content/SceneText.h"

#include <cstring>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>

namespace {
constexpr std::size_t kChunkHeader = 16;  // a chunk's count and slot; the blocks after it stay aligned
}

SceneText::Block* SceneText::Put(Chunk* chunk, std::size_t at, std::string_view text)
{
    static_assert(sizeof(Chunk) == kChunkHeader && alignof(Block) <= kChunkHeader);
    auto* block = reinterpret_cast<Block*>(reinterpret_cast<char*>(chunk) + at);
    block->size = static_cast<std::uint32_t>(text.size());
    block->offset = static_cast<std::uint32_t>(at);
    std::memcpy(block->chars, text.data(), text.size());
    block->chars[text.size()] = '\0';
    return block;
}

SceneText::SceneText(std::string_view text)
{
    if (text.size() > std::numeric_limits<std::uint32_t>::max() - 64)
        throw std::length_error("a scene text over 4 GiB");
    auto* chunk = new (::operator new(kChunkHeader + BlockBytes(text.size()))) Chunk{{1}, kNoArena};
    block_ = Put(chunk, kChunkHeader, text);
}

void SceneText::Release(Chunk* chunk, std::uint64_t count)
{
    // fetch_sub returns the count before the subtraction, so equality means nothing refers to the
    // chunk any more.
    if (chunk->refs.fetch_sub(count, std::memory_order_acq_rel) == count) {
        chunk->~Chunk();
        ::operator delete(chunk);
    }
}

std::string_view SceneText::value() const
{
    if (!block_) throw std::bad_optional_access();
    return **this;
}

SceneTextArena::~SceneTextArena()
{
    // With 3 counts taken, subtracting kReserve - 3 leaves 3, less one for each text already
    // released elsewhere.
    for (const Held& h : chunks_) SceneText::Release(h.chunk, kReserve - h.taken);
}

SceneText SceneTextArena::Make(std::string_view text)
{
    const std::size_t bytes = SceneText::BlockBytes(text.size());
    // Texts over 16 KiB get their own chunk, so moving to a new chunk leaves less than that
    // unused.
    if (bytes > kChunkBytes / 4) return SceneText(text);
    if (chunks_.empty() || used_ + bytes > kChunkBytes) {
        if (chunks_.size() >= SceneText::kNoArena) return SceneText(text);
        auto* chunk =
            new (::operator new(kChunkBytes)) SceneText::Chunk{{kReserve}, static_cast<std::uint32_t>(chunks_.size())};
        chunks_.push_back({chunk, 0});
        used_ = kChunkHeader;
    }
    Held& h = chunks_.back();
    SceneText out;
    out.block_ = SceneText::Put(h.chunk, used_, text);
    // Pairs with setting block_ without Retain.
    ++h.taken;
    used_ += bytes;
    return out;
}

std::ostream& operator<<(std::ostream& os, const SceneText& text)
{
    if (!text) return os << "null";
    return os << '"' << *text << '"';
}
