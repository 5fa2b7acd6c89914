/*
 * Holds a timed list of input events and plays them into engine::Input. Events come from a JSON or
 * text file through Load, or from command line shortcuts through AddPress and AddAxis, and all of
 * them pass through Add, which checks them, splits taps and keeps the list sorted by frame. Apply
 * then feeds the events of one frame. Arguments stay text until Feed converts them, which it does
 * without error handling because Check has already accepted them.
 */
#include "InputScript.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <stdexcept>

#include "engine/core/Errors.h"
#include "engine/core/Input.h"
#include "engine/io/AtomicFile.h"
#include "engine/io/Json.h"

namespace truckcore {

namespace {

// The arguments each event takes: "n" a name, "k" a key, "i" an integer, "f" a number.
const std::vector<std::pair<std::string, std::string>>& Actions()
{
    // The length of the second string is also the argument count: "iff" asks for an integer and
    // two numbers. An event added here needs a branch in Feed too, or a split in Add, else it is
    // accepted and does nothing.
    static const std::vector<std::pair<std::string, std::string>> actions = {
        {"axis", "nf"},  {"press", "n"},  {"release", "n"},   {"tap", "n"},     {"keydown", "k"},
        {"keyup", "k"},  {"keytap", "k"}, {"touch", "iff"},   {"move", "iff"},  {"lift", "i"},
        {"cancel", "i"}, {"mouse", "ff"}, {"mousedown", "i"}, {"mouseup", "i"}, {"scroll", "ff"},
    };
    return actions;
}

bool ParseNumber(const std::string& text, double& out)
{
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    // The whole text must be used up, so "12abc" fails although it begins with a number. Empty
    // text, leading spaces and a leading plus sign fail as well.
    return ec == std::errc() && p == end;
}

bool ParseInteger(const std::string& text, long& out)
{
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && p == end;
}

// For arguments that Check has passed; text that does not parse would quietly give 0, as it would
// in Integer, and Key would give None.
float Number(const std::string& text)
{
    double v = 0;
    ParseNumber(text, v);
    return static_cast<float>(v);
}

int Integer(const std::string& text)
{
    long v = 0;
    ParseInteger(text, v);
    return static_cast<int>(v);
}

engine::KeyCode Key(const std::string& name)
{
    engine::KeyCode key = engine::KeyCode::None;
    engine::Input::KeyFromName(name, key);
    return key;
}

// A JSON argument as the text form writes it.
std::string ArgumentText(const nlohmann::json& v)
{
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    if (v.is_number()) {
        // The stream writes a fraction briefly, 0.5 as "0.5", with six significant digits at most.
        std::ostringstream out;
        out << v.get<double>();
        return out.str();
    }
    return v.dump();
}

}  // namespace

// Returns the fault as a sentence, or empty text for a good event. The caller puts the place in
// front, so the same words serve files and command line options.
std::string InputScript::Check(const Event& e)
{
    if (e.frame < 1) return "frames count from 1, the first frame";
    auto it = std::find_if(Actions().begin(), Actions().end(), [&](auto& a) { return a.first == e.action; });
    if (it == Actions().end()) {
        std::string known;
        for (auto& a : Actions()) known += (known.empty() ? "" : ", ") + a.first;
        return "no event '" + e.action + "' (the events: " + known + ")";
    }
    const std::string& kinds = it->second;
    // Comes before the loop below, which indexes the arguments by the position of their kind; Feed
    // relies on the same count.
    if (e.args.size() != kinds.size())
        return "'" + e.action + "' takes " + std::to_string(kinds.size()) + " argument(s), not " +
               std::to_string(e.args.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const std::string& a = e.args[i];
        double number = 0;
        long integer = 0;
        engine::KeyCode key;
        if (kinds[i] == 'f' && !ParseNumber(a, number)) return "'" + a + "' is not a number";
        if (kinds[i] == 'i' && !ParseInteger(a, integer)) return "'" + a + "' is not an integer";
        if (kinds[i] == 'k' && !engine::Input::KeyFromName(a, key))
            return "no key '" + a + "' (keys are named A..Z, Alpha0..Alpha9, Space, Return, UpArrow, LeftControl, ...)";
        if (kinds[i] == 'n' && a.empty()) return "the name is empty";
    }
    return {};
}

void InputScript::Add(Event e, const std::string& where)
{
    if (auto fault = Check(e); !fault.empty()) throw engine::FormatException(where + ": " + fault);
    // A tap is a press and, a frame later, the release.
    if (e.action == "tap" || e.action == "keytap") {
        // A tap at frame 10 becomes a press at 10 and a release at 11, so the game sees the button
        // down for a frame. Both halves go through Add again under names that are not split
        // further, so the recursion ends there.
        Event release = e;
        ++release.frame;
        release.action = e.action == "tap" ? "release" : "keyup";
        e.action = e.action == "tap" ? "press" : "keydown";
        Add(std::move(e), where);
        Add(std::move(release), where);
        return;
    }
    // The upper bound puts a new event behind those already there for its frame, so events of one
    // frame are fed in the order they were added. Apply needs the list sorted for its search.
    auto at = std::upper_bound(events_.begin(), events_.end(), e.frame,
                               [](long frame, const Event& x) { return frame < x.frame; });
    events_.insert(at, std::move(e));
}

void InputScript::Load(const std::string& path)
{
    const std::string text = engine::ReadWholeTextFile(path);
    const auto first = text.find_first_not_of(" \t\r\n");
    // The first character that is not blank decides the format. An opening brace counts as JSON
    // too, so a single object is answered with the message about an array and not with one about a
    // bad frame number.
    if (first != std::string::npos && (text[first] == '[' || text[first] == '{')) {
        const nlohmann::json doc = engine::ParseJsonText(text, "The input script '" + path + "'");
        if (!doc.is_array()) throw engine::FormatException("The input script '" + path + "' is a JSON array of events");
        for (std::size_t i = 0; i < doc.size(); ++i) {
            const std::string where = path + ": event " + std::to_string(i + 1);
            const auto& entry = doc[i];
            // Exactly two keys, one of them the frame, so the other must be the event. With
            // {"frame": 3, "axis": ["Horizontal", 1]} the event is axis and its arguments are
            // "Horizontal" and "1".
            if (!entry.is_object() || !entry.contains("frame") || !entry["frame"].is_number_integer() ||
                entry.size() != 2)
                throw engine::FormatException(where + ": an event is {\"frame\": N, \"<event>\": arguments}");
            Event e;
            e.frame = entry["frame"].get<long>();
            for (auto it = entry.begin(); it != entry.end(); ++it) {
                if (it.key() == "frame") continue;
                e.action = it.key();
                // A lone value stands for a list of one, so "press": "Fire1" needs no brackets.
                if (it.value().is_array())
                    for (auto& a : it.value()) e.args.push_back(ArgumentText(a));
                else
                    e.args.push_back(ArgumentText(it.value()));
            }
            Add(std::move(e), where);
        }
        return;
    }
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // Cut before the words are split, so a comment may follow an event on its line; it also
        // means that no argument in the text form can contain a '#'.
        if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string frame;
        // Blank and comment lines are skipped but still counted, so the numbers in messages match
        // the file.
        if (!(words >> frame)) continue;
        const std::string where = path + ":" + std::to_string(number);
        Event e;
        if (!ParseInteger(frame, e.frame)) throw engine::FormatException(where + ": '" + frame + "' is not a frame");
        if (!(words >> e.action)) throw engine::FormatException(where + ": no event after the frame");
        for (std::string a; words >> a;) e.args.push_back(a);
        Add(std::move(e), where);
    }
}

