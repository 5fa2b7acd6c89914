#pragma once
// Work that ends on another thread while the frame loop runs: downloads, file reads,
// socket connects. Left alone, an end takes effect the moment its thread gets there, so
// frames at a fixed delta that run as fast as they can see it in whichever frame the
// thread happened to be quick enough for, and two runs of one game differ.
//
// A loop that wants the same frames every run holds the ends: it calls Hold(true) on its
// own thread and Settle() between frames. Settle waits until all work begun so far on
// that thread has ended, then applies the ends on that thread in the order the work
// began. An end never shows inside a frame, and work begun in frame N has shown by
// frame N + 1. Work begun on another thread (a worker's own download) is not held: that
// thread is the one waiting for it.
//
//   auto work = PendingWork::Begin("download " + url);   // where the work starts
//   ...on the worker: work->End([=] { done_ = true; });   // what makes the end visible
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class PendingWork {
public:
    struct Gate;

    class Ticket {
    public:
        Ticket(std::shared_ptr<Gate> gate, std::uint64_t number) : gate_(std::move(gate)), number_(number) {}
        // A ticket dropped without an end ends with nothing to apply.
        ~Ticket();
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

        // Makes the end visible: at once when the work is not held, else at the next
        // Settle. Any thread; once.
        void End(std::function<void()> apply);

    private:
        std::shared_ptr<Gate> gate_;  // null: not held
        std::uint64_t number_;
        bool ended_ = false;
    };

    // Marks the start of a piece of work; `what` names it in the reports of a wait.
    static std::shared_ptr<Ticket> Begin(std::string what);

    // On the loop's thread: whether ends wait for Settle. Letting go applies what has
    // ended; what is still under way applies when it ends.
    static void Hold(bool on);
    static bool holding();

    // Between frames, on the loop's thread: waits up to `wait` for the work begun so far
    // and applies the ends, in the order the work began (each end after the ends of all
    // work begun before it). True when none of that work is left.
    static bool Settle(std::chrono::milliseconds wait);
    // What is under way and held, oldest first (for a report of a long wait).
    static std::vector<std::string> Outstanding();
};

}  // namespace engine
