#include "script/ApiReference.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <variant>

#include "engine/core/TypeRegistry.h"
#include "script/EngineTypes.h"
#include "script/TypeNames.h"

namespace script {

namespace {

std::string ShapeType(const engine::FieldValue& shape)
{
    if (auto* records = std::get_if<std::vector<engine::FieldRecord>>(&shape)) {
        std::string members;
        if (!records->empty())
            for (auto& [name, value] : records->front().fields)
                members += (members.empty() ? "" : ", ") + name + ": " + ShapeType(value);
        return "table[] (records {" + members + "})";
    }
    return std::visit([](const auto& v) { return LuaTypeName<decltype(v)>(); }, shape);
}

std::string Arguments(const Overload& o)
{
    std::string text = "(";
    for (std::size_t i = 0; i < o.params.size(); ++i) text += (i ? ", " : "") + o.params[i]();
    text += ")";
    if (o.ownResults) return text + " -> ...";
    return o.result ? text + " -> " + o.result() : text;
}

// How an instance is written in the signatures: the class name in camel case
// ("Engine.Vector3" -> "vector3", "UIBehaviour" -> "uiBehaviour").
std::string InstanceName(const ClassInfo& c)
{
    std::string n = c.name();
    auto upper = [&](std::size_t i) { return i < n.size() && std::isupper(static_cast<unsigned char>(n[i])); };
    for (std::size_t i = 0; upper(i) && (i == 0 || upper(i + 1) || i + 1 == n.size()); ++i)
        n[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(n[i])));
    return n.empty() ? "obj" : n;
}

// The anchor Markdown renderers give a heading: lower case, dots dropped.
std::string Anchor(const std::string& heading)
{
    std::string anchor;
    for (char ch : heading)
        if (ch != '.') anchor += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return anchor;
}

// `self`, for a value type's methods, which also answer value:Method(...).
void Methods(std::ostringstream& out, const std::map<std::string, Method>& methods, const std::string& prefix,
             const std::string& self = {})
{
    for (auto& [name, m] : methods)
        for (auto& o : m.overloads) {
            out << "- `" << prefix << name << Arguments(o) << "`";
            if (!self.empty()) out << ", also `" << self << ":" << name << "(...)`";
            out << "\n";
        }
}

void Properties(std::ostringstream& out, const ClassInfo& c, const std::map<std::string, Property>& props,
                const std::string& prefix)
{
    const engine::ComponentType* type = engine::TypeRegistry::Instance().Find(c.type);
    for (auto& [name, p] : props) {
        std::string t = "any";
        if (p.type) t = p.type();
        if (p.fromRegistry && type)
            if (auto* f = type->FindField(name)) t = ShapeType(f->shape);
        const char* access = p.set ? "" : " (read-only)";
        const char* registry = p.fromRegistry ? " (component field)" : "";
        out << "- `" << prefix << name << "`: " << t << access << registry << "\n";
    }
}

void ClassSection(std::ostringstream& out, const ClassInfo& c)
{
    out << "\n## " << c.path << "\n\n";
    std::vector<std::string> facts;
    if (c.valueKind >= 0) facts.push_back("a value type: a Lua table with operators, copied when passed");
    if (!c.bases.empty()) {
        std::string bases = "derived from ";
        for (std::size_t i = 0; i < c.bases.size(); ++i)
            bases += (i ? ", " : "") + ("`" + c.bases[i].base().path + "`");
        facts.push_back(bases + " (its members are this class's too)");
    }
    if (c.concreteComponent)
        if (auto* t = engine::TypeRegistry::Instance().Find(c.type))
            facts.push_back("a component: `entity:AddComponent(\"" + t->name + "\")`");
    if (!facts.empty()) {
        std::string text = facts.front();
        for (std::size_t i = 1; i < facts.size(); ++i) text += "; " + facts[i];
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        out << text << ".\n\n";
    }
    const std::string self = InstanceName(c);
    Methods(out, c.statics, c.path + ".");
    Methods(out, c.valueMethods, c.path + ".", self);
    Properties(out, c, c.staticProperties, c.path + ".");
    Methods(out, c.methods, self + ":");
    for (auto& [name, m] : c.valueProperties)
        for (auto& o : m.overloads)
            out << "- `" << self << "." << name << "`: " << (o.result ? o.result() : "any") << " (read-only)\n";
    Properties(out, c, c.properties, self + ".");
    for (auto& [name, values] : c.enums) {
        out << "- `" << c.path << "." << name << "`:";
        for (auto& [value, number] : values) out << " `" << value << "` = " << number;
        out << "\n";
    }
    if (!c.metamethods.empty()) {
        out << "- operators:";
        for (auto& [name, m] : c.metamethods) out << " `" << name << "`";
        out << "\n";
    }
}

}  // namespace

std::string ApiReference()
{
    // Every state describes the engine's classes when it opens; so does the reference.
    DescribeEngineTypes();
    std::vector<const ClassInfo*> classes(ClassInfo::All().begin(), ClassInfo::All().end());
    std::sort(classes.begin(), classes.end(), [](auto* a, auto* b) { return a->path < b->path; });

    std::ostringstream out;
    out << "# Script API reference\n\n"
           "<!-- Written by `truckcore docs` from the class descriptions and the type registry after the game's "
           "registration list; do not edit. -->\n\n"
           "Every class the scripts see, by its path: `Engine.X` under the table `Engine`, `LuaFramework.X` under "
           "`LuaFramework`, a single name a global. Static members and constructors (`New`) take a dot "
           "(`Class.Member(...)`), instance methods a colon (`obj:Method(...)`), properties a dot. A signature gives "
           "the Lua types of the arguments and, after `->`, of the result; a method listed more than once has "
           "overloads, chosen by the number and the types of the arguments. `string (bytes)` is a Lua string "
           "holding bytes; `T[]` a Lua array. Component fields are the type registry's: a value that does not fit "
           "is an error naming the field, and lists and records cross as copies.\n\n";
    for (auto* c : classes) out << "- [" << c->path << "](#" << Anchor(c->path) << ")\n";
    for (auto* c : classes) ClassSection(out, *c);

    out << "\n## Component types\n\n"
           "Every type the registry knows, which `entity:AddComponent(name)` and templates name; those not listed "
           "above are not exported as classes.\n\n";
    for (auto* t : engine::TypeRegistry::Instance().Types()) {
        auto exported = std::find_if(classes.begin(), classes.end(), [&](auto* c) {
            return c->concreteComponent && engine::TypeRegistry::Instance().Find(c->type) == t;
        });
        out << "- `" << t->name << "`";
        if (exported != classes.end()) out << ": " << (*exported)->path;
        out << "\n";
    }
    return out.str();
}

}  // namespace script
