#pragma once
// Step routines: C++20 coroutines that a behaviour runs across frames.
//
//   engine::Routine Blink(Behaviour* self) {
//       co_await engine::NextFrame{};        // resumes after Update of the next frame
//       co_await engine::WaitForSeconds{0.5f};
//       co_await engine::WaitUntil{[&] { return ready; }};
//       co_await engine::EndOfFrame{};      // resumes after rendering and the GUI pass
//       co_await OtherRoutine();             // runs a nested routine to its end
//   }
//
// A routine starts running at once when it is started and runs until its first wait.
// An exception escaping a routine is logged as an error and ends that routine.
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace engine {

struct NextFrame {};
struct EndOfFrame {};
struct WaitForSeconds {
    float seconds = 0;
};
struct WaitForSecondsRealtime {
    float seconds = 0;
};
struct WaitUntil {
    std::function<bool()> predicate;
};
struct WaitWhile {
    std::function<bool()> predicate;
};

enum class RoutinePhase { Update, EndOfFrame };

class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    // What a suspended routine waits for.
    struct Wait {
        enum class Kind { None, NextFrame, EndOfFrame, Seconds, RealSeconds, Poll, Child } kind = Kind::None;
        std::int64_t frame = 0;  // frame on which the wait began
        double until = 0;        // for timed waits
        bool setInEndOfFrame = false;
        std::function<bool()> poll;  // true when done
    };

    struct promise_type {
        Wait wait;
        Handle child;
        Handle parent;
        std::exception_ptr error;

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept
        {
            struct Final {
                bool await_ready() noexcept { return false; }
                std::coroutine_handle<> await_suspend(Handle h) noexcept
                {
                    if (auto p = h.promise().parent) return p;
                    return std::noop_coroutine();
                }
                void await_resume() noexcept {}
            };
            return Final{};
        }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }

        std::suspend_always await_transform(NextFrame);
        std::suspend_always await_transform(EndOfFrame);
        std::suspend_always await_transform(WaitForSeconds w);
        std::suspend_always await_transform(WaitForSecondsRealtime w);
        std::suspend_always await_transform(WaitUntil w);
        std::suspend_always await_transform(WaitWhile w);
        // Any awaitable with a bool IsDone() (downloads and other asynchronous operations).
        template <class Op>
        requires requires(Op& op)
        {
            {
                op.IsDone()
                } -> std::convertible_to<bool>;
        }
        std::suspend_always await_transform(Op& op)
        {
            return await_transform(WaitUntil{[&op] { return op.IsDone(); }});
        }
        auto await_transform(Routine&& child);
    };

    Routine() = default;
    explicit Routine(Handle h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Routine& operator=(Routine&& o) noexcept
    {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    ~Routine()
    {
        if (h_) h_.destroy();
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;

    bool valid() const { return static_cast<bool>(h_); }
    bool done() const { return !h_ || h_.done(); }
    // Runs a fresh routine up to its first wait; true when it already finished.
    // Rethrows what escaped the routine.
    bool Begin();
    // Whether the innermost running routine's wait is over in this phase.
    bool Ready(RoutinePhase phase) const;
    // Resumes when ready; returns true once the routine has finished. Rethrows what
    // escaped the routine.
    bool Step(RoutinePhase phase);

private:
    Handle Innermost() const;
    bool Finish();
    Handle h_;
};

inline auto Routine::promise_type::await_transform(Routine&& child)
{
    struct ChildAwaiter {
        Routine child;
        promise_type* self;
        bool await_ready() const noexcept { return child.done(); }
        std::coroutine_handle<> await_suspend(Handle h) noexcept
        {
            self->wait = {};
            self->wait.kind = Wait::Kind::Child;
            self->child = child.h_;
            child.h_.promise().parent = h;
            return child.h_;  // start the nested routine right away
        }
        void await_resume()
        {
            self->child = {};
            self->wait = {};
            if (child.h_ && child.h_.promise().error) std::rethrow_exception(child.h_.promise().error);
        }
    };
    return ChildAwaiter{std::move(child), this};
}

}  // namespace engine
