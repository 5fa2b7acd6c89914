// "sproto": the format's documented examples to the byte, round trips of a schema with
// every type, the request/response exchange, and damaged input.
#include "ProtocolFixture.h"

using namespace protocoltest;

namespace {

// Covers each way a value can be declared. integer(2) is a decimal kept as a whole number of
// hundredths, so 12.34 travels as 1234, and *Part(id) is a table keyed by the id of its elements.
// The jump from tag 13 to tag 40 makes the encoder write a gap. Of the protocols, login answers
// with a body, ping with an empty response, and bye declares none.
constexpr const char* kSchema = R"(
    .Person { name 0 : string  age 1 : integer  marital 2 : boolean  children 3 : *Person }
    .Data { numbers 0 : *integer  bools 1 : *boolean  number 2 : integer  bignumber 3 : integer }
    .Everything {
        .Part { id 0 : integer  label 1 : string }
        text 0 : string  blob 1 : binary  count 2 : integer  price 3 : integer(2)  ratio 4 : double
        on 5 : boolean  part 6 : Part  parts 7 : *Part  byId 8 : *Part(id)  words 9 : *string
        reals 10 : *double  prices 11 : *integer(2)  wide 12 : *integer  flags 13 : *boolean  far 40 : integer
    }
    .package { type 0 : integer  session 1 : integer  ud 2 : integer }
    login 1 { request { user 0 : string } response { ok 0 : boolean  motd 1 : string } }
    ping 2 { response nil }
    bye 3 {}
)";

struct Sproto : ProtocolTest {
    void SetUp() override
    {
        // The helpers have to be defined before any chunk asks for hex or dump.
        ProtocolTest::SetUp();
        lua.SetGlobal("schema_text", std::string(kSchema));
        // The three names are globals on purpose: each later chunk is compiled separately and
        // could not see locals of this one.
        lua.DoString(R"(
            sproto = require "sproto"
            core = require "sproto.core"
            sp = sproto.parse(schema_text)
        )");
    }
};

}  // namespace

TEST_F(Sproto, TheDocumentedExamplesEncodeAndPackToTheirBytes)
{
    struct Example {
        const char* code;
        const char* hex;
    };
    // In the first example 0300 counts three field words. 0000 sends name to the data part, 1c00
    // is 28, or (13 + 1) * 2 for age, and 0200 is (0 + 1) * 2 for false; then come the length 5
    // and "Alice". The value 100000 does not fit a 16-bit word in that form, so it goes to the
    // data part as 4 bytes. The word 0300 before it is odd and skips tags 0 and 1.
    const Example examples[] = {
        {R"(sp:encode("Person", {name = "Alice", age = 13, marital = false}))", "030000001c00020005000000416c696365"},
        {R"(sp:encode("Data", {numbers = {1, 2, 3, 4, 5}}))",
         "0100000015000000040100000002000000030000000400000005000000"},
        {R"(sp:encode("Data", {bools = {false, true, false}}))", "02000100000003000000000100"},
        {R"(sp:encode("Data", {number = 100000, bignumber = -10000000000}))",
         "030003000000000004000000a086010008000000001cf4abfdffffff"},
        {R"(core.pack("\8\0\0\0\3\0\2\0\25\0\0\0\170\1\0\0"))", "510803023119aa01"},
        {R"(core.pack(("\138"):rep(30)))", "ff03(30 x 8a)0000"},
    };
    for (const Example& e : examples) {
        SCOPED_TRACE(e.code);
        std::string expected = e.hex;
        // Thirty equal bytes are padded with two zeros to 32, four groups of eight. Packing writes
        // them raw after ff and the group count less one, which gives ff03. The table holds the
        // run in short form and it is spelled out here.
        if (auto at = expected.find("(30 x 8a)"); at != std::string::npos) {
            std::string run;
            for (int i = 0; i < 30; ++i) run += "8a";
            expected.replace(at, 9, run);
        }
        EXPECT_EQ(Eval(std::string("result = hex(") + e.code + ")"), "\"" + expected + "\"");
    }
    // Unpacking gives the padded bytes back.
    EXPECT_EQ(Eval(R"(result = hex(core.unpack("\81\8\3\2\49\25\170\1")))"), "\"080000000300020019000000aa010000\"");
}

