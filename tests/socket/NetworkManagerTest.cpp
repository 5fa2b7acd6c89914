/*
 * Runs the network manager against a real loopback server and checks what reaches the script-call
 * seam, what reaches the server and what is logged. Received bytes are cut into frames and queued
 * as events on the I/O thread, and a world step then hands them over on the main thread. The tests
 * therefore make the peer act, wait for the queue or the byte counter, step a frame, and only then
 * look at the recorded calls. Those calls pile up through a test, so expected code lists begin
 * with the 101 of the connect unless the test clears them.
 */
#include <gtest/gtest.h>

#include "SocketFixture.h"
#include "engine/core/Errors.h"

using namespace sockettest;
using LuaFramework::ByteBuffer;
using LuaFramework::NetworkManager;

namespace {
// Reads until the buffer throws at its end, which is the loop's only way out. The buffer is used
// up by this, so a second call on it would return nothing.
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

TEST_F(SocketTest, EventsReachTheScriptsInOrderOneFrameOrMoreLater)
{
    LoopbackServer server;
    LuaFramework::AppConst::SocketAddress = "127.0.0.1";
    LuaFramework::AppConst::SocketPort = server.port();
    net->SendConnect();
    Peer peer = server.Accept();
    ASSERT_TRUE(WaitFor([] { return NetworkManager::PendingEvents() == 1; }));
    EXPECT_TRUE(calls.empty());  // queued on the I/O thread, not yet handed over
    // Taken before the step, so the comparison below proves that delivery waited for a later
    // frame.
    auto frame = engine::Time::frameCount();
    Step();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].call, "Network.OnSocket");
    EXPECT_EQ(calls[0].code, Protocal::Connect);
    EXPECT_GT(calls[0].frame, frame);
    // The connect event carries an empty write buffer, while a message from the server arrives as
    // a read buffer.
    EXPECT_TRUE(calls[0].buffer->IsWriteBuffer());
    EXPECT_TRUE(calls[0].buffer->ToBytes().empty());
    EXPECT_TRUE(net->socket().Connected());

    // Two frames in one read: both in the same frame of the game, in order.
    peer.Send(Concat({Frame({0x0A, 0x00, 'h', 'i'}), Frame({0x0B, 0x00})}));
    ASSERT_TRUE(WaitFor([] { return NetworkManager::PendingEvents() == 2; }));
    EXPECT_EQ(calls.size(), 1u);
    Step();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].code, 10);
    EXPECT_EQ(calls[2].code, 11);
    EXPECT_EQ(calls[1].frame, calls[2].frame);
    EXPECT_TRUE(calls[1].buffer->IsReadBuffer());
    EXPECT_EQ(Rest(*calls[1].buffer), (Bytes{'h', 'i'}));  // positioned after the code
    EXPECT_EQ(Rest(*calls[2].buffer), Bytes{});
    // Extra frames give a wrongly repeated event the chance to show.
    Step(3);
    EXPECT_EQ(calls.size(), 3u);  // each event is delivered once
}

TEST_F(SocketTest, FrameSplitAcrossReadsAtEveryOffsetIsDeliveredOnce)
{
    LoopbackServer server;
    Peer peer = Connect(server);
    const Bytes first = Frame({0x01, 0x02, 'x', 'y', 'z'});
    const Bytes stream = Concat({first, Frame({0x05, 0x00})});
    std::uint64_t total = 0;
    // The stream is 7 + 4 = 11 bytes, so k runs from 1 to 10: 1 cuts the first length field, 2
    // parts the length from its payload, 7 falls exactly between the frames and 8 cuts the second
    // length field.
    for (std::size_t k = 1; k < stream.size(); ++k) {
        SCOPED_TRACE("split at " + std::to_string(k));
        calls.clear();
        peer.Send(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(k)));
        // From k = 7 on, the first part already holds the whole first frame, so one event is due
        // before the rest is sent.
        const std::size_t whole = k >= first.size() ? 1 : 0;
        // The first part read, and its whole frame (if any) queued: waited for by its event.
        AwaitBytes(total + k);
        // With whole = 0 the wait passes at once but a frame still runs, so an event queued too
        // early would be caught by the size check.
        AwaitEvents(whole);
        ASSERT_EQ(calls.size(), whole);
        peer.Send(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(k), stream.end()));
        // The byte counter runs on over the whole connection, so each round waits relative to what
        // the earlier rounds sent. Without that wait both parts could arrive in a single read and
        // the split would go untested.
        total += stream.size();
        AwaitEvents(2 - whole);
        ASSERT_EQ(Codes(), (std::vector<std::int32_t>{513, 5}));
        EXPECT_EQ(Rest(*calls[0].buffer), (Bytes{'x', 'y', 'z'}));
    }
}

