#pragma once
// The runtime's own support inside every state: routines for scripts that wait across
// frames, and the beat events the looper drives.
//
// Scripts' coroutine API (every wait must run inside a coroutine begun with start):
//   local co = coroutine.start(fn, ...)   -- runs fn at once up to its first wait
//   coroutine.wait(seconds)               -- resumes once that much game time has passed
//   coroutine.step(frames)                -- resumes after that many frames (default 1)
//   coroutine.www(request)                -- resumes once a download request is done
//   coroutine.stop(co)                    -- ends the coroutine; it is not resumed again
// A plain coroutine.yield() inside such a coroutine waits one frame. An error inside one
// is logged with its traceback and ends it.
//
// Beats: UpdateBeat, LateUpdateBeat and FixedUpdateBeat are events with
// :Add(fn [, self]) and :Remove(fn [, self]); the looper calls their handlers every
// frame, after every frame, and every physics step, with the frame's delta time.
#include "script/Lua.h"

namespace script {

class LuaState;

void InstallRoutines(lua_State* L);
void RunSupportScripts(LuaState& state);

}  // namespace script
