#pragma once
// A binary max-heap on its comparer. The root is at index 0 and the parent of index n at
// n / 2, so the root has the single child 1 and from index 1 on the layout is the
// classic one-based heap (children 2n and 2n + 1).
#include <algorithm>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "engine/core/Errors.h"
#include "streaming/Comparer.h"

template <class T>
class PriorityQueue {
public:
    using ComparerPtr = std::shared_ptr<const streaming::IComparer<T>>;

    PriorityQueue() : PriorityQueue(16, nullptr) {}
    explicit PriorityQueue(int capacity) : PriorityQueue(capacity, nullptr) {}
    explicit PriorityQueue(ComparerPtr comparer) : PriorityQueue(16, std::move(comparer)) {}
    PriorityQueue(int capacity, ComparerPtr comparer)
        : comparer_(comparer ? std::move(comparer) : streaming::Comparer<T>::Default()),
          heap_(static_cast<std::size_t>(std::max(capacity, 0)))
    {
    }

    int Count() const { return count_; }

    void Push(T v)
    {
        // Doubling an empty array would leave it empty; it grows to one slot instead.
        if (static_cast<std::size_t>(count_) >= heap_.size())
            heap_.resize(std::max<std::size_t>(1, 2 * static_cast<std::size_t>(count_)));
        heap_[count_] = std::move(v);
        SiftUp(count_++);
    }

    // The top element, which stays in the queue.
    const T& Top() const
    {
        if (count_ == 0) throw engine::InvalidOperationException("优先队列为空");
        return heap_[0];
    }

    T Pop()
    {
        T t = Top();
        --count_;
        // The vacated slot keeps its old value.
        heap_[0] = heap_[count_];
        if (count_ > 0) SiftDown(0);
        return t;
    }

    // The whole backing array, including the slots past Count.
    std::span<const T> heap() const { return heap_; }
    const streaming::IComparer<T>& comparer() const { return *comparer_; }

private:
    void SiftUp(int n)
    {
        T v = heap_[n];
        while (n > 0) {
            int p = n / 2;
            if (comparer_->Compare(v, heap_[p]) <= 0) break;
            heap_[n] = heap_[p];
            n = p;
        }
        heap_[n] = std::move(v);
    }

    void SiftDown(int n)
    {
        T v = heap_[n];
        for (int a = 2 * n; a < count_; a = 2 * n) {
            // On a tie the left child wins.
            if (a + 1 < count_ && comparer_->Compare(heap_[a + 1], heap_[a]) > 0) ++a;
            // Only the root is its own first "child"; comparing it with itself would loop
            // forever under an order in which a value ranks below itself (NaN weights).
            if (a == n) break;
            if (comparer_->Compare(v, heap_[a]) >= 0) break;
            heap_[n] = heap_[a];
            n = a;
        }
        heap_[n] = std::move(v);
    }

    ComparerPtr comparer_;
    std::vector<T> heap_;
    int count_ = 0;
};
