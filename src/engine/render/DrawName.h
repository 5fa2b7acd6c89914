#pragma once
// The name of a mesh or material as draws record it: one copy of each text per engine
// context, and a pointer to it in every renderer and draw, so that recording a draw
// copies no string.
#include <iosfwd>
#include <string>
#include <string_view>

namespace engine {

class DrawName {
public:
    DrawName() = default;
    DrawName(std::string_view text);
    DrawName(const std::string& text) : DrawName(std::string_view(text)) {}
    DrawName(const char* text) : DrawName(std::string_view(text)) {}

    const std::string& str() const { return text_ ? *text_ : Empty(); }
    operator const std::string&() const { return str(); }
    bool empty() const { return str().empty(); }

    friend bool operator==(const DrawName& a, const DrawName& b) { return a.str() == b.str(); }
    friend bool operator==(const DrawName& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const DrawName& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const DrawName& a, const char* b) { return a.str() == b; }
    friend std::ostream& operator<<(std::ostream& out, const DrawName& n);

private:
    static const std::string& Empty();
    const std::string* text_ = nullptr;  // in the context's table; null for ""
};

}  // namespace engine
