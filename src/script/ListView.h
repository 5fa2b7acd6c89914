#pragma once
// The program's lists and records as a script reaches them through an object it holds:
// views of the storage itself, not copies. A view keeps what the storage belongs to
// alive (it shares the owner's ownership), and reads and writes go to the storage.
//
// A list (std::vector) is a userdata with the Lua array's manners, 1-based: #list,
// list[i], list[i] = v (list[#list + 1] = v appends), ipairs and pairs, and the methods
// Count, Add(v), Insert(i, v), RemoveAt(i), Clear() and ToTable() (a Lua array of copies).
// An index outside the list is a Lua error. Numbers, texts, the engine's value types and
// objects held by pointer are the elements' own values; an element that is a record or a
// list is a view of that element.
//
// The elements of a list move when it grows, so the view of an element finds it by its
// place on each use: after an insertion or removal before it, it sees the element now at
// its place; once the list is shorter, using it is a Lua error. A value added to a list is
// copied in; the list's element is then list[i].
//
// Class<T>::Field makes these views for members of list and record type (records: the
// exported classes held by value, unless described ByValue()).
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "script/Class.h"

namespace script {

template <class M>
struct IsList : std::false_type {
};
template <class E, class A>
struct IsList<std::vector<E, A>> : std::bool_constant<!std::is_same_v<E, std::uint8_t>> {
};

// Members and elements of these types are reached in place: lists, and exported classes
// held by value (whose description may still ask for copies, ClassInfo::byValue).
template <class M>
constexpr bool kInPlace = IsList<M>::value || (std::is_class_v<M> && !IsValueStack<M>::value);

template <class V>
void DescribeList();

namespace detail {

// The 0-based place of the 1-based Lua index at idx in a list of `size` elements (one
// past the end too when `end`); throws std::out_of_range naming the list otherwise.
std::size_t ListPlace(lua_State* L, int idx, std::size_t size, bool end, const ClassInfo& list);
std::size_t ListPlace(double index, std::size_t size, bool end, const ClassInfo& list);

template <class E>
std::string ElementName()
{
    if constexpr (std::is_same_v<E, bool>)
        return "boolean";
    else if constexpr (std::is_arithmetic_v<E> || std::is_enum_v<E>)
        return "number";
    else if constexpr (std::is_same_v<E, std::string> || std::is_same_v<E, std::optional<std::string>>)
        return "string";
    else if constexpr (IsList<E>::value)
        return "List<" + ElementName<typename E::value_type>() + ">";
    else if constexpr (requires { typename E::element_type; })
        return ElementName<std::remove_cv_t<typename E::element_type>>();
    else
        return ClassOf<E>().path.empty() ? "object" : ClassOf<E>().path;
}

// The element at a place of a list: the list is fixed where its own place does not move,
// or else found by the list view's locator, which keep_ then owns.
template <class V>
class ElementLocator final : public Locator {
public:
    ElementLocator(std::shared_ptr<const void> keep, const Locator* list, V* fixed, std::size_t index)
        : Locator(std::move(keep)), list_(list), fixed_(fixed), index_(index)
    {
    }
    void* Find() const override
    {
        V* v = list_ ? static_cast<V*>(list_->Find()) : fixed_;
        return v && index_ < v->size() ? &(*v)[index_] : nullptr;
    }

private:
    const Locator* list_;
    V* fixed_;
    std::size_t index_;
};

// A member of an object that is itself found by a locator (a record in a list).
template <class T, class M>
class MemberLocator final : public Locator {
public:
    MemberLocator(std::shared_ptr<const Locator> owner, const ClassInfo* ownerClass, M T::*member)
        : Locator(owner), owner_(owner.get()), ownerClass_(ownerClass), member_(member)
    {
    }
    void* Find() const override
    {
        void* p = owner_->Find();
        if (p && ownerClass_ != &ClassOf<T>()) p = ownerClass_->CastTo(p, ClassOf<T>());
        return p ? const_cast<std::remove_cv_t<M>*>(&(static_cast<T*>(p)->*member_)) : nullptr;
    }

private:
    const Locator* owner_;
    const ClassInfo* ownerClass_;
    M T::*member_;
};

template <class M>
bool PushedInPlace()
{
    if constexpr (kInPlace<M>)
        return IsList<M>::value || !ClassOf<M>().byValue;
    else
        return false;
}

// Pushes element i of the list v held at listIdx.
template <class V>
void PushElement(lua_State* L, int listIdx, V& v, std::size_t i)
{
    using E = typename V::value_type;
    if (PushedInPlace<E>()) {
        Holder h = ToHolder(L, listIdx);
        if (const Locator* list = h.locator())
            PushLocated(L, ClassOf<E>(), std::make_shared<ElementLocator<V>>(h.SharedLocator(), list, nullptr, i));
        else
            PushLocated(L, ClassOf<E>(), std::make_shared<ElementLocator<V>>(Share(L, listIdx, h), nullptr, &v, i));
        return;
    }
    if constexpr (!std::is_same_v<E, bool>)
        Stack<E>::Push(L, v[i]);
    else
        Stack<bool>::Push(L, static_cast<bool>(v[i]));
}

template <class V>
V& ListSelf(lua_State* L)
{
    return *static_cast<V*>(ToSelf(L, 1, ClassOf<V>()));
}

template <class V>
typename V::value_type ElementValue(lua_State* L, int idx, std::size_t place)
{
    try {
        return Stack<typename V::value_type>::Get(L, idx);
    } catch (const ArgumentError& e) {
        throw std::invalid_argument("bad value for element " + std::to_string(place + 1) + " of " + ClassOf<V>().path +
                                    " (" + e.what() + ")");
    }
}

template <class V>
int ListIndex(lua_State* L)
{
    return ProtectCall(L, [L] {
        V& v = ListSelf<V>(L);
        PushElement(L, 1, v, ListPlace(L, 2, v.size(), false, ClassOf<V>()));
        return 1;
    });
}

template <class V>
int ListNewIndex(lua_State* L)
{
    return ProtectCall(L, [L] {
        V& v = ListSelf<V>(L);
        std::size_t i = ListPlace(L, 2, v.size(), true, ClassOf<V>());
        auto e = ElementValue<V>(L, 3, i);
        if (i == v.size())
            v.push_back(std::move(e));
        else
            v[i] = std::move(e);
        return 0;
    });
}

template <class V>
int ListLength(lua_State* L)
{
    return ProtectCall(L, [L] {
        lua_pushinteger(L, static_cast<lua_Integer>(ListSelf<V>(L).size()));
        return 1;
    });
}

// The iterator of ipairs and pairs: (list, i) -> i + 1, list[i + 1] while there is one.
template <class V>
int ListNext(lua_State* L)
{
    return ProtectCall(L, [L] {
        V& v = ListSelf<V>(L);
        auto i = static_cast<std::size_t>(lua_tointeger(L, 2));
        if (i >= v.size()) return 0;
        lua_pushinteger(L, static_cast<lua_Integer>(i + 1));
        PushElement(L, 1, v, i);
        return 2;
    });
}

template <class V>
int ListPairs(lua_State* L)
{
    lua_pushcfunction(L, ListNext<V>);
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    return 3;
}

}  // namespace detail

// Pushes self->*member (self: the object held at ownerIdx, as a T): a list or a record as
// a view of the member, anything else as its value.
template <class T, class M>
void PushMember(lua_State* L, int ownerIdx, T* self, M T::*member)
{
    using D = std::remove_cv_t<M>;
    M& m = self->*member;
    if (detail::PushedInPlace<D>()) {
        Holder h = ToHolder(L, ownerIdx);
        if (h.located())
            PushLocated(L, ClassOf<D>(),
                        std::make_shared<detail::MemberLocator<T, M>>(h.SharedLocator(), h.cls, member));
        else
            PushObject(L, ClassOf<D>(), const_cast<D*>(&m), Share(L, ownerIdx, h));
        return;
    }
    Stack<D>::Push(L, m);
}

// Describes the list class of V (once): scripts reach such lists only as views.
template <class V>
void DescribeList()
{
    using E = typename V::value_type;
    if constexpr (IsList<E>::value) DescribeList<E>();
    ClassInfo& info = ClassOf<V>();
    if (info.described) return;
    info.global = false;
    info.elementIndex = &detail::ListIndex<V>;
    info.elementNewIndex = &detail::ListNewIndex<V>;
    info.rawMetamethods = {
        {"__len", &detail::ListLength<V>}, {"__ipairs", &detail::ListPairs<V>}, {"__pairs", &detail::ListPairs<V>}};
    Describe<V>("List<" + detail::ElementName<E>() + ">", [](Class<V>& c) {
        c.Property("Count", [](const V& v) { return static_cast<double>(v.size()); })
            .Method("Add", [](V& v, E e) { v.push_back(std::move(e)); })
            .Method("Insert",
                    [](V& v, double index, E e) {
                        v.insert(v.begin() + static_cast<std::ptrdiff_t>(
                                                 detail::ListPlace(index, v.size(), true, ClassOf<V>())),
                                 std::move(e));
                    })
            .Method("RemoveAt",
                    [](V& v, double index) {
                        v.erase(v.begin() +
                                static_cast<std::ptrdiff_t>(detail::ListPlace(index, v.size(), false, ClassOf<V>())));
                    })
            .Method("Clear", [](V& v) { v.clear(); })
            .Method("ToTable", [](const V& v) { return v; });
    });
}

}  // namespace script
