/*
 * Registers three static Java methods under two class names, so that calls made through the
 * engine's Java bridge are answered from configuration. The lambdas share one argument check and
 * read their setting when called, not when Install runs, so the configuration need not hold these
 * values at registration.
 */
#include "sdk/AndroidPlugin.h"

#include "engine/io/Config.h"
#include "engine/io/JavaClass.h"

namespace sdk {

namespace {
// Accepts exactly one argument that holds a non-null Java object. Whether the object really is an
// activity is not examined. The method name goes into the exception text, so the caller can tell
// which call was refused.
void RequireActivity(const std::vector<engine::JavaValue>& args, const char* method)
{
    // The order of these tests matters: args[0] may be touched once the size is known to be 1, and
    // std::get throws on a variant that holds another alternative.
    if (args.size() != 1 || !std::holds_alternative<std::shared_ptr<engine::JavaObject>>(args[0]) ||
        !std::get<std::shared_ptr<engine::JavaObject>>(args[0]))
        throw engine::JavaException(std::string("java.lang.IllegalArgumentException: ") + method +
                                    " takes the current activity");
}
}  // namespace

void AndroidPlugin::Install()
{
    using engine::JavaClass;
    using engine::JavaValue;
    JavaClass::RegisterStaticMethod("zav.Erivez.AndroidUtil", "getVersionCode",
                                    [](const std::vector<JavaValue>& args) -> JavaValue {
                                        RequireActivity(args, "getVersionCode");
                                        // The cast settles that the version code goes back to the
                                        // caller as an int, whatever integer width the
                                        // configuration uses.
                                        return static_cast<int>(engine::Config::Instance().GetInt("version_code"));
                                    });
    JavaClass::RegisterStaticMethod("zav.Erivez.DeviceIdUtils", "getDeviceId",
                                    [](const std::vector<JavaValue>& args) -> JavaValue {
                                        RequireActivity(args, "getDeviceId");
                                        return engine::Config::Instance().GetString("device_id");
                                    });
    JavaClass::RegisterStaticMethod("zav.Erivez.DeviceIdUtils", "getMac",
                                    [](const std::vector<JavaValue>& args) -> JavaValue {
                                        RequireActivity(args, "getMac");
                                        return engine::Config::Instance().GetString("mac_address");
                                    });
}

}  // namespace sdk
