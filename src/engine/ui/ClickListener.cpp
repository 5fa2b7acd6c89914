#include "engine/ui/ClickListener.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/Context.h"
#include "engine/core/World.h"
#include "engine/ui/Button.h"

namespace engine {

struct ClickListener::List {
    std::vector<std::pair<std::uint64_t, std::function<void()>>> entries;
    std::uint64_t nextId = 1;

    void Invoke()
    {
        // A copy: a listener may add or remove listeners while the click runs.
        auto now = entries;
        for (auto& [id, fn] : now) World::Guard(fn);
    }
};

namespace {
// Each button's list, found again by the button. Entries of buttons that are gone (or
// whose click event was cleared) have expired and are swept as new buttons come.
std::unordered_map<const Button*, std::weak_ptr<ClickListener::List>>& Lists()
{
    return engine::Context::Current().Get<std::unordered_map<const Button*, std::weak_ptr<ClickListener::List>>>();
}
}  // namespace

ClickListener ClickListener::Add(const Ref<Button>& button, std::function<void()> fn)
{
    if (!button || !fn) return {};
    auto& lists = Lists();
    std::shared_ptr<List> list;
    if (auto it = lists.find(button.get()); it != lists.end()) list = it->second.lock();
    if (!list) {
        if (lists.size() > 64) std::erase_if(lists, [](const auto& e) { return e.second.expired(); });
        list = std::make_shared<List>();
        button->onClick.AddListener([list] { list->Invoke(); });
        lists[button.get()] = list;
    }
    std::uint64_t id = list->nextId++;
    list->entries.emplace_back(id, std::move(fn));
    return ClickListener(list, id);
}

void ClickListener::Remove()
{
    if (auto list = list_.lock()) std::erase_if(list->entries, [this](const auto& e) { return e.first == id_; });
    list_.reset();
}

bool ClickListener::IsActive() const
{
    auto list = list_.lock();
    if (!list) return false;
    for (auto& e : list->entries)
        if (e.first == id_) return true;
    return false;
}

}  // namespace engine
