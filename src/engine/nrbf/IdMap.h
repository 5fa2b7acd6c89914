#pragma once
// Object id -> object number. There can be millions of ids in a stream, so a node-based
// map would dominate the reading time: consecutive ids index an array, the rest an
// open-addressing table. Id 0 is never a valid object id and marks free slots.
#include <algorithm>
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
        // The common case first, small enough to be inlined: a slot of the array that is
        // already there, with no positive id in the hash table that could be this one
        // (value types have negative ids, which never share a number with the others).
        if (id > 0 && static_cast<std::size_t>(id) < dense_.size() && positiveHashed_ == 0) {
            std::uint32_t& slot = dense_[static_cast<std::size_t>(id)];
            if (slot != 0) return false;
            slot = value + 1;
            ++size_;
            return true;
        }
        return InsertAny(id, value);
    }

    std::optional<std::uint32_t> Find(std::int32_t id) const
    {
        if (id > 0 && static_cast<std::size_t>(id) < dense_.size() && dense_[static_cast<std::size_t>(id)] != 0)
            return dense_[static_cast<std::size_t>(id)] - 1;
        return FindHashed(id);
    }

    std::size_t size() const { return size_; }

    // Ids up to this many may index the array whatever the number stored (a reader sets
    // it from the size of its input, which bounds how many ids a stream can give out).
    void SetDenseLimit(std::size_t limit) { denseLimit_ = limit; }

private:
    // Out of line, so that the common case above stays small enough to inline.
    [[gnu::noinline]] bool InsertAny(std::int32_t id, std::uint32_t value)
    {
        // Streams number their objects upwards from 1, so most ids index a plain array;
        // the array stays within the dense limit or a few times the number of ids stored,
        // and ids beyond that go to the hash table.
        if (id > 0 && static_cast<std::size_t>(id) <= std::max(denseLimit_, 4 * (size_ + 1) + 1024)) {
            auto at = static_cast<std::size_t>(id);
            if (at >= dense_.size()) {
                // A large array takes room for the dense limit at once: it then grows in
                // place, without copies, in steps, so that its pages are touched (zeroed)
                // only as the ids reach them.
                if (at >= kReserveFrom && dense_.capacity() < denseLimit_ + 1) dense_.reserve(denseLimit_ + 1);
                const std::size_t grown = dense_.capacity() > denseLimit_
                                              ? std::min(dense_.capacity(), dense_.size() + kReserveFrom / 4)
                                              : dense_.size() * 2;
                dense_.resize(std::max(at + 1, grown), 0);
            }
            if (dense_[at] != 0 || FindHashed(id)) return false;
            dense_[at] = value + 1;
            ++size_;
            return true;
        }
        if (Find(id)) return false;
        InsertHashed(id, value);
        ++size_;
        if (id > 0) ++positiveHashed_;
        return true;
    }

    static constexpr std::size_t kReserveFrom = std::size_t{1} << 16;

    struct Entry {
        std::int32_t id = 0;
        std::uint32_t value = 0;
    };
    std::size_t Slot(std::int32_t id) const
    {
        return ((static_cast<std::uint32_t>(id) * 0x9E3779B1u) >> shift_) & mask_;
    }
    std::optional<std::uint32_t> FindHashed(std::int32_t id) const
    {
        if (slots_.empty() || id == 0) return std::nullopt;
        std::size_t i = Slot(id);
        while (slots_[i].id != 0) {
            if (slots_[i].id == id) return slots_[i].value;
            i = (i + 1) & mask_;
        }
        return std::nullopt;
    }
    void InsertHashed(std::int32_t id, std::uint32_t value)
    {
        if ((hashed_ + 1) * 2 > slots_.size()) Grow();
        std::size_t i = Slot(id);
        while (slots_[i].id != 0) i = (i + 1) & mask_;
        slots_[i] = {id, value};
        ++hashed_;
    }
    void Grow()
    {
        std::vector<Entry> old = std::move(slots_);
        std::size_t capacity = old.empty() ? 64 : old.size() * 2;
        slots_.assign(capacity, Entry{});
        mask_ = capacity - 1;
        shift_ = 32 - std::countr_zero(capacity);
        hashed_ = 0;
        for (const Entry& e : old)
            if (e.id != 0) InsertHashed(e.id, e.value);
    }

    std::vector<std::uint32_t> dense_;  // id -> value + 1, 0 where free
    std::vector<Entry> slots_;
    std::size_t mask_ = 0;
    int shift_ = 0;
    std::size_t hashed_ = 0;
    std::size_t positiveHashed_ = 0;
    std::size_t size_ = 0;
    std::size_t denseLimit_ = 0;
};

}  // namespace engine::nrbf
