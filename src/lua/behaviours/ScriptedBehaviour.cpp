/*
 * Binds a Lua table to a component and routes the engine's events to the table's functions.
 * AddLuaFunc detaches the old table, lets init cache the functions and fill the table, then
 * publishes the frame hooks and calls "Awake". FrameCall later works from the published registry
 * slots alone, without looking names up. Detaching runs through clearFunc to Forget, which drops
 * the references and withdraws the hooks. CallHandler keeps one traceback handler on the Lua stack
 * across a run of frame calls.
 */
#include "lua/behaviours/ScriptedBehaviour.h"

#include "engine/core/Application.h"
#include "engine/core/Input.h"
#include "engine/core/Log.h"
#include "engine/ui/EventSystem.h"
#include "lua/behaviours/FuncName.h"
#include "lua/behaviours/InjectionBehaviour.h"
#include "script/Any.h"
#include "shell/core/Base.h"

namespace LuaFramework {

bool IsPointerOverUI()
{
    auto events = engine::EventSystem::current();
    if (engine::Application::isMobilePlatform()) {
        // On mobile only the first touch counts, and without a touch nothing is over the UI.
        if (engine::Input::touchCount() <= 0) return false;
        return events && events->IsPointerOverEntity(engine::Input::GetTouch(0).fingerId);
    }
    return events && events->IsPointerOverEntity(-1);
}

CallHandler CallHandler::shared_;

namespace {
int RaiseAgain(lua_State* L) { return lua_error(L); }
}  // namespace

// Expects the error message on top of the stack. The stack is set back to restore before the
// exception leaves.
void RaiseCallError(lua_State* L, int restore)
{
    // The message already carries its traceback: raised again under no handler, it comes
    // back as the same text, which the runtime splits into the exception it throws for
    // every failed call.
    try {
        lua_pushcfunction(L, RaiseAgain);
        // Moves the function below the message, which thereby becomes its one argument.
        lua_insert(L, -2);
        script::CallWithHandler(L, 1, 0, 0);
    } catch (...) {
        lua_settop(L, restore);
        throw;
    }
    lua_settop(L, restore);
    throw script::LuaException("(error)");  // not reached: the message is raised again
}

// Pushes the traceback handler and returns its index; top must be the current stack height.
// restore is the height to go back to after the call: with top 4 the handler sits at 5, and
// restore is 4 for a single call but 5 in a frame run, so that the handler stays.
int CallHandler::Push(script::StateCore& core, int top, bool frameLoop, int& restore)
{
    lua_State* L = core.L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, core.tracebackRef);
    // Only an outermost frame call with no run under way may start one; a nested call's handler
    // has to go with that call.
    if (frameLoop && depth_ == 0 && !core_ && engine::World::Instance().JoinDirectRun(*this)) {
        core_ = script::StateCore::SharedOf(L);
        index_ = top + 1;
        restore = index_;
        return index_;
    }
    restore = top;
    return top + 1;
}

void CallHandler::EndRun() noexcept
{
    // Only while it is where the run left it: whatever took it off or covered it owns
    // that part of the stack now.
    if (core_ && core_->alive() && lua_gettop(core_->L) == index_) lua_settop(core_->L, index_ - 1);
    core_.reset();
    index_ = 0;
}

template <class Host>
void ScriptedBehaviour<Host>::AddLuaFunc(const script::LuaTable& luaTable)
{
    // Attaching the same table again does nothing, so "OnExit" and "Awake" aren't repeated.
    if (!luaTable.IsNull() && !m_table.IsNull() && luaTable == m_table) return;
    // Must run before m_table is replaced, as "OnExit" belongs to the old table.
    clearFunc();
    m_table = luaTable;
    try {
        if (!init()) {
            Forget();
            return;
        }
    } catch (...) {
        Forget();
        throw;
    }
    // PublishFrameHooks tests this flag and core_, so both are set before it is called.
    loadLuaSucc = true;
    lua_State* L = m_table.state();
    core_ = script::StateCore::SharedOf(L);
    tableRef_ = m_table.slot();
    script::Stack<engine::Ref<engine::Entity>>::Push(L, this->entity());
    // The reference keeps the object's Lua value in the registry, so calls can reuse it by slot;
    // objectRef_ is valid only while objectValue_ lives.
    objectValue_ = script::LuaRef(L, -1);
    lua_pop(L, 1);
    objectRef_ = objectValue_.slot();
    PublishFrameHooks();
    CallLuaFunction(ScriptFuncName::Awake, m_table, this->entity(),
                    std::static_pointer_cast<engine::Object>(this->shared_from_this()));
}

template <class Host>
bool ScriptedBehaviour<Host>::init()
{
    if (m_table.IsNull()) {
        engine::Log::Error("null == luaTable  ");
        return false;
    }
    auto cname = m_table.template Get<script::Any>("__cname");
    const std::string* text = cname.template Get<std::string>();
    luaFile = text ? *text : std::string();
    // Functions are cached before the injected objects are stored, so an object named like a
    // function can't take its place in the cache.
    for (const char* name : FunctionNames()) AddFunc(name);
    if (auto injection = this->template GetComponent<InjectionBehaviour>())
        for (auto& go : injection->Injections)
            if (go) m_table.Set(go->name(), go);
    HandOver(m_table);
    // Set last, so it wins over an injected object named "this".
    m_table.Set("this", std::static_pointer_cast<engine::Object>(this->shared_from_this()));
    return true;
}

