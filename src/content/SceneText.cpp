#include "content/SceneText.h"

#include <cstring>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>

namespace {
constexpr std::size_t kChunkHeader = 8;  // a chunk's count; the blocks after it stay aligned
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
    auto* chunk = new (::operator new(kChunkHeader + BlockBytes(text.size()))) Chunk{{1}};
    block_ = Put(chunk, kChunkHeader, text);
}

void SceneText::Release(Chunk* chunk)
{
    if (chunk->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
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
    if (chunk_) SceneText::Release(chunk_);
}

SceneText SceneTextArena::Make(std::string_view text)
{
    const std::size_t bytes = SceneText::BlockBytes(text.size());
    if (bytes > kChunkBytes / 4) return SceneText(text);
    if (!chunk_ || used_ + bytes > kChunkBytes) {
        if (chunk_) SceneText::Release(chunk_);
        chunk_ = new (::operator new(kChunkBytes)) SceneText::Chunk{{1}};
        used_ = kChunkHeader;
    }
    SceneText out;
    out.block_ = SceneText::Put(chunk_, used_, text);
    chunk_->refs.fetch_add(1, std::memory_order_relaxed);
    used_ += bytes;
    return out;
}

std::ostream& operator<<(std::ostream& os, const SceneText& text)
{
    if (!text) return os << "null";
    return os << '"' << *text << '"';
}
