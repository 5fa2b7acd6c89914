/*
 * Checks how the controller routes a message by its name: to a new command object if a type is
 * registered, otherwise to the views listening for that name. Commands are created out of the
 * tests' reach, so the helpers report into one shared list of lines, and static counters show how
 * many objects were made. The last two tests use the controller from several threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/core/Context.h"
#include "shell/core/Controller.h"
#include "shell/core/Facade.h"

using namespace LuaFramework;

namespace {

// This list has no lock. The two-thread test therefore counts in an atomic of its own, and the
// Listener views it registers wait for names that are never sent.
std::vector<std::string>& Seen()
{
    // Per engine context: each test case starts with an empty list.
    struct Lines {
        std::vector<std::string> lines;
    };
    return engine::Context::Current().Get<Lines>().lines;
}

struct Listener : IView {
    std::string id;
    explicit Listener(std::string i) : id(std::move(i)) {}
    void OnMessage(IMessage& m) override { Seen().push_back(id + ":" + m.Name()); }
};

// Notes name and body as "cmd:Ping:7"; a message without a body ends in "null".
struct CountingCommand : ICommand {
    static inline int created = 0;  // over the whole program: tests compare differences
    CountingCommand() { ++created; }
    void Execute(IMessage& m) override { Seen().push_back("cmd:" + m.Name() + ":" + m.GetBody().ToString()); }
};

// Does not derive from ICommand, so it can be registered and created but never executed.
struct NotACommand {
    static inline int created = 0;
    NotACommand() { ++created; }
};

}  // namespace

TEST(Controller, CommandHidesViewsAndEachDispatchMakesAFreshCommand)
{
    auto& c = Controller::Instance();
    auto v = std::make_shared<Listener>("v");
    // View and command share one name, and while the command is registered the view hears nothing.
    c.RegisterViewCommand(v, {"Ping"});
    c.RegisterCommand("Ping", CommandType::Of<CountingCommand>());
    Message m("Ping", 7);
    const int before = CountingCommand::created;
    c.ExecuteCommand(m);
    c.ExecuteCommand(m);
    EXPECT_EQ(Seen(), (std::vector<std::string>{"cmd:Ping:7", "cmd:Ping:7"}));
    EXPECT_EQ(CountingCommand::created - before, 2);

    c.RemoveCommand("Ping");
    EXPECT_FALSE(c.HasCommand("Ping"));
    c.ExecuteCommand(m);
    // The view's registration was kept while the command hid it, so it hears the message without
    // registering again.
    EXPECT_EQ(Seen().back(), "v:Ping");
}

TEST(Controller, ViewsHearInFirstRegistrationOrderAndUnknownNamesAreDropped)
{
    auto& c = Controller::Instance();
    auto a = std::make_shared<Listener>("a"), b = std::make_shared<Listener>("b");
    c.RegisterViewCommand(b, {"X"});
    c.RegisterViewCommand(a, {"X"});
    // Registering b for another name must not move it behind a, so X is still heard by b first.
    c.RegisterViewCommand(b, {"Y"});  // b keeps its place
    Message x("X");
    c.ExecuteCommand(x);
    Message none("Nobody");
    c.ExecuteCommand(none);
    EXPECT_EQ(Seen(), (std::vector<std::string>{"b:X", "a:X"}));
}

TEST(Controller, ViewNameListsMergeWithoutDuplicatesAndStayWhenEmptied)
{
    auto& c = Controller::Instance();
    auto v = std::make_shared<Listener>("v");
    c.RegisterViewCommand(v, {"A", "B"});
    // B is already in the list and is not added twice, so A, B and C remain.
    c.RegisterViewCommand(v, {"B", "C"});
    EXPECT_EQ(c.ViewCommands(v), (std::vector<std::string>{"A", "B", "C"}));
    c.RemoveViewCommand(v, {"B"});
    EXPECT_EQ(c.ViewCommands(v), (std::vector<std::string>{"A", "C"}));
    // Z was never registered and is simply ignored. The view stays known, with an empty list.
    c.RemoveViewCommand(v, {"A", "C", "Z"});
    EXPECT_TRUE(c.ViewCommands(v).empty());

    // A new view keeps the duplicates its first list has.
    auto w = std::make_shared<Listener>("w");
    c.RegisterViewCommand(w, {"D", "D"});
    EXPECT_EQ(c.ViewCommands(w), (std::vector<std::string>{"D", "D"}));
    // Removal takes away one occurrence per name given, so one of the two D entries is left.
    c.RemoveViewCommand(w, {"D"});
    EXPECT_EQ(c.ViewCommands(w), (std::vector<std::string>{"D"}));
}

TEST(Controller, ATypeThatIsNotACommandIsCreatedAndDropped)
{
    auto& c = Controller::Instance();
    auto v = std::make_shared<Listener>("v");
    c.RegisterViewCommand(v, {"Odd"});
    c.RegisterCommand("Odd", CommandType::Of<NotACommand>());
    Message m("Odd");
    const int before = NotACommand::created;
    c.ExecuteCommand(m);
    EXPECT_EQ(NotACommand::created - before, 1);
    EXPECT_TRUE(Seen().empty());  // the registered type still hides the views
}

TEST(Controller, RegistrationReplacesTheEarlierType)
{
    auto& f = AppFacade::Instance();
    f.RegisterCommand("R", CommandType::Of<NotACommand>());
    // R already has the type that is not a command. The line "cmd:R:x" below can come only from
    // the later registration, so that one has won.
    f.RegisterMultiCommand(CommandType::Of<CountingCommand>(), {"R", "S"});
    f.SendMessageCommand("R", "x");
    f.SendMessageCommand("S");
    EXPECT_EQ(Seen(), (std::vector<std::string>{"cmd:R:x", "cmd:S:null"}));
    f.RemoveMultiCommand({"R", "S"});
    EXPECT_FALSE(f.HasCommand("R"));
    EXPECT_FALSE(f.HasCommand("S"));
}

// The download worker sends messages while the main thread registers and removes views
// and commands; run under the thread sanitizer this shows the maps are guarded.
TEST(Controller, UsedFromTwoThreadsAtOnce)
{
    auto& c = Controller::Instance();
    // OnMessage runs on the worker thread here, hence the atomic counter.
    struct CountingView : IView {
        std::atomic<int> heard{0};
        void OnMessage(IMessage&) override { ++heard; }
    };
    auto listener = std::make_shared<CountingView>();
    c.RegisterViewCommand(listener, {"UpdateProgress"});
    // Holds the worker back until the main thread is about to enter its own loop, so that the two
    // loops overlap.
    std::atomic<bool> go{false};
    constexpr int kSends = 2000;
    std::thread worker([&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < kSends; ++i) AppFacade::Instance().SendMessageCommand("UpdateProgress", i);
    });
    go = true;
    for (int i = 0; i < kSends; ++i) {
        auto v = std::make_shared<Listener>("tmp");
        // The names repeat every 7 and every 5 rounds, so the same entries are added and removed
        // over and over while the worker is sending.
        c.RegisterViewCommand(v, {"Other" + std::to_string(i % 7)});
        c.RemoveViewCommand(v, {"Other" + std::to_string(i % 7)});
        c.RegisterCommand("Cmd" + std::to_string(i % 5), CommandType::Of<NotACommand>());
        c.RemoveCommand("Cmd" + std::to_string(i % 5));
        (void)c.HasCommand("UpdateProgress");
    }
    // The count is final only once the worker has ended. It must then be exactly 2000, as no
    // message may be lost or heard twice.
    worker.join();
    EXPECT_EQ(listener->heard.load(), kSends);
}

TEST(Controller, SingletonIsCreatedOnceAcrossThreads)
{
    // Sized in advance, so each thread writes its own element and the vector never moves while
    // they run.
    std::vector<Controller*> seen(8);
    std::vector<std::thread> threads;
    // The index is captured by value, because the loop variable changes while the threads are
    // starting.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &Controller::Instance(); });
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}
