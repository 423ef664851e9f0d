#include "base/ordering.h"

namespace vkr {

// std::string and std::string_view compare through char_traits<char>, which compares
// bytes as unsigned values, so "<" is already byte order.
void sort_strings(std::vector<std::string>& texts) {
    stable_sort_by(texts, [](const std::string& a, const std::string& b) { return a < b; });
}

void sort_strings(std::vector<std::string_view>& texts) {
    stable_sort_by(texts, [](std::string_view a, std::string_view b) { return a < b; });
}

}  // namespace vkr
