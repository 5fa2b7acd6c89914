// Engine.Input and the values it hands out: scripts read the player's input the way game
// code does (virtual axes and buttons by name, keys by name or code, touches, the mouse);
// feeding it stays with the program (tests, the player's autopilot).
#include <string>

#include "engine/core/Errors.h"
#include "engine/core/Input.h"
#include "script/Class.h"
#include "script/EngineTypes.h"

namespace script {

using namespace engine;

namespace {

// Enumerations are tables of constants.
struct KeyCodeNames {};
struct TouchPhaseNames {};

KeyCode KeyOf(const std::string& name)
{
    KeyCode key;
    if (!Input::KeyFromName(name, key)) throw ArgumentException("Input: no key is named \"" + name + "\"");
    return key;
}

KeyCode KeyOf(int code)
{
    if (code <= static_cast<int>(KeyCode::None) || code >= static_cast<int>(KeyCode::Count))
        throw ArgumentException("Input: no key has the code " + std::to_string(code));
    return static_cast<KeyCode>(code);
}

// A key query taking the key's name or its code (Engine.KeyCode.Space).
template <bool (*Query)(KeyCode)>
auto ByNameOrCode()
{
    return Overloads([](const std::string& name) { return Query(KeyOf(name)); },
                     [](int code) { return Query(KeyOf(code)); });
}

}  // namespace

void DescribeInput()
{
    Describe<KeyCodeNames>("Engine.KeyCode", [](Class<KeyCodeNames>& c) {
        for (int k = static_cast<int>(KeyCode::None) + 1; k < static_cast<int>(KeyCode::Count); ++k)
            c.Constant(std::string(Input::KeyName(static_cast<KeyCode>(k))), k);
    });
    Describe<TouchPhaseNames>("Engine.TouchPhase", [](Class<TouchPhaseNames>& c) {
        c.Constant("Began", static_cast<int>(TouchPhase::Began))
            .Constant("Moved", static_cast<int>(TouchPhase::Moved))
            .Constant("Stationary", static_cast<int>(TouchPhase::Stationary))
            .Constant("Ended", static_cast<int>(TouchPhase::Ended))
            .Constant("Canceled", static_cast<int>(TouchPhase::Canceled));
    });
    // A touch is a value: what a script holds is the finger as it was when read.
    Describe<Touch>("Engine.Touch", [](Class<Touch>& c) {
        c.ReadOnlyField("fingerId", &Touch::fingerId)
            .ReadOnlyField("position", &Touch::position)
            .ReadOnlyField("rawPosition", &Touch::rawPosition)
            .ReadOnlyField("deltaPosition", &Touch::deltaPosition)
            .ReadOnlyField("deltaTime", &Touch::deltaTime)
            .ReadOnlyField("tapCount", &Touch::tapCount)
            .ReadOnlyField("phase", &Touch::phase);
    });
    Describe<Input>("Engine.Input", [](Class<Input>& c) {
        c.Static("GetAxis", &Input::GetAxis)
            .Static("GetAxisRaw", &Input::GetAxisRaw)
            .Static("GetButton", &Input::GetButton)
            .Static("GetButtonDown", &Input::GetButtonDown)
            .Static("GetButtonUp", &Input::GetButtonUp)
            .Static("GetKey", ByNameOrCode<&Input::GetKey>())
            .Static("GetKeyDown", ByNameOrCode<&Input::GetKeyDown>())
            .Static("GetKeyUp", ByNameOrCode<&Input::GetKeyUp>())
            .StaticProperty("anyKey", &Input::anyKey)
            .StaticProperty("anyKeyDown", &Input::anyKeyDown)
            .StaticProperty("touchCount", &Input::touchCount)
            .StaticProperty("touchSupported", &Input::touchSupported)
            .StaticProperty("touches", &Input::touches)
            // Indexes count from 0, as touchCount does.
            .Static("GetTouch",
                    [](int index) {
                        if (index < 0 || index >= Input::touchCount())
                            throw ArgumentException("Input.GetTouch: no touch " + std::to_string(index) +
                                                    " (touchCount is " + std::to_string(Input::touchCount()) + ")");
                        return Input::GetTouch(index);
                    })
            .StaticProperty("mousePosition", &Input::mousePosition)
            .StaticProperty("mousePresent", &Input::mousePresent)
            .StaticProperty("mouseScrollDelta", &Input::mouseScrollDelta)
            .Static("GetMouseButton", &Input::GetMouseButton)
            .Static("GetMouseButtonDown", &Input::GetMouseButtonDown)
            .Static("GetMouseButtonUp", &Input::GetMouseButtonUp)
            // A virtual stick a script moves itself: an autopilot, a replay, touch controls
            // drawn by the game. Read back by GetAxis like fed input.
            .Static("SetAxis", &Input::SetAxis);
    });
}

}  // namespace script
