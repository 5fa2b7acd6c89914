#pragma once
// A text member of the scene records and the streamed run-time objects: a text or null,
// kept apart as std::optional<std::string> keeps them, in one pointer. The text itself
// is immutable and shared by every copy, so a million records that name a handful of
// templates and tags hold a handful of texts, and making the run-time objects from the
// records copies no characters. A world's objects cost about a third of their memory in
// these members otherwise (40 bytes each, four to a record and four to its object).
//
// Texts live in chunks that count the texts referring into them: a text made on its own
// has a chunk of its own, and a SceneTextArena puts many texts (a file's names) into a
// few chunks, without an allocation per text and, while it lives, without an atomic
// count step for the texts and copies it hands out.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class SceneText {
public:
    using ScriptOptionalOf = std::string;  // scripts see a string or nil

    SceneText() = default;
    SceneText(std::nullopt_t) {}
    SceneText(const char* text) : SceneText(std::string_view(text)) {}
    SceneText(const std::string& text) : SceneText(std::string_view(text)) {}
    explicit SceneText(std::string_view text);
    SceneText(const std::optional<std::string>& text)
    {
        if (text) *this = SceneText(std::string_view(*text));
    }
    SceneText(const SceneText& o) : block_(o.block_) { Retain(); }
    SceneText(SceneText&& o) noexcept : block_(o.block_) { o.block_ = nullptr; }
    SceneText& operator=(const SceneText& o)
    {
        SceneText(o).swap(*this);
        return *this;
    }
    SceneText& operator=(SceneText&& o) noexcept
    {
        SceneText(std::move(o)).swap(*this);
        return *this;
    }
    ~SceneText()
    {
        if (block_) Release(ChunkOf());
    }
    void swap(SceneText& o) noexcept { std::swap(block_, o.block_); }

    bool has_value() const { return block_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    // The text; a null one reads as empty here, where std::optional would be undefined.
    std::string_view operator*() const
    {
        return block_ ? std::string_view(block_->chars, block_->size) : std::string_view();
    }
    // Throws std::bad_optional_access for null.
    std::string_view value() const;
    std::string value_or(std::string_view fallback) const { return std::string(block_ ? **this : fallback); }
    void reset()
    {
        if (block_) Release(ChunkOf());
        block_ = nullptr;
    }
    operator std::optional<std::string>() const
    {
        if (!block_) return std::nullopt;
        return std::string(**this);
    }

    friend bool operator==(const SceneText& a, const SceneText& b)
    {
        return a.block_ == b.block_ || (a.has_value() == b.has_value() && *a == *b);
    }
    friend bool operator==(const SceneText& a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(const SceneText& a, const char* b) { return a.has_value() && *a == b; }
    friend bool operator==(const SceneText& a, const std::string& b) { return a.has_value() && *a == b; }
    friend bool operator==(const SceneText& a, std::string_view b) { return a.has_value() && *a == b; }
    friend bool operator==(const SceneText& a, const std::optional<std::string>& b)
    {
        return b ? a == *b : !a.has_value();
    }

private:
    friend class SceneTextArena;
    struct Chunk {
        std::atomic<std::uint64_t> refs;  // the texts that refer into it, and an arena's reserve
        std::uint32_t arenaSlot;          // where an arena keeps it, kNoArena for a text of its own
    };
    static constexpr std::uint32_t kNoArena = ~std::uint32_t{0};
    struct Block {
        std::uint32_t size;
        std::uint32_t offset;  // from the start of its chunk
        char chars[1];         // size characters and a terminating zero
    };
    static constexpr std::size_t BlockBytes(std::size_t size)
    {
        return (offsetof(Block, chars) + size + 8) & ~std::size_t{7};
    }
    static Block* Put(Chunk* chunk, std::size_t at, std::string_view text);
    Chunk* ChunkOf() const { return reinterpret_cast<Chunk*>(reinterpret_cast<char*>(block_) - block_->offset); }
    void Retain() const
    {
        if (block_) ChunkOf()->refs.fetch_add(1, std::memory_order_relaxed);
    }
    static void Release(Chunk* chunk, std::uint64_t count = 1);

    Block* block_ = nullptr;
};

// Makes texts into shared chunks. The chunks stay until their last text goes.
//
// Each chunk starts with a reserve of counts that the arena holds: the texts it makes and
// the copies it shares of them take counts from the reserve with a plain increment, and
// the arena gives back what is left of each reserve in one step when it goes. Texts may
// be copied and dropped on any thread meanwhile (the reserve keeps their chunk); Make,
// SlotOf, Share and Drop belong to the arena's thread.
class SceneTextArena {
public:
    SceneTextArena() = default;
    SceneTextArena(const SceneTextArena&) = delete;
    SceneTextArena& operator=(const SceneTextArena&) = delete;
    ~SceneTextArena();
    SceneText Make(std::string_view text);
    // Where the arena keeps text's chunk, or kNone when the chunk is not one of its own;
    // found once for a text that is shared many times.
    static constexpr std::uint32_t kNone = SceneText::kNoArena;
    std::uint32_t SlotOf(const SceneText& text) const
    {
        if (!text) return kNone;
        const SceneText::Chunk* chunk = text.ChunkOf();
        const std::uint32_t slot = chunk->arenaSlot;
        return slot < chunks_.size() && chunks_[slot].chunk == chunk ? slot : kNone;
    }
    // A copy of text (slot is SlotOf(text)), counted here when its chunk is the arena's.
    SceneText Share(const SceneText& text, std::uint32_t slot)
    {
        if (slot == kNone) return text;
        ++chunks_[slot].taken;
        SceneText out;
        out.block_ = text.block_;
        return out;
    }
    // Nulls text (slot is SlotOf(text)), giving its count back here when its chunk is the
    // arena's.
    void Drop(SceneText& text, std::uint32_t slot)
    {
        if (slot == kNone) {
            text.reset();
            return;
        }
        --chunks_[slot].taken;
        text.block_ = nullptr;
    }

private:
    static constexpr std::size_t kChunkBytes = 64 * 1024;
    static constexpr std::uint64_t kReserve = std::uint64_t{1} << 62;
    struct Held {
        SceneText::Chunk* chunk;
        std::uint64_t taken;  // counts of the reserve handed out (and not given back)
    };
    std::vector<Held> chunks_;  // the last one is being filled
    std::size_t used_ = 0;      // of the last chunk
};

// "null" for null, else the text in quotes (test failures print it).
std::ostream& operator<<(std::ostream& os, const SceneText& text);
