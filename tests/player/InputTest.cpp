// Input by frame and a look at the scene: a truck from a development folder's content,
// driven by CarMovement from the real input state (the Vertical axis moves it, Fire1 puts
// on the brakes' grip), shown by the scene dumps; Lua chunks run after the start and typed
// on the console.
#include "PlayerFixture.h"

using namespace player;
using nlohmann::json;

namespace {

// The truck of a bundle on a ground; CarMovement reads the axes and Fire1 every physics step.
const char* kTruckContent = R"({"bundles": [{"debugName": "Assets/Truck.entity", "file": "truck.ab", "type": "Root",
  "assets": [{"kind": "template", "name": "Truck", "objects": [
    {"name": "Truck", "position": [0, 1, 0], "components": [
      {"type": "PhysicsBody", "fields": {"mass": 800}},
      {"type": "BoxCollider", "fields": {"size": {"vector3": [2, 0.6, 4]}}},
      {"type": "CarMovement"}]},
    {"name": "Body", "parent": 0},
    {"name": "Wheels", "parent": 0},
    {"name": "FrontLeft", "parent": 2, "position": [-1, -0.3, 1.5], "components": [{"type": "WheelCollider", "fields": {"radius": 0.4}}]},
    {"name": "FrontRight", "parent": 2, "position": [1, -0.3, 1.5], "components": [{"type": "WheelCollider", "fields": {"radius": 0.4}}]},
    {"name": "RearLeft", "parent": 2, "position": [-1, -0.3, -1.5], "components": [{"type": "WheelCollider", "fields": {"radius": 0.4}}]},
    {"name": "RearRight", "parent": 2, "position": [1, -0.3, -1.5], "components": [{"type": "WheelCollider", "fields": {"radius": 0.4}}]}]}]}]})";

const char* kTruckGame = R"(
Game = {}
function Game.OnInitOK()
    local ground = Engine.Entity.New("Ground")
    ground.transform.localScale = Engine.Vector3.New(400, 1, 400)
    ground.transform.localPosition = Engine.Vector3.New(0, -0.5, 0)
    ground:AddComponent("BoxCollider")
    Tarvo.ABSystem.AssetBundleManager.Instance:Load("Assets/Truck.entity", function(info)
        Game.truck = info:Instantiate()
        print("game: truck placed")
    end)
end
)";

const json* Named(const json& objects, const std::string& name)
{
    for (auto& o : objects)
        if (o["name"].get<std::string>().rfind(name, 0) == 0) return &o;
    return nullptr;
}

}  // namespace

class TruckInput : public PlayerTest {
protected:
    fs::path game;
    void SetUp() override
    {
        PlayerTest::SetUp();
        game = Game("truck", kTruckGame, {{"content.json", kTruckContent}});
    }
    // Plays 150 frames with the extra options; the scene dumps asked for by frame.
    std::map<long, json> Play(std::vector<std::string> extra, const std::vector<long>& dumps)
    {
        std::vector<std::string> args{"play", "--dev", game.string(), "--frames", "150"};
        for (long f : dumps)
            extra.insert(extra.end(), {"--dump-scene", (root / ("scene" + std::to_string(f) + ".json")).string() + "@" +
                                                           std::to_string(f)});
        args.insert(args.end(), extra.begin(), extra.end());
        const Ran r = Run(args);
        EXPECT_EQ(r.code, 0) << r.output;
        std::map<long, json> out;
        for (long f : dumps)
            out[f] = json::parse(ReadAll(root / ("scene" + std::to_string(f) + ".json")), nullptr, false);
        return out;
    }
    static double TruckZ(const json& scene) { return (*Named(scene["objects"], "Truck"))["position"][2]; }
    // The forward friction's stiffness of the front left wheel: 1, or 5 while braking.
    static double Grip(const json& scene)
    {
        const json& truck = *Named(scene["objects"], "Truck");
        const json& wheel = *Named(truck["children"], "Wheels");
        return wheel["children"][0]["components"][0]["fields"]["forwardFriction.stiffness"];
    }
};

TEST_F(TruckInput, TheSceneDumpHoldsObjectsComponentsFieldsAndWorldPoses)
{
    auto scenes = Play({}, {150});
    const json& scene = scenes[150];
    ASSERT_TRUE(scene.is_object());
    EXPECT_EQ(scene["frame"], 150);
    EXPECT_EQ(scene["scene"], "Loading");
    ASSERT_TRUE(Named(scene["objects"], "GameManager"));
    ASSERT_TRUE(Named(scene["objects"], "Ground"));
    const json* truck = Named(scene["objects"], "Truck");
    ASSERT_TRUE(truck);
    // Components by their registered type, with the template's fields.
    EXPECT_EQ((*truck)["components"][0]["type"], "PhysicsBody");
    EXPECT_EQ((*truck)["components"][0]["fields"]["mass"], 800);
    EXPECT_EQ((*truck)["components"][2]["type"], "CarMovement");
    // Children with world poses: the front left wheel sits left of and ahead of the truck.
    const json& wheel = (*Named((*truck)["children"], "Wheels"))["children"][0];
    EXPECT_EQ(wheel["name"], "FrontLeft");
    EXPECT_EQ(wheel["components"][0]["fields"]["radius"], 0.4f);
    EXPECT_NEAR(wheel["position"][0].get<double>() - (*truck)["position"][0].get<double>(), -1, 0.05);
    EXPECT_NEAR(wheel["position"][2].get<double>() - (*truck)["position"][2].get<double>(), 1.5, 0.05);
    // Left alone it settles on its wheels where it was placed.
    EXPECT_NEAR(TruckZ(scene), 0, 0.1);
}

