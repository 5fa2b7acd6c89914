#pragma once
// The immediate-mode GUI pass. Nothing is rasterised: each frame's calls are recorded
// so that tests and the player's report can read what was drawn.
#include <string>
#include <vector>

#include "engine/math/Rect.h"

namespace engine {

// How a control is drawn; a font size of 0 is the skin's default size.
struct GUIStyle {
    int fontSize = 0;
    bool stretchWidth = false;
    bool stretchHeight = false;
};

struct GuiRecord {
    enum class Kind { Label, Box, Button } kind = Kind::Label;
    Rect rect;
    std::string text;
    GUIStyle style;
};

class GUI {
public:
    static void Label(const Rect& rect, const std::string& text);
    static void Label(const Rect& rect, const std::string& text, const GUIStyle& style);
    static void Box(const Rect& rect, const std::string& text);
    // Returns whether the button was clicked this frame (a click queued with Click()).
    static bool Button(const Rect& rect, const std::string& text);

    // What the latest GUI pass drew, in call order (read it between frames).
    static std::vector<GuiRecord> LastFrame();
    // Makes the next Button call with this text report a click.
    static void Click(const std::string& text);

    // Called by the world at the start of each GUI pass.
    static void BeginFrame();
};

}  // namespace engine
