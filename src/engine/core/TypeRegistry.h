#pragma once
// The one description of each component type: its name, how to make one, and the public
// fields that scenes and templates set. The engine creates components by name from it
// (templates in bundles), copies fields through it (Instantiate), and the script layer
// can reach the same fields by name.
//
//   TypeRegistry::Instance().Register<Spinner>("Spinner")
//       .Field("speed", &Spinner::speed)
//       .Field("axis", &Spinner::axis);
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Component.h"
#include "engine/math/Color.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector.h"

namespace engine {

struct FieldRecord;

// A field's value as templates carry it. Object references point at any engine object
// (another scene object or component, an asset). A list of records holds the values of a
// serialisable class that a component keeps in a list (each record: that class's fields).
using FieldValue = std::variant<bool, int, float, double, std::string, Vector2, Vector3, Vector4, Quaternion, Color,
                                Ref<Object>, std::vector<float>, std::vector<std::string>, std::vector<Ref<Object>>,
                                std::vector<int>, std::vector<Vector3>, std::vector<FieldRecord>>;

// One value of a serialisable class: its fields by name, in the class's order.
struct FieldRecord {
    std::vector<std::pair<std::string, FieldValue>> fields;
    // Null when the record has no such field.
    const FieldValue* Find(const std::string& name) const
    {
        for (auto& [n, v] : fields)
            if (n == name) return &v;
        return nullptr;
    }
};

template <class M>
struct IsRefField : std::false_type {
};
template <class T>
struct IsRefField<Ref<T>> : std::true_type {
};

struct FieldInfo {
    std::string name;
    std::function<FieldValue(const Component&)> get;
    // Throws ArgumentException when the value has another type.
    std::function<void(Component&, const FieldValue&)> set;
    // A value of the alternative the field holds (a list of records: one record whose
    // members are shaped likewise), for callers that make values from an untyped source
    // such as a script.
    FieldValue shape;
};

struct ComponentType {
    std::string name;
    std::function<std::shared_ptr<Component>()> create;
    std::vector<FieldInfo> fields;  // the base type's first
    const FieldInfo* FindField(const std::string& field) const;
};

class TypeRegistry {
public:
    static TypeRegistry& Instance();

    template <class T>
    class Builder {
    public:
        Builder(TypeRegistry& r, ComponentType& t) : registry_(r), type_(t) {}
        // Inherits the fields of an already registered base type.
        template <class B>
        Builder& Base()
        {
            static_assert(std::is_base_of_v<B, T>);
            if (auto* b = registry_.Find(typeid(B)))
                type_.fields.insert(type_.fields.begin(), b->fields.begin(), b->fields.end());
            return *this;
        }
        template <class M>
        Builder& Field(const std::string& name, M T::*member)
        {
            FieldInfo f;
            f.name = name;
            f.get = [member](const Component& c) -> FieldValue { return Wrap(static_cast<const T&>(c).*member); };
            f.set = [member, name](Component& c, const FieldValue& v) { Unwrap(v, static_cast<T&>(c).*member, name); };
            f.shape = Wrap(M{});
            type_.fields.push_back(std::move(f));
            return *this;
        }

        // A field reached through the type's accessors (a getter returning the value and a
        // setter taking it), for components that keep their state behind methods.
        template <class G, class S>
        Builder& Property(const std::string& name, G getter, S setter)
        {
            using M = std::decay_t<std::invoke_result_t<G, const T&>>;
            FieldInfo f;
            f.name = name;
            f.get = [getter](const Component& c) -> FieldValue {
                return Wrap(std::invoke(getter, static_cast<const T&>(c)));
            };
            f.set = [setter, name](Component& c, const FieldValue& v) {
                M value{};
                Unwrap(v, value, name);
                std::invoke(setter, static_cast<T&>(c), value);
            };
            f.shape = Wrap(M{});
            type_.fields.push_back(std::move(f));
            return *this;
        }

        // The last field's shape, where a default value of its type does not show it (a
        // list of records).
        Builder& Shape(FieldValue shape)
        {
            type_.fields.back().shape = std::move(shape);
            return *this;
        }

    private:
        TypeRegistry& registry_;
        ComponentType& type_;
    };

    template <class T>
    Builder<T> Register(const std::string& name)
    {
        auto& t = Add(name, typeid(T));
        t.create = [] { return std::static_pointer_cast<Component>(MakeComponent<T>()); };
        return Builder<T>(*this, t);
    }

    const ComponentType* Find(const std::string& name) const;
    const ComponentType* Find(std::type_index type) const;
    const ComponentType* Of(const Component& c) const { return Find(typeid(c)); }
    // Every registered type, ordered by name.
    std::vector<const ComponentType*> Types() const;
    // A new component of the named type, or null for an unknown name.
    std::shared_ptr<Component> Create(const std::string& name) const;
    // Copies every registered field of `from` onto `to` (same type), mapping object
    // references through `remap` (used to point copies at copies).
    void CopyFields(const Component& from, Component& to,
                    const std::function<Ref<Object>(const Ref<Object>&)>& remap = nullptr) const;
    // Empties the object references among `c`'s registered fields. A destroyed component
    // lets go of what it pointed at, so that components pointing at each other (a wheel at
    // its twin, a component at its own entity) do not keep one another alive.
    void ReleaseReferences(Component& c) const;

private:
    ComponentType& Add(const std::string& name, std::type_index type);

    template <class M>
    static FieldValue Wrap(const M& v)
    {
        if constexpr (std::is_enum_v<M>)
            return static_cast<int>(v);
        else if constexpr (IsRefField<M>::value)
            return Ref<Object>(v.shared());
        else
            return FieldValue(v);
    }
    template <class M>
    static void Unwrap(const FieldValue& v, M& out, const std::string& name);

    std::unordered_map<std::string, std::unique_ptr<ComponentType>> byName_;
    std::unordered_map<std::type_index, ComponentType*> byType_;
};

[[noreturn]] void ThrowFieldType(const std::string& field);

template <class M>
void TypeRegistry::Unwrap(const FieldValue& v, M& out, const std::string& name)
{
    if constexpr (std::is_enum_v<M>) {
        if (auto* i = std::get_if<int>(&v)) return void(out = static_cast<M>(*i));
    } else if constexpr (IsRefField<M>::value) {
        if (auto* r = std::get_if<Ref<Object>>(&v)) {
            auto typed = r->template As<typename M::element_type>();
            if (*r && !typed) ThrowFieldType(name);
            return void(out = typed);
        }
    } else if constexpr (std::is_same_v<M, float> || std::is_same_v<M, double> || std::is_same_v<M, int>) {
        // Numbers convert among themselves, as scene data writes them loosely.
        if (auto* f = std::get_if<float>(&v)) return void(out = static_cast<M>(*f));
        if (auto* d = std::get_if<double>(&v)) return void(out = static_cast<M>(*d));
        if (auto* i = std::get_if<int>(&v)) return void(out = static_cast<M>(*i));
    } else {
        if (auto* x = std::get_if<M>(&v)) return void(out = *x);
    }
    ThrowFieldType(name);
}

}  // namespace engine
