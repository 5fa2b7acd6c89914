/*
 * Gives the protocol-buffers tests three small schemas and two ways to run protoc over them.
 * DescriptorSet writes the schemas into ProtoDir and compiles them once per process into the bytes
 * a test registers. Protoc then runs the same compiler on those files, to turn text into wire
 * bytes or back. Since it reads what DescriptorSet wrote, DescriptorSet has to have been called
 * earlier in the process.
 */
#pragma once
// The .proto files the protocol-buffers tests share, their descriptor set (made by protoc)
// and protoc's text-form encoder and decoder over them.
#include "ProtocolFixture.h"

namespace protocoltest {

constexpr const char* kCommon = R"(syntax = "proto3";
package common;
message Point { sint32 x = 1; sint32 y = 2; string label = 3; }
)";

// proto3 packs repeated numbers unless told otherwise, so packed and loose carry the same element
// type in both wire forms.
constexpr const char* kCases = R"(syntax = "proto3";
package test;
import "common.proto";
enum Color { RED = 0; GREEN = 1; BLUE = 2; }
message Scalars {
  double d = 1; float f = 2; int32 i32 = 3; int64 i64 = 4; uint32 u32 = 5; uint64 u64 = 6;
  sint32 s32 = 7; sint64 s64 = 8; fixed32 x32 = 9; fixed64 x64 = 10; sfixed32 sx32 = 11; sfixed64 sx64 = 12;
  bool b = 13; string s = 14; bytes by = 15; Color c = 16; repeated int32 many = 17; common.Point last = 18;
}
message Lists {
  repeated int32 packed = 1;
  repeated sint64 zig = 2;
  repeated int32 loose = 3 [packed = false];
  repeated string names = 4;
  repeated common.Point points = 5;
  repeated Color colors = 6;
  repeated double reals = 7;
}
message Maps { map<string, int32> counts = 1; map<int64, common.Point> places = 2; map<uint32, Color> tints = 3; }
message Choice { oneof pick { string text = 1; int32 number = 2; common.Point at = 3; } int32 after = 4; }
message Nested {
  message Inner { string tag = 1; Inner next = 2; }
  Inner inner = 1; common.Point p = 2; optional int32 maybe = 3;
}
)";

// proto2 brings what proto3 lacks: required fields, defaults other than zero and a group.
// SettingsV1 reuses numbers 1 and 2, so it can read the bytes of a Settings.
constexpr const char* kLegacy = R"(syntax = "proto2";
package legacy;
enum Mode { OFF = 0; SLOW = 3; FAST = 7; }
message Settings {
  required int32 id = 1;
  optional string name = 2 [default = "truck"];
  optional int32 speed = 3 [default = 90];
  optional Mode mode = 4 [default = SLOW];
  optional bool lights = 5 [default = true];
  optional double ratio = 6 [default = 1.5];
  repeated int32 gears = 7 [packed = true];
  repeated int32 plain = 8;
  optional group Extra = 9 { optional int32 level = 10; }
}
// An older peer's view of Settings: everything after the name is unknown to it.
message SettingsV1 { required int32 id = 1; optional string name = 2; }
)";

inline fs::path ProtoDir() { return WorkDir() / "proto"; }

// The serialized FileDescriptorSet of cases.proto and legacy.proto with their imports.
inline const std::string& DescriptorSet()
{
    // If a step throws, the static stays uninitialised and the next call runs the whole lambda
    // again.
    static const std::string set = [] {
        WriteAll(ProtoDir() / "common.proto", kCommon);
        WriteAll(ProtoDir() / "cases.proto", kCases);
        WriteAll(ProtoDir() / "legacy.proto", kLegacy);
        // The imports have to be in the set because messages in cases.proto refer to common.Point,
        // which is defined in another file.
        Ran r = Shell(std::string(TRUCK_PROTOC) + " -I" + ProtoDir().string() + " --include_imports -o" +
                      (ProtoDir() / "set.pb").string() + " cases.proto legacy.proto");
        if (r.status != 0) throw std::runtime_error("protoc: " + r.out);
        return ReadAll(ProtoDir() / "set.pb");
    }();
    return set;
}

// protoc --encode or --decode of a message type.
inline std::string Protoc(const std::string& mode, const std::string& type, std::string_view input)
{
    Ran r = Shell(std::string(TRUCK_PROTOC) + " -I" + ProtoDir().string() + " --" + mode + "=" + type +
                      " cases.proto legacy.proto",
                  input);
    // A failed run marks the test as failed without stopping it; the caller then gets whatever
    // protoc printed, error text included.
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
}

}  // namespace protocoltest
