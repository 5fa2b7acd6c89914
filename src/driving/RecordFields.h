#pragma once
// Registering fields whose types the type registry's values do not hold as they are:
// lists of typed references (lists of templates, of scene objects) and lists of
// serialisable records. A record type R takes part by specialising IsRecord<R> and
// giving a Members(R&, visit) function that visits each member with its stored name;
// a record then travels as an engine::FieldRecord.
//
//   Fields(TypeRegistry::Instance().Register<RandRoad>("RandRoad"))
//       .F("items", &RandRoad::items)          // a list of RandItem records
//       .F("roots", &RandRoad::roots);         // a list of scene objects
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/TypeRegistry.h"

namespace driving_fields {

template <class R>
struct IsRecord : std::false_type {
};

template <class M, class V>
struct IsAlternative : std::false_type {
};
template <class M, class... A>
struct IsAlternative<M, std::variant<A...>> : std::bool_constant<(std::is_same_v<M, A> || ...)> {
};

template <class M>
struct IsRefList : std::false_type {
};
template <class T>
struct IsRefList<std::vector<engine::Ref<T>>> : std::true_type {
};

template <class M>
struct IsRecordList : std::false_type {
};
template <class R>
struct IsRecordList<std::vector<R>> : IsRecord<R> {
};

template <class M>
auto ToValue(const M& m)
{
    if constexpr (engine::IsRefField<M>::value) {
        return engine::Ref<engine::Object>(m.shared());
    } else if constexpr (IsRefList<M>::value) {
        std::vector<engine::Ref<engine::Object>> out;
        out.reserve(m.size());
        for (auto& e : m) out.emplace_back(e.shared());
        return out;
    } else if constexpr (IsRecordList<M>::value) {
        std::vector<engine::FieldRecord> out;
        out.reserve(m.size());
        for (auto& r : m) {
            engine::FieldRecord rec;
            Members(const_cast<typename M::value_type&>(r), [&](const char* name, const auto& member) {
                rec.fields.emplace_back(name, engine::FieldValue(ToValue(member)));
            });
            out.push_back(std::move(rec));
        }
        return out;
    } else {
        static_assert(IsAlternative<M, engine::FieldValue>::value, "a field type the registry cannot carry");
        return m;
    }
}

// The registry's shape of a field of type M: its default value, and for a list of
// records one record whose members are shaped likewise.
template <class M>
engine::FieldValue ShapeOf()
{
    if constexpr (IsRecordList<M>::value) {
        engine::FieldRecord rec;
        typename M::value_type r{};
        Members(r, [&](const char* name, const auto& member) {
            rec.fields.emplace_back(name, ShapeOf<std::remove_cvref_t<decltype(member)>>());
        });
        return std::vector<engine::FieldRecord>{std::move(rec)};
    } else {
        return engine::FieldValue(ToValue(M{}));
    }
}

// Throws ArgumentException (through engine::ThrowFieldType) for a value of another type,
// and for a reference to an object of another type.
template <class M>
void FromValue(const engine::FieldValue& v, M& out, const std::string& name)
{
    if constexpr (engine::IsRefField<M>::value) {
        auto* r = std::get_if<engine::Ref<engine::Object>>(&v);
        if (!r) engine::ThrowFieldType(name);
        auto typed = r->template As<typename M::element_type>();
        if (*r && !typed) engine::ThrowFieldType(name);
        out = typed;
    } else if constexpr (IsRefList<M>::value) {
        auto* list = std::get_if<std::vector<engine::Ref<engine::Object>>>(&v);
        if (!list) engine::ThrowFieldType(name);
        M result;
        result.reserve(list->size());
        for (auto& e : *list) {
            auto typed = e.template As<typename M::value_type::element_type>();
            if (e && !typed) engine::ThrowFieldType(name);
            result.push_back(typed);
        }
        out = std::move(result);
    } else if constexpr (IsRecordList<M>::value) {
        auto* list = std::get_if<std::vector<engine::FieldRecord>>(&v);
        if (!list) engine::ThrowFieldType(name);
        M result;
        result.reserve(list->size());
        for (auto& rec : *list) {
            typename M::value_type r{};
            // A member the record does not give keeps its initial value.
            Members(r, [&](const char* member, auto& m) {
                if (auto* value = rec.Find(member)) FromValue(*value, m, name + "." + member);
            });
            result.push_back(std::move(r));
        }
        out = std::move(result);
    } else if constexpr (std::is_same_v<M, int> || std::is_same_v<M, float> || std::is_same_v<M, double>) {
        if (auto* f = std::get_if<float>(&v)) return void(out = static_cast<M>(*f));
        if (auto* d = std::get_if<double>(&v)) return void(out = static_cast<M>(*d));
        if (auto* i = std::get_if<int>(&v)) return void(out = static_cast<M>(*i));
        engine::ThrowFieldType(name);
    } else {
        auto* x = std::get_if<M>(&v);
        if (!x) engine::ThrowFieldType(name);
        out = *x;
    }
}

template <class T>
class Fields {
public:
    explicit Fields(engine::TypeRegistry::Builder<T> builder) : builder_(builder) {}

    template <class M>
    Fields& F(const std::string& name, M T::*member)
    {
        if constexpr (IsAlternative<M, engine::FieldValue>::value || engine::IsRefField<M>::value)
            builder_.Field(name, member);
        else
            At(
                name, [member](auto& c) -> auto& { return c.*member; });
        return *this;
    }

    // A field reached through `access`, a callable taking the component (const or not)
    // and returning a reference to the value: members of a member, for example.
    template <class Access>
    Fields& At(const std::string& name, Access access)
    {
        using M = std::remove_cvref_t<decltype(access(std::declval<T&>()))>;
        using V = decltype(ToValue(std::declval<const M&>()));
        builder_
            .Property(
                name, [access](const T& c) -> V { return ToValue(access(c)); },
                [access, name](T& c, const V& v) { FromValue(engine::FieldValue(v), access(c), name); })
            .Shape(ShapeOf<M>());
        return *this;
    }

private:
    engine::TypeRegistry::Builder<T> builder_;
};

}  // namespace driving_fields
