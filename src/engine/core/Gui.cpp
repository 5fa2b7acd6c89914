/*
 * Appends each control call to a list held by the current context, which BeginFrame empties, so
 * LastFrame copies out what was drawn since then. Queued clicks outlive BeginFrame and wait until
 * a button with the same text takes them.
 */
#include "engine/core/Gui.h"

#include <algorithm>

#include "engine/core/Context.h"

namespace engine {

namespace {
struct GuiState {
    std::vector<GuiRecord> current;
    std::vector<std::string> clicks;
};
GuiState& State() { return Context::Current().Get<GuiState>(); }
}  // namespace

void GUI::BeginFrame() { State().current.clear(); }

void GUI::Label(const Rect& rect, const std::string& text)
{
    State().current.push_back({GuiRecord::Kind::Label, rect, text});
}

void GUI::Label(const Rect& rect, const std::string& text, const GUIStyle& style)
{
    State().current.push_back({GuiRecord::Kind::Label, rect, text, style});
}

void GUI::Box(const Rect& rect, const std::string& text)
{
    State().current.push_back({GuiRecord::Kind::Box, rect, text});
}

bool GUI::Button(const Rect& rect, const std::string& text)
{
    auto& s = State();
    s.current.push_back({GuiRecord::Kind::Button, rect, text});
    // Takes out only the first match, so a click queued twice makes two Button calls return true.
    auto it = std::find(s.clicks.begin(), s.clicks.end(), text);
    if (it == s.clicks.end()) return false;
    s.clicks.erase(it);
    return true;
}

std::vector<GuiRecord> GUI::LastFrame() { return State().current; }

void GUI::Click(const std::string& text) { State().clicks.push_back(text); }

}  // namespace engine
