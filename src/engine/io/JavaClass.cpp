/*
 * Looks up Java classes by name in a table kept per engine context, where each class maps member
 * names to C++ functions or fixed values. The Register functions fill the table, the JavaClass
 * constructor refuses a name that is not in it, and CallStaticValue and GetStaticValue then find
 * the member or throw. Each of these functions locks the table's one mutex.
 */
#include "engine/io/JavaClass.h"

#include <map>
#include <mutex>

#include "engine/core/Application.h"
#include "engine/core/Context.h"

namespace engine {

namespace {
struct JavaClassStandIn {
    std::map<std::string, JavaClass::StaticMethod> methods;
    std::map<std::string, JavaValue> fields;
};
struct Registry {
    std::mutex mutex;
    std::map<std::string, JavaClassStandIn> classes;
    Registry()
    {
        // The engine's own player class and the activity that plugin calls take.
        classes["truckcore.host.Player"].fields["currentActivity"] =
            std::make_shared<JavaObject>("android.app.Activity");
    }
};
Registry& R() { return engine::Context::Current().Get<Registry>(); }
}  // namespace

JavaClass::JavaClass(std::string className) : JavaObject(std::move(className))
{
    // The parameter has been moved into the base object by the time this body runs, and it hides
    // the method of the same name, so the name must be read through this->className().
    if (Application::platform() != Platform::Android)
        throw JavaException("JavaClass is only supported on Android (class " + this->className() + ")");
    std::lock_guard lock(R().mutex);
    if (!R().classes.count(this->className()))
        throw JavaException("java.lang.ClassNotFoundException: " + this->className());
}

JavaValue JavaClass::CallStaticValue(const std::string& method, const std::vector<JavaValue>& args) const
{
    StaticMethod fn;
    {
        std::lock_guard lock(R().mutex);
        auto& cls = R().classes[className()];
        auto it = cls.methods.find(method);
        if (it == cls.methods.end())
            throw JavaException("java.lang.NoSuchMethodError: no static method " + method + " in class " + className());
        fn = it->second;
    }
    return fn(args);  // outside the lock: the stand-in may call back in
}

JavaValue JavaClass::GetStaticValue(const std::string& field) const
{
    std::lock_guard lock(R().mutex);
    auto& cls = R().classes[className()];
    auto it = cls.fields.find(field);
    if (it == cls.fields.end())
        throw JavaException("java.lang.NoSuchFieldError: no static field " + field + " in class " + className());
    return it->second;
}

// An unknown class is created by its first member, which is what makes the constructor accept the
// name; registering the same member again replaces the earlier one.
void JavaClass::RegisterStaticMethod(const std::string& className, const std::string& method, StaticMethod fn)
{
    std::lock_guard lock(R().mutex);
    R().classes[className].methods[method] = std::move(fn);
}

void JavaClass::RegisterStaticField(const std::string& className, const std::string& field, JavaValue value)
{
    std::lock_guard lock(R().mutex);
    R().classes[className].fields[field] = std::move(value);
}

}  // namespace engine
