#pragma once
#include <cstdint>

// The clip-space out-codes of the eight corners of a tree cell. Left/right is the cell's
// minimum/maximum x, bottom/top its y, back/forward its z; the field order is also the
// corner index 4*x + 2*y + z with 0 for the minimum and 1 for the maximum side.
struct TreeCullingCode {
    std::int32_t leftbottomback = 0;
    std::int32_t leftbottomforward = 0;
    std::int32_t lefttopback = 0;
    std::int32_t lefttopforward = 0;
    std::int32_t rightbottomback = 0;
    std::int32_t rightbottomforward = 0;
    std::int32_t righttopback = 0;
    std::int32_t righttopforward = 0;

    // All eight corners beyond one and the same plane: the whole cell is outside.
    constexpr bool IsCulled() const
    {
        return (leftbottomback & leftbottomforward & lefttopback & lefttopforward & rightbottomback &
                rightbottomforward & righttopback & righttopforward) != 0;
    }

    // Corner by index 4*x + 2*y + z.
    std::int32_t& operator[](int corner) { return *Field(this, corner); }
    std::int32_t operator[](int corner) const { return *Field(const_cast<TreeCullingCode*>(this), corner); }

private:
    static std::int32_t* Field(TreeCullingCode* c, int corner)
    {
        switch (corner) {
            case 0:
                return &c->leftbottomback;
            case 1:
                return &c->leftbottomforward;
            case 2:
                return &c->lefttopback;
            case 3:
                return &c->lefttopforward;
            case 4:
                return &c->rightbottomback;
            case 5:
                return &c->rightbottomforward;
            case 6:
                return &c->righttopback;
            default:
                return &c->righttopforward;
        }
    }
};