TEST_F(Sproto, EveryTypeRoundTripsPlainAndPacked)
{
    // The values sit on edges of the format: a zero byte inside the blob, an empty string in an
    // array, and 5000000000, which forces 8-byte elements on the whole of wide. The key in byId
    // must equal the element's id, because decoding rebuilds the key from that field.
    const char* value = R"({text = "truck", blob = "\0\1\255", count = -7, price = 12.34, ratio = 0.25, on = true,
        part = {id = 1, label = "cab"}, parts = {{id = 2}, {label = "x"}}, byId = {[5] = {id = 5, label = "five"}},
        words = {"a", ""}, reals = {1.5, -2}, prices = {0.5, 100}, wide = {1, 5000000000, -1}, flags = {true, false},
        far = 70000})";
    // The literal is dumped directly for comparison. dump sorts its keys, so the order in which
    // decoding fills the tables does not matter.
    EXPECT_EQ(Eval(std::string("result = sp:decode('Everything', sp:encode('Everything', ") + value + "))"),
              Eval(std::string("result = ") + value));
    // The same trip with zero packing on top, which also has to undo the padding to eight bytes.
    EXPECT_EQ(Eval(std::string("result = sp:pdecode('Everything', sp:pencode('Everything', ") + value + "))"),
              Eval(std::string("result = ") + value));
    // Empty arrays stay arrays, absent fields stay absent, unknown keys are not written.
    EXPECT_EQ(Eval("result = sp:decode('Everything', sp:encode('Everything', {words = {}, extra = 1}))"),
              "{[\"words\"]={}}");
    // A struct shared through a saved slot reads the same bytes.
    EXPECT_EQ(Eval("core.saveproto(sp.__cobj, 3) local other = sproto.sharenew(core.loadproto(3)) "
                   "result = other:decode('Person', sp:encode('Person', {name = 'Bo', children = {{age = 2}}}))"),
              "{[\"children\"]={[1]={[\"age\"]=2}},[\"name\"]=\"Bo\"}");
    EXPECT_EQ(Eval("result = sp:default('Person')"),
              "{[\"age\"]=0,[\"children\"]={},[\"marital\"]=false,[\"name\"]=\"\"}");
    // A type declared inside another is found by its dotted path.
    EXPECT_EQ(Eval("result = {sp:exist_type('Everything.Part'), sp:exist_type('Nope')}"), "{[1]=true,[2]=false}");
}

TEST_F(Sproto, RequestsAndResponsesTravelBetweenTwoHosts)
{
    // The number given to a request is its session. The response carries it back, and the client
    // uses it to know which response type to decode, so 7 and 8 must come back unchanged. ping
    // returns its session with no body to check. bye is sent without a session, so the server gets
    // no function to answer with.
    EXPECT_EQ(
        Eval(R"(
        local client = sp:host "package"
        local server = sp:host "package"
        local request = client:attach(sp)
        local kind, name, args, respond = server:dispatch(request("login", {user = "driver"}, 7))
        local answer = respond({ok = true, motd = "drive safe"})
        local rkind, session, reply = client:dispatch(answer)
        local pkind, pname, pargs, presp = server:dispatch(request("ping", nil, 8))
        local ckind, csession, cargs = client:dispatch(presp())
        local bkind, bname, bargs, bresp = server:dispatch(request("bye"))
        result = {kind, name, args, rkind, session, reply, pkind, pname, ckind, csession, bkind, bname, bresp == nil}
    )"),
        "{[1]=\"REQUEST\",[2]=\"login\",[3]={[\"user\"]=\"driver\"},[4]=\"RESPONSE\",[5]=7,[6]={[\"motd\"]=\"drive "
        "safe\",[\"ok\"]=true},[7]=\"REQUEST\",[8]=\"ping\",[9]=\"RESPONSE\",[10]=8,[11]=\"REQUEST\",[12]="
        "\"bye\",[13]=true}");
    // The inner parentheses cut request_encode down to its first result, so that a further return
    // value cannot slip into request_decode as an extra argument.
    EXPECT_EQ(Eval("result = {sp:request_decode('login', (sp:request_encode('login', {user = 'u'})))}"),
              "{[1]={[\"user\"]=\"u\"},[2]=\"login\"}");
}

