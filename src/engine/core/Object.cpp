#include "engine/core/Object.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "engine/core/World.h"

namespace engine {

namespace {
std::atomic<std::int64_t> g_nextId{1};
}

Object::Object() : id_(g_nextId.fetch_add(1)) {}

std::string Object::TypeName() const
{
    int status = 0;
    const char* mangled = typeid(*this).name();
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string full = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    auto pos = full.rfind("::");
    return pos == std::string::npos ? full : full.substr(pos + 2);
}

void Object::Destroy(const std::shared_ptr<Object>& obj)
{
    if (obj && !obj->IsDestroyed()) World::Instance().DestroyLater(obj);
}

void Object::DestroyImmediate(const std::shared_ptr<Object>& obj)
{
    if (obj && !obj->IsDestroyed()) World::Instance().DestroyNow(obj);
}

}  // namespace engine