TEST_F(SocketTest, ThreeBytePayloadCarriesCode513AndOneByte)
{
    LoopbackServer server;
    Peer peer = Connect(server);
    peer.Send(Frame({0x01, 0x02, 0x7F}));
    AwaitEvents(1);
    // The first call is the connect event that Connect delivered.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].code, 513);
    EXPECT_EQ(calls[1].buffer->ReadByte(), 0x7F);
    EXPECT_THROW(calls[1].buffer->ReadByte(), engine::IOException);
}

TEST_F(SocketTest, PayloadWithoutProtocolCodeIsDroppedAndLaterFramesArrive)
{
    LoopbackServer server;
    Peer peer = Connect(server);
    // An empty payload and a one-byte payload, then a good message.
    peer.Send(Concat({Frame({}), Frame({0x09}), Frame({0x01, 0x02})}));
    // Only the third frame becomes an event. The two short ones are logged and skipped without
    // ending the connection.
    AwaitEvents(1);
    EXPECT_EQ(Codes(), (std::vector<std::int32_t>{101, 513}));
    EXPECT_TRUE(Logged("A message of 0 bytes has no protocol code; dropped"));
    EXPECT_TRUE(Logged("A message of 1 bytes has no protocol code; dropped"));
    EXPECT_TRUE(net->socket().Connected());
}

TEST_F(SocketTest, LargestFrameArrivesOverManyReads)
{
    LoopbackServer server;
    Peer peer = Connect(server);
    // 65535 is the largest length the 16-bit field can hold.
    Bytes payload(65535);
    // Neighbouring bytes differ (0, 7, 14 and so on, modulo 256), so lost or swapped data would
    // show in the comparison. The first two bytes are then replaced by the code 0x1234, low byte
    // first.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
    payload[0] = 0x34;
    payload[1] = 0x12;
    // The small frame behind the large one arrives correctly only if the large one was consumed to
    // its exact end.
    peer.Send(Concat({Frame(payload), Frame({0x02, 0x00})}));
    AwaitEvents(2);
    ASSERT_EQ(Codes(), (std::vector<std::int32_t>{101, 0x1234, 2}));
    EXPECT_EQ(Rest(*calls[1].buffer), Bytes(payload.begin() + 2, payload.end()));
}

TEST_F(SocketTest, MessageBeforeConnectingIsDropped)
{
    LoopbackServer server;
    ByteBuffer msg;
    msg.WriteShort(1);
    net->SendMessage(msg);
    EXPECT_TRUE(Logged("client.connected----->>false"));
    // SendMessage closes the buffer even when it drops the message, so the caller can't send it
    // again later.
    EXPECT_TRUE(msg.IsClosed());

    Peer peer = Connect(server);
    ByteBuffer after;
    after.WriteShort(2);
    net->SendMessage(after);
    // Only the message sent while connected reaches the server.
    EXPECT_EQ(peer.Receive(4), (Bytes{0x02, 0x00, 0x02, 0x00}));
    // Waits briefly for anything extra: the dropped message must not have been kept back and sent
    // after the connect.
    EXPECT_EQ(peer.Receive(1, 100), Bytes{});
}

