#include "json/container_strings.h"

namespace vkr::json {

bool ContainerStrings::open(int bracket) {
    const bool object = bracket == '{';
    if (!(object ? reader_.begin_map() : reader_.begin_list())) return false;
    levels_.push_back(Level{.object = object});
    return true;
}

std::optional<ContainerString> ContainerStrings::stop() {
    failed_ = true;
    levels_.clear();
    return std::nullopt;
}

std::optional<ContainerString> ContainerStrings::next() {
    if (failed_) return std::nullopt;
    for (;;) {
        if (levels_.empty()) {
            // Between containers only blanks stand; a scalar at the top is no container.
            const int c = reader_.peek();
            if (c < 0) return std::nullopt;
            if ((c != '{' && c != '[') || !open(c)) return stop();
            continue;
        }
        Level& level = levels_.back();
        std::string_view key;
        const bool more = level.object ? reader_.next_key(level.first, key) : reader_.next_element(level.first);
        if (!more) {
            if (!reader_.ok()) return stop();
            levels_.pop_back();  // its closing bracket read
            continue;
        }
        level.first = false;
        if (level.object && !reader_.read_colon()) return stop();
        const int c = reader_.peek();
        if (c == '{' || c == '[') {
            if (!open(c)) return stop();
            continue;
        }
        const size_t start = reader_.offset();
        if (!reader_.skip_value()) return stop();
        if (c == '"') {
            return ContainerString{
                .key = key, .quoted = text_.substr(start, reader_.offset() - start), .depth = levels_.size()};
        }
    }
}

std::optional<std::string> decoded_string(std::string_view quoted) {
    TextReader reader(quoted);
    std::string text;
    if (reader.peek() != '"' || !reader.read_string(text) || !reader.finish()) return std::nullopt;
    return text;
}

}  // namespace vkr::json
