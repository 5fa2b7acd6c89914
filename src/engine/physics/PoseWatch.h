#pragma once
// Notices when code has moved a transform or any of its parents since the last look,
// without computing world matrices: the local poses along the chain are compared with
// the ones recorded last time.
#include <vector>

#include "engine/core/Transform.h"

namespace engine::physics_detail {

class PoseWatch {
public:
    enum class Result { Same, Changed, StopLost };

    // Walks from `from` up to, not including, `stop` (null: up to the root). StopLost
    // means `stop` is no longer above `from`.
    Result Look(const Transform* from, const Transform* stop)
    {
        bool changed = !valid_;
        std::size_t i = 0;
        const Transform* t = from;
        while (t && t != stop) {
            Vector3 p = t->localPosition(), s = t->localScale();
            Quaternion r = t->localRotation();
            if (i == links_.size()) {
                links_.push_back({t, p, r, s});
                changed = true;
            } else {
                Link& l = links_[i];
                if (l.t != t || !Same(l.p, p) || !Same(l.s, s) || l.r.x != r.x || l.r.y != r.y || l.r.z != r.z ||
                    l.r.w != r.w) {
                    l = {t, p, r, s};
                    changed = true;
                }
            }
            ++i;
            auto parent = t->parent();
            t = parent.get();
        }
        if (i != links_.size()) {
            links_.resize(i);
            changed = true;
        }
        valid_ = true;
        if (stop && t != stop) return Result::StopLost;
        return changed ? Result::Changed : Result::Same;
    }
    void Invalidate() { valid_ = false; }

private:
    struct Link {
        const Transform* t;
        Vector3 p;
        Quaternion r;
        Vector3 s;
    };
    static bool Same(Vector3 a, Vector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
    std::vector<Link> links_;
    bool valid_ = false;
};

}  // namespace engine::physics_detail
