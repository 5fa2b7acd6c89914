#include "engine/render/DrawName.h"

#include <ostream>
#include <unordered_set>

#include "engine/core/Context.h"

namespace engine {

namespace {
// Nodes of an unordered set stay where they are as it grows.
struct NameTable {
    std::unordered_set<std::string> texts;
};
}  // namespace

DrawName::DrawName(std::string_view text)
{
    if (text.empty()) return;
    text_ = &*Context::Current().Get<NameTable>().texts.emplace(text).first;
}

const std::string& DrawName::Empty()
{
    static const std::string empty;
    return empty;
}

std::ostream& operator<<(std::ostream& out, const DrawName& n) { return out << n.str(); }

}  // namespace engine
