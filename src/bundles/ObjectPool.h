#pragma once
// Object pools. Tarvo::ABSystem::ObjectPool hands out released elements again and makes
// new ones when it has none; ListPool and HashSetPool are its static pools of emptied
// collections, which the bundle records and the bundle manager take their temporary and
// per-record collections from. LuaFramework::ObjectPool only hands out what was released
// to it and never makes an element.
//
// Elements are shared handles: a pool compares them by identity, as the only check it
// makes is that the element just released is not the one released last.
#include <functional>
#include <memory>
#include <stack>
#include <unordered_set>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/Log.h"

namespace Tarvo::ABSystem {

inline constexpr const char* kAlreadyReleased =
    "Internal error. Trying to destroy object that is already released to pool.";

template <class T>
class ObjectPool {
public:
    using Element = std::shared_ptr<T>;
    using Action = std::function<void(const Element&)>;

    ObjectPool(Action actionOnGet = nullptr, Action actionOnRelease = nullptr)
        : m_ActionOnGet(std::move(actionOnGet)), m_ActionOnRelease(std::move(actionOnRelease))
    {
    }

    int countAll() const { return countAll_; }
    int countInactive() const { return static_cast<int>(m_Stack.size()); }
    int countActive() const { return countAll_ - countInactive(); }

    Element Get()
    {
        Element element;
        if (m_Stack.empty()) {
            element = std::make_shared<T>();
            ++countAll_;
        } else {
            element = m_Stack.top();
            m_Stack.pop();
        }
        if (m_ActionOnGet) m_ActionOnGet(element);
        return element;
    }

    void Release(const Element& element)
    {
        if (!m_Stack.empty() && m_Stack.top() == element) engine::Log::Error(kAlreadyReleased);
        if (m_ActionOnRelease) m_ActionOnRelease(element);
        m_Stack.push(element);
    }

private:
    std::stack<Element> m_Stack;
    Action m_ActionOnGet;
    Action m_ActionOnRelease;
    int countAll_ = 0;
};

// Emptied lists of T, one pool per element type.
template <class T>
class ListPool {
public:
    using List = std::vector<T>;
    static std::shared_ptr<List> Get() { return Pool().Get(); }
    static void Release(const std::shared_ptr<List>& list) { Pool().Release(list); }
    static ObjectPool<List>& Pool()
    {
        static auto* s_ListPool = new ObjectPool<List>(nullptr, [](const std::shared_ptr<List>& l) { l->clear(); });
        return *s_ListPool;
    }
};

// Emptied hash sets of T, one pool per element type.
template <class T, class Hash = std::hash<T>>
class HashSetPool {
public:
    using Set = std::unordered_set<T, Hash>;
    static std::shared_ptr<Set> Get() { return Pool().Get(); }
    static void Release(const std::shared_ptr<Set>& set) { Pool().Release(set); }
    static ObjectPool<Set>& Pool()
    {
        static auto* s_ListPool = new ObjectPool<Set>(nullptr, [](const std::shared_ptr<Set>& s) { s->clear(); });
        return *s_ListPool;
    }
};

}  // namespace Tarvo::ABSystem

namespace LuaFramework {

template <class T>
class ObjectPool {
public:
    using Action = std::function<void(const T&)>;

    ObjectPool(Action actionOnGet = nullptr, Action actionOnRelease = nullptr)
        : m_ActionOnGet(std::move(actionOnGet)), m_ActionOnRelease(std::move(actionOnRelease))
    {
    }

    // The pool never makes elements, so whoever fills it decides what it has made.
    int countAll() const { return countAll_; }
    void SetCountAll(int n) { countAll_ = n; }
    int countInactive() const { return static_cast<int>(m_Stack.size()); }
    int countActive() const { return countAll_ - countInactive(); }

    // Throws InvalidOperationException on an empty pool: it has nothing to hand out.
    T Get()
    {
        if (m_Stack.empty()) throw engine::InvalidOperationException("Stack empty.");
        T element = m_Stack.top();
        m_Stack.pop();
        if (m_ActionOnGet) m_ActionOnGet(element);
        return element;
    }

    void Release(const T& element)
    {
        if (!m_Stack.empty() && Same(m_Stack.top(), element)) engine::Log::Error(Tarvo::ABSystem::kAlreadyReleased);
        if (m_ActionOnRelease) m_ActionOnRelease(element);
        m_Stack.push(element);
    }

private:
    // Identity: handles compare by their target, so two dead handles are not "the same".
    static bool Same(const T& a, const T& b)
    {
        if constexpr (requires { a.get(); })
            return a.get() == b.get();
        else
            return a == b;
    }

    std::stack<T> m_Stack;
    Action m_ActionOnGet;
    Action m_ActionOnRelease;
    int countAll_ = 0;
};

}  // namespace LuaFramework