TEST_F(SocketTest, SendsAreFramedAndKeepTheirOrder)
{
    LoopbackServer server;
    Peer peer = Connect(server);
    ByteBuffer login;
    login.WriteShort(1001);
    login.WriteString("hi");
    net->SendMessage(login);
    EXPECT_TRUE(login.IsClosed());
    // The length 6 covers the code (2 bytes), the string's own length (2) and its text (2).
    EXPECT_EQ(peer.Receive(8), (Bytes{0x06, 0x00, 0xE9, 0x03, 0x02, 0x00, 'h', 'i'}));

    // Many sends from the main thread in a row: each frame whole, in order.
    Bytes expected;
    for (int i = 0; i < 200; ++i) {
        ByteBuffer b;
        b.WriteShort(static_cast<std::uint16_t>(i));
        // The sizes vary from 0 up to 2997 (i = 81) and start again from 34 at i = 82, so short
        // and long frames follow each other closely.
        b.WriteBytes(Bytes(static_cast<std::size_t>(i * 37 % 3000), static_cast<std::uint8_t>(i)));
        // The payload is copied before the send, because SendMessage closes the buffer.
        auto payload = b.ToBytes();
        expected = Concat({expected, Frame(payload)});
        net->SendMessage(b);
    }
    // The peer starts reading only after all 200 sends have been made.
    EXPECT_EQ(peer.Receive(expected.size()), expected);

    // A payload too long for its 16-bit length is refused whole.
    ByteBuffer big;
    // WriteBytes puts a 4-byte length in front, which makes the payload 70004 bytes, above the
    // limit of 65535.
    big.WriteBytes(Bytes(70000, 1));
    net->SendMessage(big);
    EXPECT_TRUE(Logged("A message of 70004 bytes is longer than a frame can carry; not sent"));
    ByteBuffer next;
    next.WriteShort(7);
    net->SendMessage(next);
    // The next message comes first on the wire, so not one byte of the refused one was sent.
    EXPECT_EQ(peer.Receive(4), (Bytes{0x02, 0x00, 0x07, 0x00}));
}

TEST_F(SocketTest, ServerClosingGives103)
{
    LoopbackServer server;
    Peer peer = Connect(server);
    peer.Close();
    AwaitEvents(1);
    ASSERT_EQ(Codes(), (std::vector<std::int32_t>{101, 103}));
    // The event's buffer is a write buffer holding the code.
    EXPECT_EQ(calls[1].buffer->ToBytes(), (Bytes{103, 0}));
    EXPECT_TRUE(Logged("Connection was closed by the server:>bytesRead < 1 Distype:>Disconnect"));
    EXPECT_FALSE(net->socket().Connected());
    ByteBuffer late;
    late.WriteShort(1);
    // Cleared so that the line checked below can only come from this send.
    log->Clear();
    net->SendMessage(late);
    EXPECT_TRUE(Logged("client.connected----->>false"));
}

TEST_F(SocketTest, ServerResettingGives102)
{
    LoopbackServer server;
    Peer peer = Connect(server);
    peer.Reset();
    AwaitEvents(1);
    // A reset is told apart from an orderly close: 102 here, 103 there, and the log carries the
    // system's error text.
    ASSERT_EQ(Codes(), (std::vector<std::int32_t>{101, 102}));
    EXPECT_EQ(calls[1].buffer->ToBytes(), (Bytes{102, 0}));
    EXPECT_TRUE(Logged("Connection was closed by the server:>Connection reset by peer Distype:>Exception"));
    EXPECT_FALSE(net->socket().Connected());
}

TEST_F(SocketTest, HostInvalidAndRefusedConnectQueueNothing)
{
    LoopbackServer server;
    // The .invalid domain is reserved and never resolves. The failure is logged before
    // ConnectServer returns, so no wait is needed.
    net->socket().ConnectServer("no.such.host.invalid", server.port());
    EXPECT_TRUE(Logged("host invalid"));

    server.Stop();
    net->socket().ConnectServer("127.0.0.1", server.port());
    // The refusal is reported later, not from within ConnectServer, so this one has to be waited
    // for.
    ASSERT_TRUE(WaitFor([&] { return Logged("OnConnect--->>>Connection refused"); }));
    Step(3);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(NetworkManager::PendingEvents(), 0u);
    EXPECT_FALSE(net->socket().Connected());

    // Ports end at 65535. The bad value is logged at once instead of throwing into the caller.
    net->socket().ConnectServer("127.0.0.1", 70000);
    EXPECT_TRUE(Logged("Specified argument was out of the range of valid values. (Parameter 'port')"));
}

TEST_F(SocketTest, LeftoverBytesOfABrokenConnectionDoNotPrefixTheNextOne)
{
    LoopbackServer server;
    {
        Peer peer = Connect(server);
        // The length promises five bytes but only two follow. Were these four bytes kept, the next
        // connection's 03 00 03 04 05 would complete them to the payload 01 02 03 00 03, a false
        // message with code 513.
        peer.Send({0x05, 0x00, 0x01, 0x02});  // a frame cut short by the server's end
        // Makes sure the bytes were read before the server closes.
        AwaitBytes(4);
        peer.Close();
        AwaitEvents(1);
    }
    EXPECT_EQ(Codes(), (std::vector<std::int32_t>{101, 103}));
    Peer again = Connect(server);
    again.Send(Frame({0x03, 0x04, 0x05}));
    AwaitEvents(1);
    ASSERT_EQ(Codes(), (std::vector<std::int32_t>{101, 103, 101, 0x0403}));
    EXPECT_EQ(Rest(*calls[3].buffer), (Bytes{0x05}));
    EXPECT_TRUE(Logged("dropped 4 bytes of a frame cut short by the last connection's end"));
}

