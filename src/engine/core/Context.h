#pragma once
// The state of one running engine: the world with its objects, the registries, the
// settings, the modules' state and the singletons of the system above the engine. Each
// piece is kept in a slot of the context, made on first use and destroyed with the
// context, so a program (or a test) can end a whole game and start a fresh one in the same
// process. The static facades (Time, Input, Log, the world, the facade of the system...)
// answer from the current context.
//
// A program that does nothing makes one context on first use and keeps it until it exits.
#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace engine {

class Context {
public:
    Context();
    // Ends the context: first the callbacks given to AtEnd (the world destroys its objects
    // there, while everything else still answers), then the slots, newest first.
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The current context, made on first use.
    static Context& Current()
    {
        Context* c = current_.load(std::memory_order_acquire);
        return c ? *c : MakeCurrent();
    }
    // Ends the current context, if there is one; the next use makes a fresh one. Threads of
    // the engine must not run while the context ends (the modules that own threads stop
    // them when their slot is destroyed).
    static void Reset();

    // The context's one T, made on first use and destroyed with the context. Safe from any
    // thread.
    template <class T>
    T& Get()
    {
        const std::size_t id = TypeSlot<T>();
        if (void* p = slots_[id].load(std::memory_order_acquire)) return *static_cast<T*>(p);
        return *static_cast<T*>(Make(
            id, [](const void*) { return static_cast<void*>(new T); }, nullptr,
            [](void* p) { delete static_cast<T*>(p); }));
    }

    // The value in slot `id`, made by make(arg) on first use (see PerContext).
    void* Slot(std::size_t id, void* (*make)(const void*), const void* arg, void (*destroy)(void*))
    {
        if (void* p = slots_[id].load(std::memory_order_acquire)) return p;
        return Make(id, make, arg, destroy);
    }

    // Runs when the context ends, before any slot is destroyed (latest first).
    void AtEnd(std::function<void()> fn);

    // A new slot number; each PerContext value takes one when the program starts.
    static std::size_t NewSlot();

    static constexpr std::size_t kMaxSlots = 256;

private:
    template <class T>
    static std::size_t TypeSlot()
    {
        static const std::size_t id = NewSlot();
        return id;
    }
    static Context& MakeCurrent();
    void* Make(std::size_t id, void* (*make)(const void*), const void* arg, void (*destroy)(void*));

    struct Made {
        std::size_t id;
        void (*destroy)(void*);
    };
    std::array<std::atomic<void*>, kMaxSlots> slots_{};
    std::recursive_mutex mutex_;
    std::vector<Made> order_;  // creation order
    std::vector<std::function<void()>> atEnd_;

    static std::atomic<Context*> current_;
};

// A variable that looks process-wide but whose value belongs to the current context: each
// context starts it at the initial value.
//
//   static PerContext<std::string> SocketAddress;   SocketAddress = "127.0.0.1";
template <class T>
class PerContext {
public:
    PerContext() : slot_(Context::NewSlot()) {}
    explicit PerContext(T initial) : slot_(Context::NewSlot()), initial_(std::move(initial)) {}
    PerContext(const PerContext&) = delete;

    T& get() const
    {
        return *static_cast<T*>(Context::Current().Slot(
            slot_,
            [](const void* self) { return static_cast<void*>(new T(static_cast<const PerContext*>(self)->initial_)); },
            this, [](void* p) { delete static_cast<T*>(p); }));
    }
    operator T&() const { return get(); }
    T* operator->() const { return &get(); }
    PerContext& operator=(T value)
    {
        get() = std::move(value);
        return *this;
    }

private:
    std::size_t slot_;
    T initial_{};
};

}  // namespace engine
