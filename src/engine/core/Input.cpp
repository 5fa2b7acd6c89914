/*
 * Turns fed input into per-frame and per-fixed-step answers. The setters write into one State kept
 * by the current context, stamping presses, releases, scrolls and touches with the number of the
 * coming frame; the readers compare those stamps with the current frame, so nothing has to be
 * cleared when a frame ends. Keys, mouse buttons and named buttons share the Edge record and its
 * Press, Release, Down and Up helpers. Two reads also change state: GetAxis advances its
 * smoothing, and touches drops fingers whose end has been reported.
 */
#include "engine/core/Input.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <iterator>
#include <map>

#include "engine/core/Context.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/math/MathUtil.h"

namespace engine {

namespace {
// In the order of the enumerators.
constexpr std::string_view kKeyNames[] = {
    "None",
    "Backspace",
    "Tab",
    "Return",
    "Escape",
    "Space",
    "Delete",
    "Alpha0",
    "Alpha1",
    "Alpha2",
    "Alpha3",
    "Alpha4",
    "Alpha5",
    "Alpha6",
    "Alpha7",
    "Alpha8",
    "Alpha9",
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
    "G",
    "H",
    "I",
    "J",
    "K",
    "L",
    "M",
    "N",
    "O",
    "P",
    "Q",
    "R",
    "S",
    "T",
    "U",
    "V",
    "W",
    "X",
    "Y",
    "Z",
    "UpArrow",
    "DownArrow",
    "RightArrow",
    "LeftArrow",
    "Insert",
    "Home",
    "End",
    "PageUp",
    "PageDown",
    "F1",
    "F2",
    "F3",
    "F4",
    "F5",
    "F6",
    "F7",
    "F8",
    "F9",
    "F10",
    "F11",
    "F12",
    "RightShift",
    "LeftShift",
    "RightControl",
    "LeftControl",
    "RightAlt",
    "LeftAlt",
    "Mouse0",
    "Mouse1",
    "Mouse2",
    "Mouse3",
    "Mouse4",
    "Mouse5",
    "Mouse6",
};
// Catches a key added to only one of the two lists; it compares counts, so a wrong order would
// still compile and give wrong names.
static_assert(std::size(kKeyNames) == static_cast<std::size_t>(KeyCode::Count));
}  // namespace

// Leaves key untouched when it returns false.
bool Input::KeyFromName(std::string_view name, KeyCode& key)
{
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    };
    // Starts at 1 so that "None" is not found as a key.
    for (std::size_t i = 1; i < std::size(kKeyNames); ++i)
        if (same(name, kKeyNames[i])) return key = static_cast<KeyCode>(i), true;
    return false;
}

