#pragma once
// A word that is spliced into SQL text (a pragma name or value, a savepoint name) can only
// come from the program's own source: the constructor runs at compile time and rejects
// anything but a plain identifier, so outside input can never reach these places.
#include <string_view>

namespace vkr::store {

class FixedName {
public:
    consteval FixedName(const char* text) : text_(text) {
        if (!is_plain_identifier(text_)) {
            throw "a fixed SQL name must be a plain identifier";  // fails the compile
        }
    }

    constexpr std::string_view text() const { return text_; }

private:
    static constexpr bool is_plain_identifier(std::string_view text) {
        if (text.empty()) return false;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
            const bool digit = c >= '0' && c <= '9';
            if (!letter && !(digit && i > 0)) return false;
        }
        return true;
    }

    std::string_view text_;
};

}  // namespace vkr::store
