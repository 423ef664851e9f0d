/*
 * Joins lists of strings or views through one shared template that measures the result first, so
 * the text is built in a single reservation.
 */
#include "base/strings.h"

namespace vkr {
namespace {

template <typename Text>
std::string join_any(std::span<const Text> parts, std::string_view separator) {
    // An empty list is handled apart because size() - 1 would wrap around; three parts with ", "
    // need 4 separator bytes.
    size_t total = parts.empty() ? 0 : separator.size() * (parts.size() - 1);
    for (const auto& p : parts) total += std::string_view(p).size();
    std::string out;
    out.reserve(total);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(separator);
        out.append(std::string_view(parts[i]));
    }
    return out;
}

}  // namespace

std::string join_strings(std::span<const std::string_view> parts, std::string_view separator) {
    return join_any(parts, separator);
}

std::string join_strings(std::span<const std::string> parts, std::string_view separator) {
    return join_any(parts, separator);
}

}  // namespace vkr
