/*
 * Cuts a text after a number of Unicode scalars by tracking the byte offset where the last one
 * taken ends.
 */
#include "text/take_chars.h"

#include "text/utf8.h"

namespace vkr::text {

std::string take_chars(std::string_view text, std::size_t limit) {
    std::size_t end = 0;
    std::size_t taken = 0;
    for (const auto& scalar : Utf8Scalars(text)) {
        if (taken == limit) break;
        end = scalar.offset + scalar.length;
        ++taken;
    }
    return std::string(text.substr(0, end));
}

}  // namespace vkr::text
