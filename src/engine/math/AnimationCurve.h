/*
 * Keeps the keyframes in one vector sorted by time, because Evaluate finds its segment by binary
 * search. The constructor sorts whatever order it is given, AddKey inserts at the sorted position,
 * and keys() hands out a const reference, so callers cannot break the order. The static builders
 * all go through the sorting constructor.
 */
#pragma once
// A curve of keyframes, each with a value and in/out slopes, evaluated as cubic Hermite
// segments between keys and held flat before the first and after the last key.
#include <algorithm>
#include <vector>

namespace engine {

struct Keyframe {
    float time = 0;
    float value = 0;
    // Slopes are in value per unit of time; Evaluate scales them by the segment length.
    float inTangent = 0;
    float outTangent = 0;
};

class AnimationCurve {
public:
    AnimationCurve() = default;
    explicit AnimationCurve(std::vector<Keyframe> keys) : keys_(std::move(keys)) { Sort(); }

    static AnimationCurve Linear(float t0, float v0, float t1, float v1)
    {
        // Two keys at one time get a flat slope instead of a division by zero.
        float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0.0f;
        return AnimationCurve({{t0, v0, 0, slope}, {t1, v1, slope, 0}});
    }
    static AnimationCurve EaseInOut(float t0, float v0, float t1, float v1)
    {
        return AnimationCurve({{t0, v0, 0, 0}, {t1, v1, 0, 0}});
    }
    static AnimationCurve Constant(float t0, float t1, float v)
    {
        return AnimationCurve({{t0, v, 0, 0}, {t1, v, 0, 0}});
    }

    const std::vector<Keyframe>& keys() const { return keys_; }
    int length() const { return static_cast<int>(keys_.size()); }
    // Index of the new key.
    int AddKey(Keyframe key)
    {
        // A new key goes after existing keys of the same time. The insert may reallocate, so
        // references taken through keys() can dangle.
        auto it = std::upper_bound(keys_.begin(), keys_.end(), key.time,
                                   [](float t, const Keyframe& k) { return t < k.time; });
        return static_cast<int>(keys_.insert(it, key) - keys_.begin());
    }
    int AddKey(float time, float value) { return AddKey(Keyframe{time, value, 0, 0}); }

    float Evaluate(float time) const
    {
        if (keys_.empty()) return 0;
        if (time <= keys_.front().time) return keys_.front().value;
        if (time >= keys_.back().time) return keys_.back().value;
        // First key later than time. With time strictly between the first and last key, it is
        // neither begin() nor end(), so it - 1 is valid.
        auto it =
            std::upper_bound(keys_.begin(), keys_.end(), time, [](float t, const Keyframe& k) { return t < k.time; });
        const Keyframe& b = *it;
        const Keyframe& a = *(it - 1);
        const float dt = b.time - a.time;
        if (dt <= 0) return b.value;
        // For Linear(0, 0, 2, 4) at time 1, u is 0.5 and the four terms give 0 + 0.5 + 2 - 0.5 =
        // 2.
        const float u = (time - a.time) / dt, u2 = u * u, u3 = u2 * u;
        return (2 * u3 - 3 * u2 + 1) * a.value + (u3 - 2 * u2 + u) * dt * a.outTangent + (-2 * u3 + 3 * u2) * b.value +
               (u3 - u2) * dt * b.inTangent;
    }

private:
    void Sort()
    {
        // Stable, so keys of equal time keep their given order.
        std::stable_sort(keys_.begin(), keys_.end(),
                         [](const Keyframe& x, const Keyframe& y) { return x.time < y.time; });
    }
    std::vector<Keyframe> keys_;
};

}  // namespace engine
