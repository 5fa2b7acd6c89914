// What a game's scripts reach after the real boot: every manager (through the facade,
// the helper and any manager's accessors), the download worker with a callback on the
// main thread, the player's input, the version check as something to wait on, the
// animator's IK pass, and the gizmo pass's editor mode.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "BootFixture.h"
#include "engine/core/Application.h"
#include "engine/core/Entity.h"
#include "engine/core/Input.h"
#include "engine/math/Bounds.h"
#include "engine/render/Gizmos.h"
#include "engine/ui/Text.h"

using namespace LuaFramework;
namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

namespace {
using ScriptsReach = boottest::Booted;
}  // namespace

TEST_F(ScriptsReach, TheManagersByTheFacadeTheHelperAndEachOthersAccessors)
{
    // Names assigned without local become Lua globals, which is how the checks below read them;
    // helper and facade are local and end with the chunk. select(2, pcall(...)) drops the success
    // flag and keeps the error text, so a refused message body neither stops the chunk nor loses
    // its reason.
    lua->DoString(R"(
        local helper = LuaFramework.LuaHelper
        local facade = LuaFramework.AppFacade.Instance
        timer = helper.GetTimerManager()
        pool = helper.GetObjectPoolManager()
        thread = helper.GetThreadManager()
        ownClasses = IsInstanceOf(timer, LuaFramework.TimerManager) and IsInstanceOf(pool, LuaFramework.ObjectPoolManager)
            and IsInstanceOf(thread, LuaFramework.ThreadManager)
        byName = facade:GetManager(LuaFramework.ManagerName.Timer) == timer
            and facade:GetManager("ObjectPoolManager") == pool and facade:GetManager("ThreadManager") == thread
        unknown = facade:GetManager("TimerManager")  -- the timers' registry name is "TimeManager"
        accessors = pool.TimerManager == timer and timer.ThreadManager == thread and thread.ObjPoolManager == pool
            and timer.facade.IsInstance

        -- Each one used through what the script got.
        pool:CreatePool("crates", 1, 1, Engine.Entity.New("Crate"))
        crate = pool:Get("crates")
        facade:GetManager("TimeManager"):StartTimer(0.5)
        interval = timer.Interval
        facade:SendMessageCommand(LuaFramework.NotiConst.UPDATE_MESSAGE, "from a script")
        badBody = select(2, pcall(function() facade:SendMessageCommand("UpdateMessage", {}) end))
    )");
    EXPECT_TRUE(lua->GetGlobal<bool>("ownClasses"));
    EXPECT_TRUE(lua->GetGlobal<bool>("byName"));
    // A name that was never registered gives the script a null, not an error, so the chunk runs on
    // past that lookup.
    EXPECT_TRUE(lua->GetGlobal<script::Any>("unknown").IsNull());
    EXPECT_TRUE(lua->GetGlobal<bool>("accessors"));
    auto crate = lua->GetGlobal<engine::Ref<engine::Entity>>("crate");
    // Stops the test here if the pool returned nothing, because the next line dereferences the
    // entity.
    ASSERT_TRUE(crate);
    EXPECT_TRUE(crate->active());
    // The interval was set through the facade's "TimeManager" and read through the helper's timer,
    // so 0.5 shows that both lead to the same object.
    EXPECT_FLOAT_EQ(lua->GetGlobal<float>("interval"), 0.5f);
    // The loading view heard the script's message.
    EXPECT_EQ(engine::Entity::Find("ZipText")->GetComponent<engine::Text>()->text, "from a script");
    // The empty Lua table is refused as a message body. Had the call gone through, badBody would
    // be nil and hold no text.
    EXPECT_NE(lua->GetGlobal<std::string>("badBody").find("not a table"), std::string::npos);
}