template <class Host>
void ScriptedBehaviour<Host>::clearFunc()
{
    if (m_table.use_count() > 0 && !m_table.IsNull()) {
        // "OnExit" still finds the functions cached; whatever it raises, the table and the
        // functions are let go.
        try {
            CallWithObject(SlotOf(ScriptFuncName::OnExit));
        } catch (...) {
            Forget();
            throw;
        }
    }
    Forget();
}

template <class Host>
void ScriptedBehaviour<Host>::DestroyTable()
{
    try {
        CallWithObject(SlotOf(ScriptFuncName::OnDestroy));
    } catch (...) {
        // The table is detached even if "OnDestroy" raises. An error from "OnExit" is then only
        // logged, so that the first one is the one thrown on.
        try {
            clearFunc();
        } catch (const std::exception& e) {
            engine::Log::Error(e.what());
        }
        throw;
    }
    clearFunc();
}

template <class Host>
void ScriptedBehaviour<Host>::Forget()
{
    m_table.Dispose();
    loadLuaSucc = false;
    fnRefs_ = Unset();
    tableRef_ = objectRef_ = LUA_NOREF;
    objectValue_.Dispose();
    core_.reset();
    for (auto& [name, fn] : mDictFunc) fn.Dispose();
    mDictFunc.clear();
    // With loadLuaSucc false this withdraws the hooks, so no frame call uses the released slots.
    PublishFrameHooks();
}

template <class Host>
void ScriptedBehaviour<Host>::PublishFrameHooks()
{
    static constexpr std::pair<const char*, engine::Behaviour::FrameHook> kHooks[] = {
        {ScriptFuncName::FixedUpdate, engine::Behaviour::kFixedUpdate},
        {ScriptFuncName::Update, engine::Behaviour::kUpdate},
        {ScriptFuncName::LateUpdate, engine::Behaviour::kLateUpdate}};
    engine::Behaviour::HookWords words;
    std::uint8_t hooks = engine::Behaviour::kNoFrameHooks;
    // Nothing until the attachment is complete: the calls need the table and the object.
    if (loadLuaSucc && core_) {
        // A bare pointer, kept valid by core_; the words have to be published again whenever core_
        // changes.
        words.context = core_.get();
        words.word[kTableWord] = tableRef_;
        words.word[kObjectWord] = objectRef_;
        for (auto [name, hook] : kHooks) {
            const int slot = SlotOf(name);
            const int fn = slot >= 0 ? fnRefs_[static_cast<std::size_t>(slot)] : LUA_NOREF;
            words.word[kFrameFunctionWord + FrameWordOf(hook)] = fn;
            // Only functions the table has are declared: with "GameUpdate" alone, the engine calls
            // just the update hook.
            if (fn != LUA_NOREF) hooks |= hook;
        }
    }
    // The words first: a hook is called only once it is declared.
    this->SetDirectHook(&FrameCall, words);
    this->SetFrameHooks(hooks);
}

template <class Host>
void ScriptedBehaviour<Host>::FrameCall(engine::Behaviour& self, engine::Behaviour::FrameHook hook,
                                        const engine::Behaviour::HookWords& words)
{
    // Everything read before the call: the function may replace the table, and so these.
    auto& core = *static_cast<script::StateCore*>(words.context);
    const int fn = words.word[kFrameFunctionWord + FrameWordOf(hook)];
    const int table = words.word[kTableWord];
    const int object = words.word[kObjectWord];
    if (!core.alive()) {
        static_cast<ScriptedBehaviour&>(self).Callable();  // detaches where the component does so
        return;
    }
    CallSlots(true, core, fn, table, object);
}

template <class Host>
int ScriptedBehaviour<Host>::SlotOf(std::string_view name) const
{
    auto names = FunctionNames();
    // Positions from kMaxSlots on count as not found; such functions are held in mDictFunc only.
    for (std::size_t i = 0; i < names.size() && i < kMaxSlots; ++i)
        if (name == names[i]) return static_cast<int>(i);
    return -1;
}

template <class Host>
bool ScriptedBehaviour<Host>::AddFunc(std::string_view name)
{
    if (m_table.IsNull()) return false;
    script::LuaFunction fn = m_table.GetFunction(name);
    if (!fn) return false;
    // fnRefs_ holds a bare slot number, and the function stored in mDictFunc keeps that slot
    // taken. The slot is read before fn is moved away.
    if (int slot = SlotOf(name); slot >= 0) fnRefs_[static_cast<std::size_t>(slot)] = fn.slot();
    mDictFunc.insert_or_assign(std::string(name), std::move(fn));
    // Publishes no hooks while init runs, as loadLuaSucc is still false; a function added later
    // gets its hook here.
    PublishFrameHooks();
    return true;
}

template <class Host>
std::string ScriptedBehaviour<Host>::GetTableName(std::string_view name) const
{
    // With luaFile "Door" and the name "Start" this is "Door.Start".
    return luaFile + "." + std::string(name);
}

// The members are defined in this source file, so each further host type needs its own line here
// to link.
template class ScriptedBehaviour<engine::Behaviour>;
template class ScriptedBehaviour<View>;

}  // namespace LuaFramework
