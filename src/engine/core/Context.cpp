#include "engine/core/Context.h"

#include <cstdio>
#include <cstdlib>

namespace engine {

std::atomic<Context*> Context::current_{nullptr};

namespace {
std::atomic<std::size_t>& SlotCount()
{
    static std::atomic<std::size_t> n{0};
    return n;
}
std::mutex& CurrentMutex()
{
    static std::mutex m;
    return m;
}
}  // namespace

std::size_t Context::NewSlot()
{
    const std::size_t id = SlotCount().fetch_add(1);
    if (id >= kMaxSlots) {
        std::fputs("engine: more context slots than Context::kMaxSlots\n", stderr);
        std::abort();
    }
    return id;
}

Context::Context() = default;

Context::~Context()
{
    // The callbacks and the slots' destructors may still reach for other slots (an object
    // destroyed with the world logs, say): those are made again if need be, and ended in
    // the same way, until nothing is left.
    std::unique_lock lock(mutex_);
    while (!atEnd_.empty() || !order_.empty()) {
        if (!atEnd_.empty()) {
            auto fn = std::move(atEnd_.back());
            atEnd_.pop_back();
            lock.unlock();
            fn();
            lock.lock();
            continue;
        }
        Made m = order_.back();
        order_.pop_back();
        void* p = slots_[m.id].exchange(nullptr, std::memory_order_acq_rel);
        lock.unlock();
        m.destroy(p);
        lock.lock();
    }
}

Context& Context::MakeCurrent()
{
    std::lock_guard lock(CurrentMutex());
    Context* c = current_.load(std::memory_order_acquire);
    if (!c) {
        c = new Context;  // the last one lives until the process exits
        current_.store(c, std::memory_order_release);
    }
    return *c;
}

void Context::Reset()
{
    Context* c;
    {
        std::lock_guard lock(CurrentMutex());
        c = current_.load(std::memory_order_acquire);
    }
    // The context stays current while it ends, so what its objects do on the way out
    // still finds their own state.
    delete c;
    std::lock_guard lock(CurrentMutex());
    if (current_.load(std::memory_order_acquire) == c) current_.store(nullptr, std::memory_order_release);
}

void* Context::Make(std::size_t id, void* (*make)(const void*), const void* arg, void (*destroy)(void*))
{
    std::lock_guard lock(mutex_);
    if (void* p = slots_[id].load(std::memory_order_acquire)) return p;
    void* p = make(arg);
    order_.push_back({id, destroy});
    slots_[id].store(p, std::memory_order_release);
    return p;
}

void Context::AtEnd(std::function<void()> fn)
{
    std::lock_guard lock(mutex_);
    atEnd_.push_back(std::move(fn));
}

}  // namespace engine
