#include "content/SceneText.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>

SceneText::SceneText(std::string_view text)
{
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("a scene text over 4 GiB");
    void* memory = ::operator new(offsetof(Block, chars) + text.size() + 1);
    block_ = new (memory) Block{{1}, static_cast<std::uint32_t>(text.size()), {}};
    std::memcpy(block_->chars, text.data(), text.size());
    block_->chars[text.size()] = '\0';
}

void SceneText::Release()
{
    if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block_->~Block();
        ::operator delete(block_);
    }
    block_ = nullptr;
}

std::string_view SceneText::value() const
{
    if (!block_) throw std::bad_optional_access();
    return **this;
}

std::ostream& operator<<(std::ostream& os, const SceneText& text)
{
    if (!text) return os << "null";
    return os << '"' << *text << '"';
}