TEST_F(ScriptsReach, ADownloadJobOfAScriptReportsToItOnTheMainThread)
{
    // The directory must exist first, since an output stream creates the file but not the folders
    // above it.
    fs::create_directories(root);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the job can read it.
    std::ofstream(root / "source.txt") << "payload";
    const auto main = std::this_thread::get_id();
    int offMain = 0;
    // The comparison adds 0 or 1, so offMain counts the callbacks that ran away from this thread.
    // The function holds references to two locals and may be called only while this test body
    // runs.
    lua->SetGlobal("onWhichThread", std::function<void()>([&] { offMain += std::this_thread::get_id() != main; }));
    lua->SetGlobal("src", "file://" + (root / "source.txt").string());
    lua->SetGlobal("dst", (root / "copy.txt").string());
    // The globals src and dst are read while this chunk runs, so they have to be set before it.
    // The job's parameters are the source first and the destination second; each notice is kept as
    // "name=parameter", in order of arrival.
    lua->DoString(R"(
        heard = {}
        local job = LuaFramework.ThreadEvent.New(LuaFramework.NotiConst.UPDATE_DOWNLOAD, {src, dst})
        LuaFramework.LuaHelper.GetThreadManager():AddEvent(job, function(notice)
            onWhichThread()
            heard[#heard + 1] = notice.evName .. "=" .. tostring(notice.evParam)
        end)
    )");
    Texts heard;
    // The worker runs beside the frames, so the test polls: up to 2000 frames with at least 1 ms
    // between them, about two seconds or more. It leaves as soon as the newest notice is the
    // completion. rfind(prefix, 0) == 0 means "starts with", and the empty check comes first
    // because back() needs an element.
    for (int i = 0; i < 2000 && (heard.empty() || heard.back().rfind("UpdateDownload=", 0) != 0); ++i) {
        Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        heard = lua->GetGlobal<Texts>("heard");
    }
    // One progress notice and the completion are the least a finished job gives. The assert also
    // protects back() and front() below when nothing was heard before the loop ran out.
    ASSERT_GE(heard.size(), 2u);
    // The completion comes last and carries the destination path, not the source.
    EXPECT_EQ(heard.back(), "UpdateDownload=" + (root / "copy.txt").string());
    EXPECT_EQ(heard.front().rfind("UpdateProgress=", 0), 0u) << heard.front();
    EXPECT_NE(heard.front().find(" kb/s"), std::string::npos) << heard.front();
    EXPECT_EQ(offMain, 0);
    std::ifstream copy(root / "copy.txt");
    // The default-made iterator marks the end of the stream, so the whole copy is read and
    // compared, not only its beginning.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "payload");
}

// What the program feeds shows to a scripted behaviour's frame: axes, buttons, keys by
// name and by code, touches and the mouse, with presses and releases as edges.
TEST_F(ScriptsReach, ABehavioursTableReadsTheInputFedThroughTheEngine)
{
    // The probe adds one line per frame, so the length of seen equals the frames run. It asks for
    // touch 0 only when touchCount is above zero, because an index without a touch raises an
    // error. Space is queried both by name and by key code, so the two forms must agree.
    lua->DoString(R"(
        seen = {}
        local I = Engine.Input
        local phases = {[Engine.TouchPhase.Began] = "Began", [Engine.TouchPhase.Moved] = "Moved"}
        local probe = {GameUpdate = function(self, go)
            local touch = I.touchCount > 0 and I.GetTouch(0)
            seen[#seen + 1] = string.format(
                "axis=%.2f jump=%s/%s/%s space=%s/%s/%s any=%s touch=%s mouse=%g,%g/%s/%s wheel=%g",
                I.GetAxis("Horizontal"), tostring(I.GetButton("Jump")), tostring(I.GetButtonDown("Jump")),
                tostring(I.GetButtonUp("Jump")), tostring(I.GetKey("Space")),
                tostring(I.GetKeyDown(Engine.KeyCode.Space)), tostring(I.GetKeyUp("Space")), tostring(I.anyKey),
                touch and string.format("%d:%s@%g,%g+%g,%g", touch.fingerId, phases[touch.phase], touch.position.x,
                    touch.position.y, touch.deltaPosition.x, touch.deltaPosition.y) or "none",
                I.mousePosition.x, I.mousePosition.y, tostring(I.GetMouseButton(0)),
                tostring(I.GetMouseButtonDown(0)), I.mouseScrollDelta.y)
        end}
        Engine.Entity.New("Reader"):AddComponent("GameBehaviour"):AddLuaFunc(probe)
    )");
    using engine::Input;
    // Everything fed from here to the next Frames call is seen together by one update.
    Input::SetAxis("Horizontal", 0.5f);
    Input::PressButton("Jump");
    Input::PressKey(engine::KeyCode::Space);
    // The 3 is the finger's id; the script still finds this touch at index 0, as it is the only
    // one.
    Input::BeginTouch(3, {10, 20});
    Input::SetMousePosition({5, 6, 0});
    Input::PressMouseButton(0);
    Input::SetMouseScrollDelta({0, 2});
    Frames(1);
    // Only the jump button, the key and the touch change before the second frame. The axis and the
    // mouse button are left alone, so the second line shows them held: axis 0.50, button true, but
    // its down edge false.
    Input::ReleaseButton("Jump");
    Input::ReleaseKey(engine::KeyCode::Space);
    // The finger goes from (10,20) to (15,20), which the second frame reports as a delta of (5,0).
    Input::MoveTouch(3, {15, 20});
    Frames(1);
    // Down edges are true in the first frame only and up edges in the second only. The wheel's 2
    // is gone after one frame, unlike the axis, which keeps its value until it is set again.
    EXPECT_EQ(lua->GetGlobal<Texts>("seen"),
              (Texts{"axis=0.50 jump=true/true/false space=true/true/false any=true touch=3:Began@10,20+0,0 "
                     "mouse=5,6/true/true wheel=2",
                     "axis=0.50 jump=false/false/true space=false/false/true any=true touch=3:Moved@15,20+5,0 "
                     "mouse=5,6/true/false wheel=0"}));

    // Each pcall leaves its error text in the second result. The finger from above is still down,
    // so the axis calls and the failing lookups run against live input state.
    lua->DoString(R"(
        _, unknownKey = pcall(Engine.Input.GetKey, "Spacebar")
        _, unknownCode = pcall(Engine.Input.GetKey, 100000)
        _, noTouch = pcall(Engine.Input.GetTouch, 1)
        Engine.Input.SetAxis("Vertical", 3)
        Engine.Input.SetAxis("Throttle", -0.25)
        scripted = string.format("%.2f %.2f", Engine.Input.GetAxis("Vertical"), Engine.Input.GetAxis("Throttle"))
    )");
    // A script's own stick is clamped like fed input, and reads back through the engine.
    EXPECT_EQ(lua->GetGlobal<std::string>("scripted"), "1.00 -0.25");
    EXPECT_FLOAT_EQ(Input::GetAxis("Vertical"), 1);
    EXPECT_NE(lua->GetGlobal<std::string>("unknownKey").find("no key is named \"Spacebar\""), std::string::npos);
    EXPECT_NE(lua->GetGlobal<std::string>("unknownCode").find("no key has the code 100000"), std::string::npos);
    // Lookup goes by index, not by finger id: one touch is down, so index 0 is the only valid one.
    EXPECT_NE(lua->GetGlobal<std::string>("noTouch").find("no touch 1"), std::string::npos);
}

// The call starts the routine and hands back something a coroutine waits on; a script's
// own table with isDone is waited on the same way.
TEST_F(ScriptsReach, AScriptWaitsForTheVersionCheckItStarted)
{
    // The empty table has no isDone, so coroutine.www refuses it at the call; pcall keeps that
    // error from ending the chunk. The gate's routine waits on a plain table whose flag the test
    // flips later.
    lua->DoString(R"(
        order = {}
        coroutine.start(function()
            local check = LuaFramework.LuaHelper.GetGameManager():CheckVersion()
            order[#order + 1] = "started, done=" .. tostring(check.isDone)
            coroutine.www(check)
            order[#order + 1] = "checked, done=" .. tostring(check.isDone)
            print("script: version checked")
        end)
        gate = {isDone = false}
        coroutine.start(function()
            coroutine.www(gate)
            order[#order + 1] = "gate open"
        end)
        _, notAnOperation = pcall(coroutine.www, {})
    )");
    // Three frames are enough for the check to finish and wake its routine. The gate is still
    // closed, so exactly two entries are expected.
    Frames(3);
    EXPECT_EQ(lua->GetGlobal<Texts>("order"), (Texts{"started, done=false", "checked, done=true"}));
    lua->DoString("gate.isDone = true");
    // The flag is looked at again while frames run, so one frame after it turns true the waiting
    // routine goes on.
    Frames(1);
    EXPECT_EQ(lua->GetGlobal<Texts>("order").back(), "gate open");
    EXPECT_NE(lua->GetGlobal<std::string>("notAnOperation").find("operation with isDone expected"), std::string::npos);

    // The script's check compared the version file the boot's own check had written.
    auto texts = log->Texts(engine::LogLevel::Info);
    // Finds the first log line that starts with the cached resource version prefix.
    auto compared = std::find_if(texts.begin(), texts.end(),
                                 [](const std::string& t) { return t.rfind("缓存区资源版本号：", 0) == 0; });
    // Texts keeps log order, so the smaller iterator is the earlier line. If no comparison was
    // logged, compared is end(), which is less than nothing, and the check fails.
    EXPECT_LT(compared, std::find(texts.begin(), texts.end(), "script: version checked"));
}

// Once per layer and frame, after the animator has advanced (its playback time already
// counts the frame) and before LateUpdate; only the animator's own object hears it.
TEST_F(ScriptsReach, AnAnimatorsIKPassReachesTheTableOfItsObject)
{
    // Three layers mean the pass calls with layer 0, 1 and 2. Speed 2 doubles the time per frame,
    // so a frame of 1/60 s moves playbackTime by 2/60, about 0.0333. The Bystander has the same
    // callback but no animator, so any entry from it would break the expected list.
    lua->DoString(R"(
        calls = {}
        local go = Engine.Entity.New("Rigged")
        animator = go:AddComponent("Animator")
        animator.layerCount = 3
        animator.speed = 2
        go:AddComponent("GameBehaviour"):AddLuaFunc({
            GameUpdate = function() calls[#calls + 1] = "update" end,
            OnAnimatorIK = function(self, obj, layer)
                calls[#calls + 1] = string.format("%s ik%d@%.4f", obj.name, layer, animator.playbackTime)
            end,
            GameLateUpdate = function() calls[#calls + 1] = "late" end,
        })
        Engine.Entity.New("Bystander"):AddComponent("GameBehaviour"):AddLuaFunc({
            OnAnimatorIK = function() calls[#calls + 1] = "bystander ik" end,
        })
        _, tooFew = pcall(function() animator.layerCount = 0 end)
    )");
    Frames(2);
    // The second frame stands at 4/60, about 0.0667, and all layers of a frame see the same time.
    EXPECT_EQ(lua->GetGlobal<Texts>("calls"),
              (Texts{"update", "Rigged ik0@0.0333", "Rigged ik1@0.0333", "Rigged ik2@0.0333", "late", "update",
                     "Rigged ik0@0.0667", "Rigged ik1@0.0667", "Rigged ik2@0.0667", "late"}));
    // The zero was assigned before the frames ran, yet three layers were reported, so a refused
    // count leaves the old one in place.
    EXPECT_NE(lua->GetGlobal<std::string>("tooFew").find("layerCount"), std::string::npos);

    // The callbacks look up the global calls each time they run, so they fill the new table.
    // Disabling the animator stops only the IK calls; the behaviour's own updates go on.
    lua->DoString("calls = {} animator.enabled = false");
    Frames(1);
    EXPECT_EQ(lua->GetGlobal<Texts>("calls"), (Texts{"update", "late"}));
}

// In the editor, the selected object's stream box is drawn in green, the other's not;
// leaving editor mode draws none.
TEST_F(ScriptsReach, TheGizmoPassesEditorModeDrawsOnlyTheSelectedObjectsBox)
{
    engine::Application::SetPlatform(engine::Platform::LinuxEditor);
    // The bounds fields have a dot in their names, so Lua has to reach them with brackets. The
    // selection is the entity that carries the component, not the component itself.
    lua->DoString(R"(
        local function Stream(name, center, extents)
            local s = Engine.Entity.New(name):AddComponent("QuadTreeStreamBehaviour")
            s["bounds.center"] = center
            s["bounds.extents"] = extents
            return s
        end
        chosen = Stream("Chosen", Engine.Vector3.New(1, 2, 3), Engine.Vector3.New(2, 3, 4))
        Stream("Other", Engine.Vector3.New(50, 0, 0), Engine.Vector3.New(1, 1, 1))
        Engine.GizmoPass.selection = chosen.entity
        selected = Engine.GizmoPass.selection == chosen.entity
    )");
    EXPECT_TRUE(lua->GetGlobal<bool>("selected"));
    Frames(1);
    auto lines = engine::Gizmos::Lines();
    // A box has 12 edges, one line each; a second box would make it 24.
    ASSERT_EQ(lines.size(), 12u);
    // Starts as a point at the box's centre, which lies inside the box and so cannot enlarge the
    // result. Starting at the origin could hide a box drawn in the wrong place.
    engine::Bounds drawn({1, 2, 3}, {0, 0, 0});
    for (auto& l : lines) {
        EXPECT_EQ(l.color, engine::Color(0, 1, 0, 1));
        drawn.Encapsulate(l.from);
        drawn.Encapsulate(l.to);
    }
    // Bounds takes the full size, twice the extents: (2,3,4) becomes (4,6,8), so the lines must
    // span (-1,-1,-1) to (3,5,7).
    EXPECT_EQ(drawn, engine::Bounds({1, 2, 3}, {4, 6, 8}));

    // The platform is still the editor here; clearing the selection alone is enough to leave
    // nothing to draw.
    lua->DoString("Engine.GizmoPass.selection = nil");
    Frames(1);
    EXPECT_TRUE(engine::Gizmos::Lines().empty());
}
