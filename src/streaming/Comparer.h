#pragma once
// Orderings for the generic containers: Compare(x, y) is positive when x ranks above y,
// zero when they tie and negative otherwise.
#include <memory>

namespace streaming {

template <class T>
class IComparer {
public:
    virtual ~IComparer() = default;
    virtual int Compare(const T& x, const T& y) const = 0;
};

// The element type's natural order (operator<).
template <class T>
class Comparer : public IComparer<T> {
public:
    static std::shared_ptr<const IComparer<T>> Default()
    {
        static const auto instance = std::make_shared<const Comparer<T>>();
        return instance;
    }
    int Compare(const T& x, const T& y) const override { return x < y ? -1 : (y < x ? 1 : 0); }
};

}  // namespace streaming
