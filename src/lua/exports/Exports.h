#pragma once
// The system's classes as scripts see them. Each Export<Name>() describes one subsystem's
// classes (one description per class, see script/Class.h); exporting a new class is one
// description in its subsystem's file and, for a new file, one line in the list below.
namespace LuaFramework::exports {

#define TRUCK_EXPORTS(X) \
    X(Shell)             \
    X(LuaBridge)         \
    X(GameManager)       \
    X(Crypto)            \
    X(Net)               \
    X(Services)          \
    X(Platform)          \
    X(Ads)               \
    X(Socket)            \
    X(Ui)                \
    X(Behaviours)        \
    X(ScriptServices)    \
    X(World)             \
    X(Bundles)           \
    X(Content)

#define TRUCK_DECLARE_EXPORT(Name) void Export##Name();
TRUCK_EXPORTS(TRUCK_DECLARE_EXPORT)
#undef TRUCK_DECLARE_EXPORT

// Describes every class of the list (once per process).
void DescribeAll();

}  // namespace LuaFramework::exports