TEST_F(SocketTest, ReconnectEndsTheOldConnectionQuietly)
{
    LoopbackServer server;
    Peer old = Connect(server);
    Peer fresh = Connect(server);
    EXPECT_EQ(old.Receive(1, 2000), Bytes{});  // the old connection was closed
    fresh.Send(Frame({0x02, 0x00}));
    AwaitEvents(1);
    // Leaves time for a late 102 or 103 from the replaced connection, which must not appear.
    Step(3);
    EXPECT_EQ(Codes(), (std::vector<std::int32_t>{101, 101, 2}));
}

TEST_F(SocketTest, DestroyingTheManagerClosesTheConnection)
{
    LoopbackServer server;
    Peer peer = Connect(server);
    LuaFramework::AppFacade::Instance().RemoveManager(LuaFramework::ManagerName::Network);
    Step();
    EXPECT_TRUE(Logged("~NetworkManager was destroy"));
    EXPECT_EQ(peer.Receive(1, 2000), Bytes{});
    Step(2);
    // The count is static, so it can still be asked after the manager has been removed.
    EXPECT_EQ(NetworkManager::PendingEvents(), 0u);
    // Ending its own connection gives the scripts no close event.
    EXPECT_EQ(Codes(), (std::vector<std::int32_t>{101}));
}

TEST_F(SocketTest, ScriptErrorLeavesTheLaterEventsForTheNextFrame)
{
    LoopbackServer server;
    Peer peer = Connect(server);
    // Replaced only after Connect, so the connect event still went to the fixture's handler. The
    // call is recorded before the throw, so the failing event counts as delivered and must not
    // come again.
    host->handler = [this](const std::string&, std::int32_t code, const std::shared_ptr<ByteBuffer>& buffer) {
        calls.push_back({"Network.OnSocket", code, buffer, engine::Time::frameCount()});
        if (code == 1) throw std::runtime_error("attempt to index a nil value");
    };
    peer.Send(Concat({Frame({0x01, 0x00}), Frame({0x02, 0x00}), Frame({0x03, 0x00})}));
    AwaitEvents(3);
    // All three events were queued, but the error ends this frame's delivery after the first. It
    // is logged and does not escape from the step.
    EXPECT_EQ(Codes(), (std::vector<std::int32_t>{101, 1}));
    EXPECT_TRUE(Logged("attempt to index a nil value"));
    Step();
    EXPECT_EQ(Codes(), (std::vector<std::int32_t>{101, 1, 2, 3}));
}

// Wherever in a read's messages the script fails (first, middle, last), the frame stops
// after that one and the next frame hands on the rest, the server's close after them,
// each once.
TEST_F(SocketTest, ScriptErrorAnywhereInARunLeavesTheRestInOrder)
{
    for (std::int32_t failing : {1, 2, 3}) {
        SCOPED_TRACE(failing);
        LoopbackServer server;
        // On the second and third pass the previous handler is still installed here. It holds its
        // failing code by value and the connect event's 101 never matches it, so connecting cannot
        // throw.
        Peer peer = Connect(server);
        calls.clear();
        host->handler = [this, failing](const std::string&, std::int32_t code,
                                        const std::shared_ptr<ByteBuffer>& buffer) {
            calls.push_back({"Network.OnSocket", code, buffer, engine::Time::frameCount()});
            if (code == failing) throw std::runtime_error("attempt to index a nil value");
        };
        peer.Send(Concat({Frame({0x01, 0x00}), Frame({0x02, 0x00}), Frame({0x03, 0x00})}));
        peer.Close();
        // Three messages and the 103 of the close, all waiting before the frame runs.
        AwaitEvents(4);
        std::vector<std::int32_t> first;
        // With failing = 2 the first frame delivers 1 and 2, and the next one 3 and 103.
        for (std::int32_t c = 1; c <= failing; ++c) first.push_back(c);
        EXPECT_EQ(Codes(), first);
        Step();
        EXPECT_EQ(Codes(), (std::vector<std::int32_t>{1, 2, 3, 103}));
    }
}