TEST_F(Sproto, DamagedInputAndBadSchemasAreLuaErrors)
{
    struct Bad {
        const char* code;
        const char* error;
    };
    // Each input breaks one rule and leaves what comes before it valid. For "an integer of 1
    // bytes", the count is 2, the word 1 skips tag 0, and the word 0 sends age to the data part,
    // where its size is 1 while integers take 4 or 8 bytes. For the long run, 255 and 3 promise
    // four groups, or 32 bytes, and 8 follow. The table that contains itself meets the depth limit
    // instead of recursing without end.
    const Bad cases[] = {
        {R"(sp:decode("Person", "\3"))", "truncated struct header"},
        {R"(sp:decode("Person", "\3\0\0\0"))", "the field words run past the end"},
        {R"(sp:decode("Person", "\1\0\0\0\9\0\0\0ab"))", "a data value runs past the end"},
        {R"(sp:decode("Person", "\1\0\0\0\2\0"))", "a truncated data size"},
        {R"(sp:decode("Person", "\2\0\1\0\0\0\1\0\0\0\1"))", "an integer of 1 bytes"},
        {R"(sp:decode("Data", "\1\0\0\0\3\0\0\0\5\1\2"))", "a number array of an invalid width"},
        {R"(sp:decode("Person", "\2\0\5\0\0\0\5\0\0\0\2\0\0\0\0"))", "an element runs past its array"},
        {R"(core.unpack("\255\3" .. ("x"):rep(8)))", "a run longer than the data"},
        {R"(core.unpack("\3\1"))", "a group ends early"},
        {R"(sp:encode("Person", {age = "old"}))", "field 'age': number expected, got string"},
        {R"(sp:encode("Person", {age = 1.5}))", "field 'age': integer expected"},
        {R"(sp:encode("Person", {children = {1}}))", "table expected in the array"},
        {R"(local p = {} p.children = {p} sp:encode("Person", p))", "nested more than 64 levels deep"},
        {R"(core.newproto("\1\0"))", "sproto.newproto: the field words run past the end"},
        {R"(sproto.parse(".A { x 0 : B }"))", "type B (in A) is not defined"},
        {R"(sproto.parse(".A { x 0 : integer  y 0 : string }"))", "A: tag 0 is used twice"},
        {R"(sproto.parse(".A { x 0 : integer }\n.B { y 1 : *A(z) }"))", "z is no plain field of A"},
        {R"(sproto.parse(".A { x 0 integer }"))", "=text:1: syntax error"},
        {R"(sp:encode("Nope", {}))", "type 'Nope' does not exist"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.code);
        std::string error = ErrorOf(c.code);
        // The expected text is searched for within the message, since Lua may put a position in
        // front of it. A chunk that raises nothing yields an empty string and so fails here too.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// A game that ships its own copy of a wrapper gets its own: the embedded one comes last.
TEST_F(Sproto, AGamesOwnWrapperScriptWinsOverTheBuiltInOne)
{
    // A script in the lua folder of the data directory is found by require ahead of the embedded
    // wrapper.
    const fs::path own = fs::path(LuaFramework::Places::DataDirectory()) / "lua" / "sproto.lua";
    WriteAll(own, "return { own = true }");
    // SetUp has already loaded the module, and require would return that cached table; clearing
    // the entry makes it search again.
    EXPECT_EQ(Eval("package.loaded.sproto = nil result = require('sproto').own"), "true");
    // The file has to go before the next require, or the search would find it once more and parse
    // would be nil.
    fs::remove(own);
    EXPECT_EQ(Eval("package.loaded.sproto = nil result = type(require('sproto').parse)"), "\"function\"");
}