namespace {

std::int64_t Frame() { return Time::frameCount(); }

// An input that can be held, with the moments of its last press and release.
struct Edge {
    bool held = false;
    // -1 stands for no edge yet.
    std::int64_t downFrame = -1, upFrame = -1;
    double downFixed = 0, upFixed = 0;
    // Needed because 0 is also a real fixed time: without these flags the first step after time 0
    // would report a press that never happened.
    bool everDown = false, everUp = false;
};

// True for the one step whose time lies within a single step length after fedAt. With steps of
// 0.02 and an edge fed at 0.10, the step at 0.12 passes and the one at 0.14 does not. The
// tolerance grows with the clock, as floating-point rounding error does.
bool FirstFixedStepAfter(double fedAt)
{
    auto& c = World::Instance().clock();
    const double t = c.fixedTime, step = c.fixedDeltaTime;
    const double eps = 1e-7 * (1 + std::fabs(t));
    return t > fedAt + eps && t <= fedAt + step + eps;
}

// A press while already held is ignored, so repeated feeding makes no second down edge. Fed in
// frame 10, the edge is stamped 11; the fixed time is stored beside it for reads inside fixed
// steps.
void Press(Edge& e)
{
    if (e.held) return;
    e.held = true;
    e.downFrame = Frame() + 1;
    e.downFixed = World::Instance().clock().fixedTime;
    e.everDown = true;
}

// Leaves the down stamps alone, so a press and release fed before the same frame are both reported
// in it, even though held is already false.
void Release(Edge& e)
{
    if (!e.held) return;
    e.held = false;
    e.upFrame = Frame() + 1;
    e.upFixed = World::Instance().clock().fixedTime;
    e.everUp = true;
}

bool Down(const Edge& e)
{
    if (Time::inFixedTimeStep()) return e.everDown && FirstFixedStepAfter(e.downFixed);
    return e.downFrame == Frame();
}

bool Up(const Edge& e)
{
    if (Time::inFixedTimeStep()) return e.everUp && FirstFixedStepAfter(e.upFixed);
    return e.upFrame == Frame();
}

// smoothed holds the keys' part only, and smoothedAt the clock time at which GetAxis last advanced
// it.
struct AxisState {
    float stick = 0;
    bool hasKeys = false;
    AxisKeys keys;
    float smoothed = 0;
    double smoothedAt = 0;
};

struct Finger {
    Vector2 position;
    Vector2 delta;
    std::int64_t beganFrame = 0;
    std::int64_t movedFrame = -1;
    std::int64_t endedFrame = -1;
    bool canceled = false;
};

constexpr int kKeys = static_cast<int>(KeyCode::Count);
constexpr int kMouseButtons = 7;

struct State {
    // The mouse slots of this array stay unused, because EdgeOfKey sends those codes to the mouse
    // array.
    std::array<Edge, kKeys> keys{};
    // The transparent comparator lets find take a string_view without building a string.
    std::map<std::string, Edge, std::less<>> buttons;  // pressed by name
    std::map<std::string, std::vector<KeyCode>, std::less<>> buttonKeys;
    std::map<std::string, AxisState, std::less<>> axes;
    std::array<Edge, kMouseButtons> mouse{};
    Vector3 mousePosition;
    Vector2 scroll;
    std::int64_t scrollFrame = -1;
    bool touchSupported = true;
    std::map<int, Finger> fingers;
    std::vector<Touch> explicitTouches;
    bool useExplicit = false;

    State() { Defaults(); }
    void Defaults()
    {
        // The keys are listed as negative, positive, altNegative, altPositive; swapping a pair
        // would reverse the axis.
        axes["Horizontal"] = {0, true, {KeyCode::LeftArrow, KeyCode::RightArrow, KeyCode::A, KeyCode::D}};
        axes["Vertical"] = {0, true, {KeyCode::DownArrow, KeyCode::UpArrow, KeyCode::S, KeyCode::W}};
        buttonKeys["Fire1"] = {KeyCode::LeftControl, KeyCode::Mouse0};
        buttonKeys["Fire2"] = {KeyCode::LeftAlt, KeyCode::Mouse1};
        buttonKeys["Fire3"] = {KeyCode::LeftShift, KeyCode::Mouse2};
        buttonKeys["Jump"] = {KeyCode::Space};
        buttonKeys["Submit"] = {KeyCode::Return};
        buttonKeys["Cancel"] = {KeyCode::Escape};
    }
};

State& S() { return engine::Context::Current().Get<State>(); }

// Gives null for None and for codes outside the table, so callers must test the pointer.
Edge* KeyEdge(KeyCode k)
{
    int i = static_cast<int>(k);
    if (i <= 0 || i >= kKeys) return nullptr;
    return &S().keys[static_cast<std::size_t>(i)];
}

Edge* MouseEdge(int button)
{
    if (button < 0 || button >= kMouseButtons) return nullptr;
    return &S().mouse[static_cast<std::size_t>(button)];
}

// Mouse buttons are keys too (KeyCode::Mouse0 ...): the two views share one state.
Edge* EdgeOfKey(KeyCode k)
{
    // Mouse1 gives 1 and lands in the mouse array; ordinary keys give a negative number and fall
    // through to KeyEdge.
    int i = static_cast<int>(k) - static_cast<int>(KeyCode::Mouse0);
    if (i >= 0 && i < kMouseButtons) return MouseEdge(i);
    return KeyEdge(k);
}

bool Held(KeyCode k)
{
    auto* e = EdgeOfKey(k);
    return e && e->held;
}

// Either key of a direction counts once, and opposite directions held together cancel to 0.
float KeysRaw(const AxisKeys& k)
{
    float v = 0;
    if (Held(k.positive) || Held(k.altPositive)) v += 1;
    if (Held(k.negative) || Held(k.altNegative)) v -= 1;
    return v;
}

// Compares by distance from 0 but keeps the sign: -0.5 beats 0.3. On a tie the first argument, the
// stick, wins.
float Stronger(float a, float b) { return std::fabs(a) >= std::fabs(b) ? a : b; }

// Applies pred to the edge pressed by name, then to each mapped key; one match is enough. An
// unknown name matches neither map and gives false.
template <class Pred>
bool AnyButtonSource(std::string_view name, Pred pred)
{
    auto& s = S();
    if (auto it = s.buttons.find(name); it != s.buttons.end() && pred(it->second)) return true;
    if (auto it = s.buttonKeys.find(name); it != s.buttonKeys.end())
        for (KeyCode k : it->second)
            if (auto* e = EdgeOfKey(k); e && pred(*e)) return true;
    return false;
}

}  // namespace

