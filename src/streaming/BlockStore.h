#pragma once
// Objects that never move, kept in blocks of growing size: one allocation per block, not
// per object, and no bookkeeping between them (a deque of objects the size of a tree
// element fits six to a block of its own and pays an allocation for every six). The
// objects are destroyed with the store, in the order they were made.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace streaming {

template <class T>
class BlockStore {
public:
    BlockStore() = default;
    BlockStore(const BlockStore&) = delete;
    BlockStore& operator=(const BlockStore&) = delete;
    ~BlockStore()
    {
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
            const std::size_t count = b + 1 < blocks_.size() ? blocks_[b].capacity : used_;
            for (std::size_t i = 0; i < count; ++i) blocks_[b].At(i)->~T();
        }
    }

    template <class... Args>
    T& emplace_back(Args&&... args)
    {
        if (blocks_.empty() || used_ == blocks_.back().capacity) {
            const std::size_t capacity = blocks_.empty() ? kFirst : std::min(blocks_.back().capacity * 2, kLargest);
            blocks_.push_back(Block{std::unique_ptr<Storage[]>(new Storage[capacity]), capacity});
            used_ = 0;
        }
        T* made = new (blocks_.back().At(used_)) T(std::forward<Args>(args)...);
        ++used_;
        return *made;
    }

private:
    struct Storage {
        alignas(T) std::byte bytes[sizeof(T)];
    };
    struct Block {
        std::unique_ptr<Storage[]> storage;
        std::size_t capacity;
        T* At(std::size_t i) const { return std::launder(reinterpret_cast<T*>(storage[i].bytes)); }
    };
    static constexpr std::size_t kFirst = 16, kLargest = 16384;

    std::vector<Block> blocks_;
    std::size_t used_ = 0;  // in the last block
};

}  // namespace streaming