void InputScript::AddPress(const std::string& shortcut)
{
    // The last '@' separates the frame: "Fire1@30" taps Fire1 at frame 30, with the release at 31.
    // Without one, substr takes the whole text as the name and the frame stays 1.
    const auto at = shortcut.rfind('@');
    Event e;
    e.frame = 1;
    e.action = "tap";
    e.args = {shortcut.substr(0, at)};
    if (at != std::string::npos && !ParseInteger(shortcut.substr(at + 1), e.frame))
        throw std::invalid_argument("--press " + shortcut + ": '" + shortcut.substr(at + 1) + "' is not a frame");
    try {
        Add(std::move(e), "--press " + shortcut);
    } catch (const engine::FormatException& fault) {
        // Both shortcuts report a bad value as invalid_argument, whether the frame did not parse
        // or Add refused the event.
        throw std::invalid_argument(fault.what());
    }
}

void InputScript::AddAxis(const std::string& shortcut)
{
    const auto at = shortcut.rfind('@');
    const std::string assignment = shortcut.substr(0, at);
    // Splits at the first '=' once the frame is off: "Horizontal=-0.5@10" gives the name
    // "Horizontal", the value "-0.5" and frame 10. An empty name or value is left for Check to
    // refuse.
    const auto equals = assignment.find('=');
    if (equals == std::string::npos) throw std::invalid_argument("--axis " + shortcut + ": give NAME=VALUE[@FRAME]");
    Event e;
    e.frame = 1;
    e.action = "axis";
    e.args = {assignment.substr(0, equals), assignment.substr(equals + 1)};
    if (at != std::string::npos && !ParseInteger(shortcut.substr(at + 1), e.frame))
        throw std::invalid_argument("--axis " + shortcut + ": '" + shortcut.substr(at + 1) + "' is not a frame");
    try {
        Add(std::move(e), "--axis " + shortcut);
    } catch (const engine::FormatException& fault) {
        throw std::invalid_argument(fault.what());
    }
}

// Keeps no position between calls; each call searches for the first event of its frame. Events of
// a frame that is never passed in are not made up later, and passing a frame twice feeds its
// events twice.
void InputScript::Apply(long frame) const
{
    auto from =
        std::lower_bound(events_.begin(), events_.end(), frame, [](const Event& x, long f) { return x.frame < f; });
    for (auto it = from; it != events_.end() && it->frame == frame; ++it) Feed(*it);
}

// There is no branch for tap or keytap because Add has replaced them with their two halves by now.
// The arguments are indexed without a test, as their count was settled on entry.
void InputScript::Feed(const Event& e)
{
    using engine::Input;
    const auto& a = e.args;
    if (e.action == "axis") return Input::SetAxis(a[0], Number(a[1]));
    if (e.action == "press") return Input::PressButton(a[0]);
    if (e.action == "release") return Input::ReleaseButton(a[0]);
    if (e.action == "keydown") return Input::PressKey(Key(a[0]));
    if (e.action == "keyup") return Input::ReleaseKey(Key(a[0]));
    if (e.action == "touch") return Input::BeginTouch(Integer(a[0]), {Number(a[1]), Number(a[2])});
    if (e.action == "move") return Input::MoveTouch(Integer(a[0]), {Number(a[1]), Number(a[2])});
    if (e.action == "lift") return Input::EndTouch(Integer(a[0]));
    if (e.action == "cancel") return Input::CancelTouch(Integer(a[0]));
    if (e.action == "mouse") return Input::SetMousePosition({Number(a[0]), Number(a[1]), 0});
    if (e.action == "mousedown") return Input::PressMouseButton(Integer(a[0]));
    if (e.action == "mouseup") return Input::ReleaseMouseButton(Integer(a[0]));
    if (e.action == "scroll") return Input::SetMouseScrollDelta({Number(a[0]), Number(a[1])});
}

}  // namespace truckcore