float Input::GetAxisRaw(const std::string& name)
{
    auto& s = S();
    auto it = s.axes.find(name);
    if (it == s.axes.end()) return 0;
    const AxisState& a = it->second;
    return Stronger(a.stick, a.hasKeys ? KeysRaw(a.keys) : 0.0f);
}

// Smoothing moves on only when read, by the time since the previous read, so a second read at the
// same clock time adds no movement. With sensitivity 3 and 0.1 s between reads, a held key takes
// the value from 0 to 0.3.
float Input::GetAxis(const std::string& name)
{
    auto& s = S();
    auto it = s.axes.find(name);
    if (it == s.axes.end()) return 0;
    AxisState& a = it->second;
    if (!a.hasKeys) return a.stick;
    const double now = World::Instance().clock().time;
    // Never negative, so a clock that has gone back cannot move the value away from its target.
    const float dt = static_cast<float>(std::max(0.0, now - a.smoothedAt));
    a.smoothedAt = now;
    const float target = KeysRaw(a.keys);
    if (target != 0) {
        // Opposite signs mean a reversal: from 0.6 with target -1 the value restarts at 0 instead
        // of first travelling back down.
        if (a.keys.snap && a.smoothed * target < 0) a.smoothed = 0;
        a.smoothed = MathUtil::MoveTowards(a.smoothed, target, std::max(a.keys.sensitivity, 0.0f) * dt);
    } else {
        a.smoothed = MathUtil::MoveTowards(a.smoothed, 0, std::max(a.keys.gravity, 0.0f) * dt);
    }
    return Stronger(a.stick, a.smoothed);
}

bool Input::GetButton(const std::string& name)
{
    return AnyButtonSource(name, [](const Edge& e) { return e.held; });
}
bool Input::GetButtonDown(const std::string& name) { return AnyButtonSource(name, Down); }
bool Input::GetButtonUp(const std::string& name) { return AnyButtonSource(name, Up); }

bool Input::GetKey(KeyCode key) { return Held(key); }
bool Input::GetKeyDown(KeyCode key)
{
    auto* e = EdgeOfKey(key);
    return e && Down(*e);
}
bool Input::GetKeyUp(KeyCode key)
{
    auto* e = EdgeOfKey(key);
    return e && Up(*e);
}

// Buttons pressed by name count too, not just keys and the mouse.
bool Input::anyKey()
{
    auto& s = S();
    return std::any_of(s.keys.begin(), s.keys.end(), [](const Edge& e) { return e.held; }) ||
           std::any_of(s.mouse.begin(), s.mouse.end(), [](const Edge& e) { return e.held; }) ||
           std::any_of(s.buttons.begin(), s.buttons.end(), [](const auto& b) { return b.second.held; });
}

