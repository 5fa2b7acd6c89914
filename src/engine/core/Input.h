#pragma once
// Player input from a scriptable source. Tests and the player's autopilot feed it through
// the setters; game code reads it the usual way: virtual axes and buttons by name, keys,
// touches and the mouse.
//
// Timing. A press or release is an edge: the frame after the one in which it was fed
// (or the next frame to start, when fed between frames) reports it through GetButtonDown
// / GetButtonUp / GetKeyDown / GetKeyUp. Read inside a fixed step, an edge is reported by
// exactly the first fixed step after it was fed, however many fixed steps the frames
// hold, so physics code neither misses nor repeats it. Held states and stick values
// apply at once.
//
// Virtual axes. An axis is a stick value (SetAxis) and, optionally, a pair of key pairs
// (DefineAxis). GetAxisRaw gives whichever source is further from 0, the keys as -1, 0 or
// 1; GetAxis gives the same with the keys' contribution moving towards its target at
// `sensitivity` per second and back to 0 at `gravity` per second (snapping through 0 on
// reversal). Defaults: "Horizontal" on left/right arrows and A/D, "Vertical" on down/up
// arrows and S/W; buttons "Fire1" (left Ctrl, mouse 0), "Fire2" (left Alt, mouse 1),
// "Fire3" (left Shift, mouse 2), "Jump" (Space), "Submit" (Return), "Cancel" (Escape).
// Unknown names read as 0 and not pressed.
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Vector.h"

namespace engine {

enum class KeyCode {
    None,
    Backspace,
    Tab,
    Return,
    Escape,
    Space,
    Delete,
    Alpha0,
    Alpha1,
    Alpha2,
    Alpha3,
    Alpha4,
    Alpha5,
    Alpha6,
    Alpha7,
    Alpha8,
    Alpha9,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    UpArrow,
    DownArrow,
    RightArrow,
    LeftArrow,
    Insert,
    Home,
    End,
    PageUp,
    PageDown,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    RightShift,
    LeftShift,
    RightControl,
    LeftControl,
    RightAlt,
    LeftAlt,
    Mouse0,
    Mouse1,
    Mouse2,
    Mouse3,
    Mouse4,
    Mouse5,
    Mouse6,
    Count
};

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vector2 position;
    Vector2 rawPosition;
    // Movement since the previous frame.
    Vector2 deltaPosition;
    float deltaTime = 0;
    int tapCount = 1;
    TouchPhase phase = TouchPhase::Began;
};

struct AxisKeys {
    KeyCode negative = KeyCode::None;
    KeyCode positive = KeyCode::None;
    KeyCode altNegative = KeyCode::None;
    KeyCode altPositive = KeyCode::None;
    float sensitivity = 3;
    float gravity = 3;
    bool snap = true;
};

class Input {
public:
    // Reading.
    static float GetAxis(const std::string& name);
    static float GetAxisRaw(const std::string& name);
    static bool GetButton(const std::string& name);
    static bool GetButtonDown(const std::string& name);
    static bool GetButtonUp(const std::string& name);
    static bool GetKey(KeyCode key);
    static bool GetKeyDown(KeyCode key);
    static bool GetKeyUp(KeyCode key);
    static bool anyKey();
    static bool anyKeyDown();
    // A key's name is its enumerator's ("Space", "A", "Alpha1", "LeftShift"); empty for
    // None and Count.
    static std::string_view KeyName(KeyCode key);
    // The key of that name, letter case ignored; false when no key has it.
    static bool KeyFromName(std::string_view name, KeyCode& key);

    static int touchCount();
    // Index 0 .. touchCount() - 1; out of range gives a default touch.
    static Touch GetTouch(int index);
    static std::vector<Touch> touches();
    static bool touchSupported();

    // Pixels from the bottom-left of the screen.
    static Vector3 mousePosition();
    static bool mousePresent();
    // The wheel's movement in this frame.
    static Vector2 mouseScrollDelta();
    // 0 left, 1 right, 2 middle.
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);

    // Feeding.
    // A stick: clamped to -1 .. 1, read as given until set again.
    static void SetAxis(const std::string& name, float value);
    static void PressButton(const std::string& name);
    static void ReleaseButton(const std::string& name);
    static void PressKey(KeyCode key);
    static void ReleaseKey(KeyCode key);
    static void SetMousePosition(Vector3 position);
    static void PressMouseButton(int button);
    static void ReleaseMouseButton(int button);
    // Reported by mouseScrollDelta in the next frame only.
    static void SetMouseScrollDelta(Vector2 delta);
    static void SetTouchSupported(bool on);
    // Fingers with phases worked out frame by frame: Began in the first frame, Moved in a
    // frame after a move, Stationary otherwise, Ended (or Canceled) in the frame after the
    // finger lifts, then gone.
    static void BeginTouch(int fingerId, Vector2 position);
    static void MoveTouch(int fingerId, Vector2 position);
    static void EndTouch(int fingerId);
    static void CancelTouch(int fingerId);
    // Touches reported exactly as given, phases included, until replaced; an empty list
    // gives the fingers back to Begin/Move/EndTouch.
    static void SetTouches(std::vector<Touch> touches);

    // Configuration.
    static void DefineAxis(const std::string& name, AxisKeys keys);
    static void DefineButton(const std::string& name, std::vector<KeyCode> keys);
    // Sticks and smoothed axes back to 0.
    static void ResetInputAxes();
    // Everything released and forgotten; the default axes and buttons again.
    static void Reset();
};

}  // namespace engine
