#include "engine/core/Object.h"

#include <cxxabi.h>

#include <cstdlib>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "engine/core/World.h"

namespace engine {

namespace {
std::atomic<std::int64_t> g_nextId{1};

// The live indices of the whole process, as the ids are: an object may outlive the context
// it was made in.
struct LiveIndices {
    std::mutex mutex;
    std::vector<std::uint32_t> free;
    std::uint32_t next = 1;

    std::uint32_t Take()
    {
        std::lock_guard lock(mutex);
        if (free.empty()) return next++;
        std::uint32_t s = free.back();
        free.pop_back();
        return s;
    }
    void Give(std::uint32_t s)
    {
        std::lock_guard lock(mutex);
        free.push_back(s);
    }
};
LiveIndices& TheIndices()
{
    static auto* indices = new LiveIndices;  // never destroyed: objects may be freed during exit
    return *indices;
}
}  // namespace

Object::Object() : id_(g_nextId.fetch_add(1)) {}

Object::~Object()
{
    if (std::uint32_t s = state_.load(std::memory_order_acquire) >> 1) TheIndices().Give(s);
}

std::uint32_t Object::LiveIndex() const
{
    std::uint32_t state = state_.load(std::memory_order_acquire);
    if (state >> 1) return state >> 1;
    const std::uint32_t s = TheIndices().Take();
    // Kept in the word's other bits, whatever the destroyed flag does meanwhile.
    while (!state_.compare_exchange_weak(state, state | (s << 1), std::memory_order_acq_rel))
        if (state >> 1) {
            TheIndices().Give(s);  // another thread gave it one first
            return state >> 1;
        }
    return s;
}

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