bool Input::anyKeyDown()
{
    auto& s = S();
    return std::any_of(s.keys.begin(), s.keys.end(), Down) || std::any_of(s.mouse.begin(), s.mouse.end(), Down) ||
           std::any_of(s.buttons.begin(), s.buttons.end(), [](const auto& b) { return Down(b.second); });
}

std::string_view Input::KeyName(KeyCode key)
{
    const auto i = static_cast<std::size_t>(key);
    return i >= 1 && i < std::size(kKeyNames) ? kKeyNames[i] : std::string_view();
}

// Builds the list afresh on each call, in order of finger id since the map is sorted, unless
// explicit touches are set.
std::vector<Touch> Input::touches()
{
    auto& s = S();
    if (s.useExplicit) return s.explicitTouches;
    const std::int64_t frame = Frame();
    std::vector<Touch> out;
    for (auto it = s.fingers.begin(); it != s.fingers.end();) {
        Finger& f = it->second;
        // A finger that ended in frame 12 is still reported in 12 and is erased by the first read
        // after it.
        if (f.endedFrame >= 0 && f.endedFrame < frame) {
            it = s.fingers.erase(it);
            continue;
        }
        // A finger fed during this frame begins in the next one and stays hidden until then.
        if (f.beganFrame <= frame) {
            Touch t;
            t.fingerId = it->first;
            t.position = t.rawPosition = f.position;
            t.deltaTime = Time::unscaledDeltaTime();
            // The order of the tests sets the priority: an end outranks a beginning, which
            // outranks a move.
            if (f.endedFrame == frame)
                t.phase = f.canceled ? TouchPhase::Canceled : TouchPhase::Ended;
            else if (f.beganFrame == frame)
                t.phase = TouchPhase::Began;
            else if (f.movedFrame == frame)
                t.phase = TouchPhase::Moved;
            else
                t.phase = TouchPhase::Stationary;
            if (f.movedFrame == frame && f.beganFrame != frame) t.deltaPosition = f.delta;
            out.push_back(t);
        }
        ++it;
    }
    return out;
}

int Input::touchCount() { return static_cast<int>(touches().size()); }

// Goes through touches(), so an index holds only within one frame: when a finger is dropped, later
// ones shift down.
Touch Input::GetTouch(int index)
{
    auto all = touches();
    if (index < 0 || index >= static_cast<int>(all.size())) return {};
    return all[static_cast<std::size_t>(index)];
}

bool Input::touchSupported() { return S().touchSupported; }
void Input::SetTouchSupported(bool on) { S().touchSupported = on; }

Vector3 Input::mousePosition() { return S().mousePosition; }
bool Input::mousePresent() { return true; }
// The stored value is left in place and simply stops matching once its frame has passed.
Vector2 Input::mouseScrollDelta() { return S().scrollFrame == Frame() ? S().scroll : Vector2::zero(); }

bool Input::GetMouseButton(int button)
{
    auto* e = MouseEdge(button);
    return e && e->held;
}
bool Input::GetMouseButtonDown(int button)
{
    auto* e = MouseEdge(button);
    return e && Down(*e);
}
bool Input::GetMouseButtonUp(int button)
{
    auto* e = MouseEdge(button);
    return e && Up(*e);
}

namespace {
// Turns NaN and infinities into 0, so that one bad sample cannot spread through later sums such as
// a finger's delta.
float Sane(float v) { return std::isfinite(v) ? v : 0.0f; }
Vector2 Sane(Vector2 v) { return {Sane(v.x), Sane(v.y)}; }
}  // namespace

// An unknown name creates an axis without keys, which GetAxis then returns unsmoothed.
void Input::SetAxis(const std::string& name, float value)
{
    S().axes[name].stick = MathUtil::Clamp(Sane(value), -1, 1);
}

