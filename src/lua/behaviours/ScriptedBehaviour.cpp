#include "lua/behaviours/ScriptedBehaviour.h"

#include "engine/Application.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/ui/EventSystem.h"
#include "lua/behaviours/FuncName.h"
#include "lua/behaviours/InjectionBehaviour.h"
#include "script/Any.h"
#include "shell/Base.h"

namespace LuaFramework {

bool IsPointerOverUI()
{
    auto events = engine::EventSystem::current();
    if (engine::Application::isMobilePlatform()) {
        if (engine::Input::touchCount() <= 0) return false;
        return events && events->IsPointerOverGameObject(engine::Input::GetTouch(0).fingerId);
    }
    return events && events->IsPointerOverGameObject(-1);
}

CallHandler CallHandler::shared_;

int CallHandler::Push(const std::shared_ptr<script::StateCore>& core, int top, int& restore)
{
    lua_State* L = core->L;
    if (!handler_ && engine::World::Instance().JoinPass(*this)) {
        lua_pushcfunction(L, script::TracebackHandler);
        core_ = core;
        index_ = top + 1;
        handler_ = lua_topointer(L, -1);
        restore = index_;
        return index_;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, core->tracebackRef);
    restore = top;
    return top + 1;
}

void CallHandler::EndPass() noexcept
{
    // Only while it is still where the pass left it: whatever took it off or covered it
    // owns that part of the stack now.
    if (core_ && core_->alive() && lua_gettop(core_->L) == index_ && lua_topointer(core_->L, index_) == handler_)
        lua_settop(core_->L, index_ - 1);
    core_.reset();
    index_ = 0;
    handler_ = nullptr;
}

template <class Host>
void ScriptedBehaviour<Host>::AddLuaFunc(const script::LuaTable& luaTable)
{
    if (!luaTable.IsNull() && !m_table.IsNull() && luaTable == m_table) return;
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
    loadLuaSucc = true;
    lua_State* L = m_table.state();
    core_ = script::StateCore::SharedOf(L);
    tableRef_ = m_table.slot();
    script::Stack<engine::Ref<engine::GameObject>>::Push(L, this->gameObject());
    objectValue_ = script::LuaRef(L, -1);
    lua_pop(L, 1);
    objectRef_ = objectValue_.slot();
    CallLuaFunction(ScriptFuncName::Awake, m_table, this->gameObject(),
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
    for (const char* name : FunctionNames()) AddFunc(name);
    if (auto injection = this->template GetComponent<InjectionBehaviour>())
        for (auto& go : injection->Injections)
            if (go) m_table.Set(go->name(), go);
    HandOver(m_table);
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
    this->SetFrameHooks(engine::Behaviour::kNoFrameHooks);
}

template <class Host>
void ScriptedBehaviour<Host>::RefreshFrameHooks()
{
    static constexpr std::pair<const char*, engine::Behaviour::FrameHook> kHooks[] = {
        {ScriptFuncName::FixedUpdate, engine::Behaviour::kFixedUpdate},
        {ScriptFuncName::Update, engine::Behaviour::kUpdate},
        {ScriptFuncName::LateUpdate, engine::Behaviour::kLateUpdate}};
    std::uint8_t hooks = engine::Behaviour::kNoFrameHooks;
    for (auto [name, hook] : kHooks)
        if (int slot = SlotOf(name); slot >= 0 && fnRefs_[static_cast<std::size_t>(slot)] != LUA_NOREF) hooks |= hook;
    this->SetFrameHooks(hooks);
}

template <class Host>
int ScriptedBehaviour<Host>::SlotOf(std::string_view name) const
{
    auto names = FunctionNames();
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
    if (int slot = SlotOf(name); slot >= 0) fnRefs_[static_cast<std::size_t>(slot)] = fn.slot();
    mDictFunc.insert_or_assign(std::string(name), std::move(fn));
    RefreshFrameHooks();
    return true;
}

template <class Host>
std::string ScriptedBehaviour<Host>::GetTableName(std::string_view name) const
{
    return luaFile + "." + std::string(name);
}

template class ScriptedBehaviour<engine::Behaviour>;
template class ScriptedBehaviour<View>;

}  // namespace LuaFramework
