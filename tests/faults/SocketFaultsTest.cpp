// A game server that goes away in the middle of a frame, then comes back: the frames that
// arrived whole before the break reach the scripts once, the piece of the cut frame is
// dropped, and the new connection's frames and sends are whole and in order.
#include <gtest/gtest.h>

#include "../socket/SocketFixture.h"
#include "engine/core/Errors.h"

using namespace sockettest;
using LuaFramework::ByteBuffer;
using LuaFramework::NetworkManager;

namespace {

Bytes Rest(ByteBuffer& b)
{
    Bytes out;
    try {
        for (;;) out.push_back(b.ReadByte());
    } catch (const engine::IOException&) {
    }
    return out;
}

}  // namespace

TEST_F(SocketTest, ServerGoingAwayMidFrameThenComingBackLosesAndGarblesNothing)
{
    const Bytes whole = Frame({0x11, 0x00, 'o', 'k'});
    const Bytes cut = Frame({0x22, 0x00, 'l', 'o', 's', 't', '!', '!'});
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "orderly close");
        calls.clear();
        auto server = std::make_unique<LoopbackServer>();
        {
            Peer peer = Connect(*server);
            // One frame whole, then the length and a part of the next.
            const Bytes sent = Concat({whole, Bytes(cut.begin(), cut.begin() + 5)});
            const auto before = net->socket().BytesReceived();
            peer.Send(sent);
            AwaitBytes(before + sent.size());
            if (reset)
                peer.Reset();
            else
                peer.Close();
            AwaitEvents(2);
        }
        const std::int32_t ended = reset ? Protocal::Exception : Protocal::Disconnect;
        ASSERT_EQ(Codes(), (std::vector<std::int32_t>{Protocal::Connect, 0x11, ended}));
        EXPECT_EQ(Rest(*calls[1].buffer), (Bytes{'o', 'k'}));
        EXPECT_FALSE(net->socket().Connected());

        // While it is away a connect is refused and queues nothing.
        const int port = server->port();
        server->Stop();
        net->socket().ConnectServer("127.0.0.1", port);
        ASSERT_TRUE(WaitFor([&] { return Logged("OnConnect--->>>Connection refused"); }));
        Step(3);
        EXPECT_EQ(calls.size(), 3u);

        // Back again: the new stream is read from its own first byte.
        server = std::make_unique<LoopbackServer>();
        Peer again = Connect(*server);
        again.Send(Concat({Frame({0x33, 0x00, 'a'}), Frame({0x44, 0x00})}));
        AwaitEvents(2);
        ASSERT_EQ(Codes(), (std::vector<std::int32_t>{Protocal::Connect, 0x11, ended, Protocal::Connect, 0x33, 0x44}));
        EXPECT_EQ(Rest(*calls[4].buffer), (Bytes{'a'}));
        EXPECT_EQ(Rest(*calls[5].buffer), Bytes{});

        ByteBuffer hello;
        hello.WriteShort(0x55);
        net->SendMessage(hello);
        EXPECT_EQ(again.Receive(4), (Bytes{0x02, 0x00, 0x55, 0x00}));
        net->socket().Close();
        Step(2);
    }
}