void Input::PressButton(const std::string& name) { Press(S().buttons[name]); }
void Input::ReleaseButton(const std::string& name)
{
    auto& b = S().buttons;
    // Uses find rather than [], so releasing a name that was never pressed adds no entry.
    if (auto it = b.find(name); it != b.end()) Release(it->second);
}

void Input::PressKey(KeyCode key)
{
    if (auto* e = EdgeOfKey(key)) Press(*e);
}
void Input::ReleaseKey(KeyCode key)
{
    if (auto* e = EdgeOfKey(key)) Release(*e);
}

void Input::SetMousePosition(Vector3 p) { S().mousePosition = {Sane(p.x), Sane(p.y), Sane(p.z)}; }
void Input::PressMouseButton(int button)
{
    if (auto* e = MouseEdge(button)) Press(*e);
}
void Input::ReleaseMouseButton(int button)
{
    if (auto* e = MouseEdge(button)) Release(*e);
}

void Input::SetMouseScrollDelta(Vector2 delta)
{
    auto& s = S();
    s.scroll = Sane(delta);
    // A second call before that frame replaces the first; movements are not added up.
    s.scrollFrame = Frame() + 1;
}

// Puts fingers back in charge if explicit touches were set. Reusing an id overwrites the old
// finger, including one that has ended but is not yet erased.
void Input::BeginTouch(int fingerId, Vector2 position)
{
    auto& s = S();
    s.useExplicit = false;
    Finger f;
    f.position = Sane(position);
    f.beganFrame = Frame() + 1;
    s.fingers[fingerId] = f;
}

void Input::MoveTouch(int fingerId, Vector2 position)
{
    auto& s = S();
    auto it = s.fingers.find(fingerId);
    if (it == s.fingers.end() || it->second.endedFrame >= 0) return;
    Finger& f = it->second;
    const std::int64_t next = Frame() + 1;
    // The first move for a frame clears the old delta, and later ones add to it: from x = 0, moves
    // to 5 and then 8 report 8.
    if (f.movedFrame != next) f.delta = Vector2::zero();
    position = Sane(position);
    f.delta += position - f.position;
    f.position = position;
    f.movedFrame = next;
}

void Input::EndTouch(int fingerId)
{
    auto& s = S();
    auto it = s.fingers.find(fingerId);
    if (it == s.fingers.end() || it->second.endedFrame >= 0) return;
    // The max keeps the end from falling before the finger's first frame. A finger already ended
    // keeps its first end frame.
    it->second.endedFrame = std::max(Frame() + 1, it->second.beganFrame);
}

void Input::CancelTouch(int fingerId)
{
    auto& s = S();
    auto it = s.fingers.find(fingerId);
    if (it == s.fingers.end() || it->second.endedFrame >= 0) return;
    it->second.canceled = true;
    it->second.endedFrame = std::max(Frame() + 1, it->second.beganFrame);
}

// A non-empty list also discards the tracked fingers, so they do not reappear when an empty list
// is set later.
void Input::SetTouches(std::vector<Touch> touches)
{
    auto& s = S();
    s.explicitTouches = std::move(touches);
    s.useExplicit = !s.explicitTouches.empty();
    if (s.useExplicit) s.fingers.clear();
}

// Replaces the keys but keeps the stick value and the smoothed value of an existing axis.
void Input::DefineAxis(const std::string& name, AxisKeys keys)
{
    auto& a = S().axes[name];
    a.keys = keys;
    a.hasKeys = true;
}

// Replaces the whole key list rather than adding to it; a press made by name is stored apart and
// is unaffected.
void Input::DefineButton(const std::string& name, std::vector<KeyCode> keys) { S().buttonKeys[name] = std::move(keys); }

// Keys stay held, so an axis whose key is down climbs again from 0 on later reads.
void Input::ResetInputAxes()
{
    for (auto& [name, a] : S().axes) {
        a.stick = 0;
        a.smoothed = 0;
    }
}

// The State constructor puts the default axes and buttons back, so custom definitions are lost as
// well.
void Input::Reset() { S() = State(); }

}  // namespace engine
