#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vkr {

// The elements in order with `separator` between neighbours; an empty list gives "".
std::string join_strings(std::span<const std::string_view> parts, std::string_view separator);
std::string join_strings(std::span<const std::string> parts, std::string_view separator);

}  // namespace vkr
