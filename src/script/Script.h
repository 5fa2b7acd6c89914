#pragma once
// Everything a user of the binding runtime needs: the state, handles, values, class
// descriptions, the looper.
#include "script/Any.h"
#include "script/Class.h"
#include "script/LuaException.h"
#include "script/LuaLooper.h"
#include "script/LuaRef.h"
#include "script/LuaState.h"
#include "script/ScriptLoader.h"
#include "script/Stack.h"
