/*
 * Decides when a suspended routine goes on, and resumes it. A co_await records in its promise what
 * it waits for; Step then checks the wait of the innermost nested routine and resumes that one
 * when the wait is over. A nested routine that ends passes control straight to its parent, within
 * the same resume.
 */
#include "engine/core/Routine.h"

#include "engine/core/Time.h"

namespace engine {

namespace {
Routine::Wait MakeWait(Routine::Wait::Kind kind)
{
    Routine::Wait w;
    w.kind = kind;
    w.frame = Time::frameCount();
    w.setInEndOfFrame = Time::inEndOfFrame();
    return w;
}
}  // namespace

std::suspend_always Routine::promise_type::await_transform(NextFrame)
{
    wait = MakeWait(Wait::Kind::NextFrame);
    return {};
}

std::suspend_always Routine::promise_type::await_transform(EndOfFrame)
{
    wait = MakeWait(Wait::Kind::EndOfFrame);
    return {};
}

std::suspend_always Routine::promise_type::await_transform(WaitForSeconds w)
{
    wait = MakeWait(Wait::Kind::Seconds);
    wait.until = Time::timeAsDouble() + w.seconds;
    return {};
}

std::suspend_always Routine::promise_type::await_transform(WaitForSecondsRealtime w)
{
    wait = MakeWait(Wait::Kind::RealSeconds);
    wait.until = Time::realtimeSinceStartup() + w.seconds;
    return {};
}

std::suspend_always Routine::promise_type::await_transform(WaitUntil w)
{
    wait = MakeWait(Wait::Kind::Poll);
    wait.poll = std::move(w.predicate);
    return {};
}

std::suspend_always Routine::promise_type::await_transform(WaitWhile w)
{
    wait = MakeWait(Wait::Kind::Poll);
    // Negated, so that Ready can treat both polls alike: true means done.
    wait.poll = [p = std::move(w.predicate)] { return !p(); };
    return {};
}

Routine::Handle Routine::Innermost() const
{
    Handle h = h_;
    while (h && h.promise().child && !h.promise().child.done()) h = h.promise().child;
    return h;
}

bool Routine::Ready(RoutinePhase phase) const
{
    Handle h = Innermost();
    if (!h || h.done()) return false;
    const Wait& w = h.promise().wait;
    std::int64_t frame = Time::frameCount();
    using K = Wait::Kind;
    if (phase == RoutinePhase::EndOfFrame) {
        if (w.kind != K::EndOfFrame) return false;
        // Set during frame 10's Update, the wait ends in frame 10's end-of-frame phase; set within
        // that phase, it lasts until frame 11.
        return frame > w.frame || !w.setInEndOfFrame;
    }
    // Every other wait is looked at once per frame, after Update, starting with the
    // frame after the one in which it began.
    if (frame <= w.frame) return false;
    switch (w.kind) {
        case K::None:
        case K::NextFrame:
            return true;
        case K::EndOfFrame:
        case K::Child:
            return false;
        case K::Seconds:
            // With until at 1.5, a time of 1.499995 already counts as reached.
            return Time::timeAsDouble() + 1e-5 >= w.until;  // float frame deltas
        case K::RealSeconds:
            return Time::realtimeSinceStartup() >= w.until;
        case K::Poll:
            return !w.poll || w.poll();
    }
    return false;
}

bool Routine::Begin()
{
    h_.resume();
    return Finish();
}

bool Routine::Step(RoutinePhase phase)
{
    if (done()) return true;
    if (Ready(phase)) {
        Handle h = Innermost();
        // Cleared before the resume, which may record the next wait. The resume may also run a
        // nested routine to its end and free its frame, so h is not used afterwards.
        h.promise().wait = {};
        h.resume();
    }
    return Finish();
}

bool Routine::Finish()
{
    if (!h_.done()) return false;
    if (auto e = h_.promise().error) {
        // Cleared first, so the error is thrown once. A nested routine's error arrives here only
        // if its parent lets it escape.
        h_.promise().error = nullptr;
        std::rethrow_exception(e);
    }
    return true;
}

}  // namespace engine
