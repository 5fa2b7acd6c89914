/*
 * Lets the socket tests run a real network manager without a Lua runtime. An event queued on the
 * I/O thread is passed on by the socket command during a world step; it ends in the recording
 * host's CallFunction, whose handler adds it to the list of calls. Waiting and stepping are kept
 * apart: waits only watch the other thread in real time, and only a step delivers. A test can
 * therefore look at the state between the two, and has to wait before it steps.
 */
#pragma once
// A started network manager on the host object, the socket command registered, and the
// scripts' "Network"."OnSocket" observed through the script-call seam.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackServer.h"
#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "shell/core/AppConst.h"
#include "shell/core/Facade.h"
#include "shell/core/Names.h"
#include "shell/core/ScriptHost.h"
#include "shell/services/SocketCommand.h"
#include "shell/services/ByteBuffer.h"
#include "shell/services/NetworkManager.h"

namespace sockettest {

// One call as the script would have received it. The shared pointer keeps the buffer readable
// after the frame that delivered it.
struct Delivered {
    std::string call;
    std::int32_t code;
    std::shared_ptr<LuaFramework::ByteBuffer> buffer;
    std::int64_t frame;
};

// Stands in for the script runtime behind the script-call seam, so that the socket layer's
// delivery (order, frames, buffers) is seen call by call.
class RecordingScriptHost : public LuaFramework::ScriptHost {
public:
    using Handler = std::function<void(const std::string& name, std::int32_t code,
                                       const std::shared_ptr<LuaFramework::ByteBuffer>& buffer)>;
    // The host is in place only for the lifetime of this object: installed once the handler is
    // set, withdrawn on destruction.
    explicit RecordingScriptHost(Handler h) : handler(std::move(h)) { Install(); }
    ~RecordingScriptHost() { Withdraw(); }
    Handler handler;

protected:
    script::Any CallFunction(std::string_view name, std::span<const script::Any> args) override
    {
        // The code arrives as a double, the way script numbers are passed. A missing or
        // non-numeric first argument is recorded as code 0, and a missing second one as a null
        // buffer.
        const double* code = args.empty() ? nullptr : args[0].Get<double>();
        handler(std::string(name), code ? static_cast<std::int32_t>(*code) : 0,
                args.size() > 1 ? args[1].AsObject<LuaFramework::ByteBuffer>() : nullptr);
        return {};
    }
    void LuaGC() override {}
};

// Waits in real time for something the I/O thread does.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the deadline, so it is checked at least once even with a
    // time-out of 0.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class SocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Captured first, so that what the manager logs while starting is included.
        log = engine::Log::Capture();
        host = std::make_unique<RecordingScriptHost>(
            [this](const std::string& name, std::int32_t code, const std::shared_ptr<LuaFramework::ByteBuffer>& buffer) {
                calls.push_back({name, code, buffer, engine::Time::frameCount()});
            });
        auto& f = LuaFramework::AppFacade::Instance();
        f.RegisterCommand(LuaFramework::NotiConst::DISPATCH_MESSAGE,
                          LuaFramework::CommandType::Of<LuaFramework::SocketCommand>());
        engine::Entity::Create("GameManager");
        net = f.AddManager<LuaFramework::NetworkManager>(LuaFramework::ManagerName::Network);
        // Runs the manager's first frame before the test begins.
        Step();
    }
    // The handler captures this fixture, so the host is withdrawn before the fixture goes away.
    void TearDown() override { host.reset(); }

    void Step(int n = 1)
    {
        for (int i = 0; i < n; ++i) engine::World::Instance().Step(1.0f / 60);
    }
    // Waits until the I/O thread has queued n events, then runs one frame.
    void AwaitEvents(std::size_t n)
    {
        // Counts only events still waiting, not those already delivered. On a time-out the ASSERT
        // leaves this helper before the step, but the test itself continues.
        ASSERT_TRUE(WaitFor([&] { return LuaFramework::NetworkManager::PendingEvents() >= n; }))
            << "only " << LuaFramework::NetworkManager::PendingEvents() << " of " << n << " events queued";
        Step();
    }
    void AwaitBytes(std::uint64_t total)
    {
        // The total counts from the start, not from the last wait. No frame is run, so nothing is
        // delivered here.
        ASSERT_TRUE(WaitFor([&] { return net->socket().BytesReceived() >= total; }));
    }
    std::vector<std::int32_t> Codes() const
    {
        std::vector<std::int32_t> out;
        for (auto& c : calls) out.push_back(c.code);
        return out;
    }
    bool Logged(const std::string& text) const { return log->Contains(text); }

    // Connects the manager to the server and delivers the connect event.
    Peer Connect(LoopbackServer& server)
    {
        LuaFramework::AppConst::SocketAddress = "127.0.0.1";
        LuaFramework::AppConst::SocketPort = server.port();
        // Compared by growth, not by a fixed size, because tests also reconnect with calls already
        // recorded.
        auto before = calls.size();
        net->SendConnect();
        Peer peer = server.Accept();
        // Takes the connect event off the queue, so a test's next wait counts only its own events.
        AwaitEvents(1);
        EXPECT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back().code, Protocal::Connect);
        return peer;
    }

    std::shared_ptr<engine::CaptureLogSink> log;
    std::vector<Delivered> calls;
    std::unique_ptr<RecordingScriptHost> host;
    engine::Ref<LuaFramework::NetworkManager> net;
};

}  // namespace sockettest
