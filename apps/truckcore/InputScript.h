#pragma once
// `truckcore play --input FILE`: the player's input by frame, fed to engine::Input just
// before the frame it is given for (so a press at frame N shows in frame N). The same
// vocabulary in two forms:
//
//   text, one event a line ("#" starts a comment):     JSON, an array of objects:
//     1   axis Vertical 1                                [{"frame": 1, "axis": ["Vertical", 1]},
//     60  tap Fire1                                       {"frame": 60, "tap": "Fire1"},
//     90  touch 0 640 360                                 {"frame": 90, "touch": [0, 640, 360]}]
//
// Events: axis NAME VALUE; press NAME, release NAME, tap NAME (press, released the next
// frame) for virtual buttons; keydown KEY, keyup KEY, keytap KEY; touch ID X Y (a finger
// down), move ID X Y, lift ID, cancel ID; mouse X Y, mousedown B, mouseup B, scroll DX DY.
// Frames count from 1, the first frame (the log's frame numbers); events of one frame
// apply in the order given.
#include <string>
#include <vector>

namespace truckcore {

class InputScript {
public:
    // Reads a script; a fault raises engine::FormatException naming the file, the line (or
    // the entry) and what is wrong.
    void Load(const std::string& path);
    // The shortcuts: "--press NAME[@FRAME]" taps a button, "--axis NAME=VALUE[@FRAME]" sets
    // an axis (frame 1 when left out). A fault raises
    // std::invalid_argument.
    void AddPress(const std::string& shortcut);
    void AddAxis(const std::string& shortcut);

    // Feeds the events given for this frame.
    void Apply(long frame) const;
    bool empty() const { return events_.empty(); }

private:
    struct Event {
        long frame = 0;
        std::string action;
        std::vector<std::string> args;
    };
    // Checks an event's action and arguments; the error text, or empty.
    static std::string Check(const Event& e);
    void Add(Event e, const std::string& where);
    static void Feed(const Event& e);

    std::vector<Event> events_;  // by frame, then in the order given
};

}  // namespace truckcore
