/*
 * Answers static Java calls and field reads from an in-process table of classes, each with named
 * functions and values. RegisterStaticMethod and RegisterStaticField fill the table, and an
 * AndroidJavaClass then looks its class up there by name. Constructing one throws when the
 * platform is not Android or the table lacks the class, so registration has to come first. One
 * mutex guards the table for all threads.
 */
#include "engine/AndroidJava.h"

#include <map>
#include <mutex>

#include "engine/Application.h"

namespace engine {

namespace {
struct JavaClassStandIn {
    std::map<std::string, AndroidJavaClass::StaticMethod> methods;
    std::map<std::string, JavaValue> fields;
};
struct Registry {
    std::mutex mutex;
    std::map<std::string, JavaClassStandIn> classes;
    Registry()
    {
        // The engine's own player class and the activity that plugin calls take.
        classes["com.unity3d.player.UnityPlayer"].fields["currentActivity"] =
            std::make_shared<AndroidJavaObject>("android.app.Activity");
    }
};
// Allocated once and never freed, so a lookup made during static teardown still finds a live
// table.
Registry& R()
{
    static Registry* r = new Registry;
    return *r;
}
}  // namespace

AndroidJavaClass::AndroidJavaClass(std::string className) : AndroidJavaObject(std::move(className))
{
    if (Application::platform() != RuntimePlatform::Android)
        throw AndroidJavaException("AndroidJavaClass is only supported on Android (class " + this->className() + ")");
    std::lock_guard lock(R().mutex);
    if (!R().classes.count(this->className()))
        throw AndroidJavaException("java.lang.ClassNotFoundException: " + this->className());
}

JavaValue AndroidJavaClass::CallStaticValue(const std::string& method, const std::vector<JavaValue>& args) const
{
    StaticMethod fn;
    {
        std::lock_guard lock(R().mutex);
        // The constructor has found this class and nothing removes one, so operator[] does not
        // insert here.
        auto& cls = R().classes[className()];
        auto it = cls.methods.find(method);
        if (it == cls.methods.end())
            throw AndroidJavaException("java.lang.NoSuchMethodError: no static method " + method + " in class " +
                                       className());
        fn = it->second;
    }
    return fn(args);  // outside the lock: the stand-in may call back in
}

JavaValue AndroidJavaClass::GetStaticValue(const std::string& field) const
{
    std::lock_guard lock(R().mutex);
    auto& cls = R().classes[className()];
    auto it = cls.fields.find(field);
    if (it == cls.fields.end())
        throw AndroidJavaException("java.lang.NoSuchFieldError: no static field " + field + " in class " + className());
    return it->second;
}

void AndroidJavaClass::RegisterStaticMethod(const std::string& className, const std::string& method, StaticMethod fn)
{
    std::lock_guard lock(R().mutex);
    // The first member registered under a class name creates the class; the same method name again
    // replaces the earlier function.
    R().classes[className].methods[method] = std::move(fn);
}

void AndroidJavaClass::RegisterStaticField(const std::string& className, const std::string& field, JavaValue value)
{
    std::lock_guard lock(R().mutex);
    R().classes[className].fields[field] = std::move(value);
}

}  // namespace engine
