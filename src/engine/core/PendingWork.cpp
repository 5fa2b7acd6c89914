/*
 * Keeps the ends of background work from taking effect until the loop asks for them. Begin numbers
 * the work and files an entry in the context's gate, End either stores its callback there or runs
 * it at once, and Settle or Hold(false) takes stored callbacks out and runs them on the calling
 * thread. The gate's mutex guards the entries and flags; callbacks run after it is released,
 * because they may call back into this code.
 */
#include "engine/core/PendingWork.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "engine/core/Context.h"
#include "engine/core/Log.h"

namespace engine {

// Shared with the tickets, which may end after their context: such late ends are kept
// and never applied.
struct PendingWork::Gate {
    struct Entry {
        std::string what;
        bool ended = false;
        std::function<void()> apply;
    };
    std::mutex mutex;
    std::condition_variable ended;
    bool holding = false;
    std::thread::id loop;
    std::uint64_t next = 0;
    std::map<std::uint64_t, Entry> entries;  // by the order the work began
};

namespace {

struct GateSlot {
    std::shared_ptr<PendingWork::Gate> gate = std::make_shared<PendingWork::Gate>();
};
std::shared_ptr<PendingWork::Gate> CurrentGate() { return Context::Current().Get<GateSlot>().gate; }

// Runs the ends in the given order. Empty ones come from work that ended with nothing to apply; a
// std::exception is logged so that the ends after it still run.
void Apply(std::vector<std::function<void()>>& applies)
{
    for (auto& apply : applies) {
        if (!apply) continue;
        try {
            apply();
        } catch (const std::exception& e) {
            Log::Error(e.what());
        }
    }
}

}  // namespace

PendingWork::Ticket::~Ticket()
{
    if (!ended_) End(nullptr);
}

void PendingWork::Ticket::End(std::function<void()> apply)
{
    ended_ = true;
    if (gate_) {
        std::unique_lock lock(gate_->mutex);
        auto it = gate_->entries.find(number_);
        if (it != gate_->entries.end()) {
            // While held, the callback is only stored, and the notify wakes a Settle that may be
            // waiting for it. Otherwise the entry goes and the callback runs on this thread,
            // below, once the lock is released.
            if (gate_->holding) {
                it->second.ended = true;
                it->second.apply = std::move(apply);
                gate_->ended.notify_all();
                return;
            }
            gate_->entries.erase(it);
        }
    }
    if (apply) apply();
}

std::shared_ptr<PendingWork::Ticket> PendingWork::Begin(std::string what)
{
    auto gate = CurrentGate();
    std::lock_guard lock(gate->mutex);
    // Without a hold, or off the loop's thread, the ticket gets no gate, so its End applies
    // directly.
    if (!gate->holding || gate->loop != std::this_thread::get_id()) return std::make_shared<Ticket>(nullptr, 0);
    const std::uint64_t number = gate->next++;
    gate->entries[number].what = std::move(what);
    return std::make_shared<Ticket>(gate, number);
}

void PendingWork::Hold(bool on)
{
    auto gate = CurrentGate();
    std::vector<std::function<void()>> applies;
    {
        std::lock_guard lock(gate->mutex);
        gate->holding = on;
        gate->loop = std::this_thread::get_id();
        if (!on) {
            // Entries still under way stay listed; with holding off, their End erases them and
            // applies on its own thread.
            for (auto it = gate->entries.begin(); it != gate->entries.end();) {
                if (!it->second.ended) {
                    ++it;
                    continue;
                }
                applies.push_back(std::move(it->second.apply));
                it = gate->entries.erase(it);
            }
        }
    }
    Apply(applies);
}

bool PendingWork::holding()
{
    auto gate = CurrentGate();
    std::lock_guard lock(gate->mutex);
    return gate->holding;
}

bool PendingWork::Settle(std::chrono::milliseconds wait)
{
    auto gate = CurrentGate();
    std::vector<std::function<void()>> applies;
    bool settled;
    {
        std::unique_lock lock(gate->mutex);
        const std::uint64_t mark = gate->next;
        auto allEnded = [&] {
            for (auto& [number, entry] : gate->entries) {
                if (number >= mark) break;
                if (!entry.ended) return false;
            }
            return true;
        };
        // Releases the mutex while waiting, so End can get in. The result is not needed: after a
        // timeout the loop below still takes what it can.
        gate->ended.wait_for(lock, wait, allEnded);
        // In order up to the first piece still under way: an end never overtakes the end of
        // work begun before it.
        auto it = gate->entries.begin();
        // With mark 7 and work 4 ended, 5 running and 6 ended, only 4 is taken; 5 and 6 stay and
        // the result is false.
        for (; it != gate->entries.end() && it->first < mark && it->second.ended; it = gate->entries.erase(it))
            applies.push_back(std::move(it->second.apply));
        settled = it == gate->entries.end() || it->first >= mark;
    }
    // Outside the lock: an end may begin more work.
    Apply(applies);
    return settled;
}

std::vector<std::string> PendingWork::Outstanding()
{
    auto gate = CurrentGate();
    std::lock_guard lock(gate->mutex);
    std::vector<std::string> out;
    for (auto& [number, entry] : gate->entries)
        if (!entry.ended) out.push_back(entry.what);
    return out;
}

}  // namespace engine
