#pragma once
// What game scripts may do. Scripts arrive by hot update, so the state that runs them is
// limited the way a phone's game would want: no way to run programs, load native code or
// reach the VM's internals; files only in the places the game owns; no call that runs for
// ever; no allocation past a limit.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace script {

class LuaState;

struct SandboxRules {
    // Folders (or single files) below which io.open and its kin may read, and write.
    std::vector<std::string> readable;
    std::vector<std::string> writable;
};

// Takes away os.execute, os.exit, os.getenv, os.tmpname, os.setlocale, io.popen,
// io.tmpfile, package.loadlib, ffi, jit's controls and every debug function but traceback;
// io.open, io.lines, io.input, io.output, os.remove, os.rename and loadfile keep to the
// rules' places (anything else is a Lua error naming the path); load, loadstring, loadfile
// and the script loader take source only, never bytecode. os.time, os.clock, os.date and
// os.difftime stay.
void Sandbox(LuaState& state, const SandboxRules& rules);

// A call from C++ into the state (a call by name, an event, a coroutine's resumption) that
// runs longer than the limit ends in a Lua error naming the call and where it was. The
// scripts are interpreted from then on: compiled code would run past the check. Zero takes
// the limit away.
void LimitCallTime(LuaState& state, std::chrono::milliseconds limit);

// Allocation past this many bytes fails with Lua's "not enough memory" error. Zero takes
// the limit away.
void LimitMemory(LuaState& state, std::size_t bytes);

}  // namespace script
