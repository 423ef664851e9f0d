#pragma once
// The strings of a text of JSON containers one after another (one document, or JSON Lines),
// found as the text is read, without building its values: a document of 2 MiB may hold half
// a million strings, and a reader that looks for the few that matter need not hold a node for
// each. The syntax, the nesting limit and the failures are the strict reader's.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"

namespace vkr::json {

struct ContainerString {
    std::string_view key;     // the member's key, decoded; empty for an element of an array
    std::string_view quoted;  // the string as the text writes it, its quotes and escapes kept
    std::size_t depth = 0;    // 1 inside a container at the top, 2 inside one within it ...
};

class ContainerStrings {
public:
    // `text` must outlive the walk.
    explicit ContainerStrings(std::string_view text) : text_(text), reader_(text) {}

    // The next string value (keys are not values), in the order they stand; none at the end
    // of the text, or where it stops being containers one after another (then failed()). A
    // key it hands out stays valid until the next call.
    std::optional<ContainerString> next();
    // The text is not containers one after another: a read failure, the nesting limit, or a
    // value that is no array or object at the top.
    bool failed() const { return failed_; }

private:
    bool open(int bracket);
    std::optional<ContainerString> stop();

    struct Level {
        bool object;
        bool first = true;
    };
    std::string_view text_;
    TextReader reader_;
    std::vector<Level> levels_;  // as deep as the reader's nesting limit allows
    bool failed_ = false;
};

// The string a quoted JSON string (as ContainerString::quoted holds it) stands for; none when
// it does not read as one.
std::optional<std::string> decoded_string(std::string_view quoted);

}  // namespace vkr::json
