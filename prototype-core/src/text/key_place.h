#pragma once
// Where a report writes a key. A report's member is its key in quotes, or first on its line
// where a phone's view of the report curled or lost its quotes; a text report's label and a
// panic text's line stand first on their line. The same words anywhere else ("Repair date:
// ...", "Previous incident: ...", "build: 22B83" in a sentence) are a person's, not the
// report's, and every reading of a report's fields asks this before it takes one.
#include <cstddef>
#include <string_view>

namespace vkr::text {

// Whether the key at [begin, end) of `text` stands where a report writes one: a quote mark
// (straight, curled, single or "&quot;") right before it or right after it (one of its quotes
// may be lost), or nothing on its line before it but blanks, quote marks, a forum's ">", the
// JSON's own "{", "[" and ",", and an editor's line number. A line starts after a line break
// and after a line-break escape inside a JSON string.
bool stands_as_key(std::string_view text, std::size_t begin, std::size_t end);

// Whether a quote mark (straight, curled, single or "&quot;") ends at `at`, or starts there.
bool quote_before(std::string_view text, std::size_t at);
bool quote_at(std::string_view text, std::size_t at);

}  // namespace vkr::text