TEST_F(TruckInput, AnAxisFromTheCommandLineDrivesTheTruck)
{
    auto scenes = Play({"--axis", "Vertical=1@30"}, {30, 150});
    EXPECT_NEAR(TruckZ(scenes[30]), 0, 0.1);
    EXPECT_GT(TruckZ(scenes[150]), 5);
}

TEST_F(TruckInput, ButtonTapsFromAnInputScriptInEitherFormOrAShortcutBrakeForTheirFrame)
{
    WriteText(root / "brake.txt", "# brake once\n60 tap Fire1\n");
    WriteText(root / "brake.json", R"([{"frame": 60, "tap": "Fire1"}])");
    for (const std::vector<std::string>& input : {std::vector<std::string>{"--input", (root / "brake.txt").string()},
                                                  {"--input", (root / "brake.json").string()},
                                                  {"--press", "Fire1@60"}}) {
        SCOPED_TRACE(input.back());
        auto scenes = Play(input, {59, 60, 63});
        EXPECT_EQ(Grip(scenes[59]), 1);
        EXPECT_EQ(Grip(scenes[60]), 5);
        // Released the next frame, let go by the first physics step after it.
        EXPECT_EQ(Grip(scenes[63]), 1);
    }
}

TEST_F(PlayerTest, ExecRunsLuaOnceTheGameHasStartedAndTheConsoleRunsWhatIsTyped)
{
    const fs::path game = Game("game", "Game = { n = 41 }\nfunction Game.OnInitOK() print('game: started') end\n");
    const Ran exec = Run({"play", "--dev", game.string(), "--frames", "3", "--exec", "Game.n = Game.n + 1", "--exec",
                          "print('exec: ' .. Game.n)"});
    EXPECT_EQ(exec.code, 0) << exec.output;
    EXPECT_LT(exec.output.find("game: started"), exec.output.find("exec: 42")) << exec.output;

    const Ran failing = Run({"play", "--dev", game.string(), "--frames", "3", "--exec", "error('not today')"});
    EXPECT_EQ(failing.code, 4) << failing.output;
    EXPECT_TRUE(Has(failing.output, "--exec: --exec:1: not today")) << failing.output;

    // Typed lines: an expression, a statement, a function over two lines, an error.
    WriteText(root / "typed.txt",
              "Game.n * 2\nGame.m = 7\nfunction Game.twice(x)\n  return 2 * x end\n"
              "Game.twice(Game.m)\nnil + 1\n");
    const Ran console = Run({"play", "--dev", game.string(), "--console"}, {.input = root / "typed.txt"});
    EXPECT_EQ(console.code, 0) << console.output;
    EXPECT_TRUE(Has(console.output, "= 82\n")) << console.output;
    EXPECT_TRUE(Has(console.output, "= 14\n")) << console.output;
    EXPECT_TRUE(Has(console.output, "error: console:1: attempt to perform arithmetic on a nil value"))
        << console.output;
}

// The report's scripts part is what "Game"."Report"() returns; a game without it or
// without a streamed world still gets its report; an answer that is no JSON object fails
// the run, saying what came back.
TEST_F(PlayerTest, TheReportTakesWhatTheScriptsReportAndRefusesWhatIsNoObject)
{
    struct Case {
        const char* name;
        const char* report;  // the body of Game.Report, or none
        int code;
        json scripts;
        const char* said;
    } cases[] = {
        {"counts", "return '{\"laps\": 2}'", 0, {{"laps", 2}}, nullptr},
        {"silent", nullptr, 0, json::object(), nullptr},
        {"text", "return 'two laps'", 4, json::object(), "\"Game\".\"Report\" returned no JSON object: two laps"},
        {"failing", "error('no laps')", 4, json::object(), "no laps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string code = "Game = {}\nfunction Game.OnInitOK() end\n";
        if (c.report) code += std::string("function Game.Report() ") + c.report + " end\n";
        const fs::path game = Game(c.name, code);
        const fs::path report = root / (std::string(c.name) + ".json");
        const Ran r = Run({"play", "--dev", game.string(), "--frames", "5", "--report", report.string()});
        EXPECT_EQ(r.code, c.code) << r.output;
        if (c.said) {
            EXPECT_TRUE(Has(r.output, c.said)) << r.output;
        }
        const json j = json::parse(ReadAll(report), nullptr, false);
        EXPECT_EQ(j["scripts"], c.scripts);
        EXPECT_EQ(j["worldLoadFrames"], -1);
        EXPECT_EQ(j["objects"], 0);
    }
}
