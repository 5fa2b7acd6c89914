#pragma once
// Object id -> object number, an open-addressing table: ids in a stream are mostly
// consecutive and there can be millions of them, so a node-based map would dominate the
// reading time. Id 0 is never a valid object id and marks free slots.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace engine::nrbf {

class IdMap {
public:
    // False when the id is already present (the table keeps the first one).
    bool Insert(std::int32_t id, std::uint32_t value)
    {
        if ((size_ + 1) * 2 > slots_.size()) Grow();
        std::size_t i = Slot(id);
        while (slots_[i].id != 0) {
            if (slots_[i].id == id) return false;
            i = (i + 1) & mask_;
        }
        slots_[i] = {id, value};
        ++size_;
        return true;
    }

    std::optional<std::uint32_t> Find(std::int32_t id) const
    {
        if (slots_.empty() || id == 0) return std::nullopt;
        std::size_t i = Slot(id);
        while (slots_[i].id != 0) {
            if (slots_[i].id == id) return slots_[i].value;
            i = (i + 1) & mask_;
        }
        return std::nullopt;
    }

    std::size_t size() const { return size_; }

private:
    struct Entry {
        std::int32_t id = 0;
        std::uint32_t value = 0;
    };
    std::size_t Slot(std::int32_t id) const { return (static_cast<std::uint32_t>(id) * 0x9E3779B1u) >> shift_ & mask_; }
    void Grow()
    {
        std::vector<Entry> old = std::move(slots_);
        std::size_t capacity = old.empty() ? 64 : old.size() * 2;
        slots_.assign(capacity, Entry{});
        mask_ = capacity - 1;
        shift_ = 32 - std::countr_zero(capacity);
        size_ = 0;
        for (const Entry& e : old)
            if (e.id != 0) Insert(e.id, e.value);
    }

    std::vector<Entry> slots_;
    std::size_t mask_ = 0;
    int shift_ = 0;
    std::size_t size_ = 0;
};

}  // namespace engine::nrbf
