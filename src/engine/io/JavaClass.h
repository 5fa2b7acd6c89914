#pragma once
// Calls into Android Java classes. There is no Java VM here: classes and their static
// members are answered by stand-ins registered in-process (the engine registers the
// player class with its current activity; the Android plugin stand-in registers the
// application's own classes). As on a device, every call fails off Android.
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/Errors.h"

namespace engine {

class JavaObject;
using JavaValue =
    std::variant<std::monostate, bool, int, long long, float, double, std::string, std::shared_ptr<JavaObject>>;

// Raised for failures of the Java side (unknown class or member, errors of the callee).
class JavaException : public Exception {
public:
    using Exception::Exception;
};

class JavaObject {
public:
    explicit JavaObject(std::string className) : className_(std::move(className)) {}
    virtual ~JavaObject() = default;
    const std::string& className() const { return className_; }

private:
    std::string className_;
};

class JavaClass : public JavaObject {
public:
    using StaticMethod = std::function<JavaValue(const std::vector<JavaValue>& args)>;

    // Throws JavaException off Android or when the class is not known.
    explicit JavaClass(std::string className);

    JavaValue CallStaticValue(const std::string& method, const std::vector<JavaValue>& args) const;
    JavaValue GetStaticValue(const std::string& field) const;

    template <class R, class... Args>
    R CallStatic(const std::string& method, Args&&... args) const
    {
        return Expect<R>(CallStaticValue(method, {JavaValue(std::forward<Args>(args))...}), method);
    }
    template <class R>
    R GetStatic(const std::string& field) const
    {
        return Expect<R>(GetStaticValue(field), field);
    }

    static void RegisterStaticMethod(const std::string& className, const std::string& method, StaticMethod fn);
    static void RegisterStaticField(const std::string& className, const std::string& field, JavaValue value);

private:
    template <class R>
    R Expect(const JavaValue& v, const std::string& member) const
    {
        if (auto* r = std::get_if<R>(&v)) return *r;
        throw JavaException("java.lang.NoSuchMethodError: " + className() + "." + member +
                            " does not return the requested type");
    }
};

}  // namespace engine
