#pragma once
// Whether a text is already what the canonical writer writes, so that it can go into a
// reply as it stands (json::Value::written) instead of being read into a tree and written
// out again. The check is one pass that builds nothing; it may say no to a canonical text
// it cannot vouch for cheaply, never yes to one the writer would write otherwise:
//   - yes only for one value, no blank, keys ascending and unique, the escapes the writer
//     uses and valid UTF-8, nesting within what the reader accepts;
//   - integers of at most 18 digits, no "-0";
//   - floats in plain notation with at most 15 significant digits and no needless zero:
//     any two decimals of 15 digits or fewer read as different doubles, so such a text
//     is the shortest that reads back to its double, which is what the writer writes;
//   - no to keys with escapes (their order is that of the decoded bytes) and to exponents.
// A "no" costs only the ordinary read and write, which give today's bytes or failure.
#include <string_view>

namespace vkr::json {

bool is_compact_canonical_json(std::string_view text);

}  // namespace vkr::json
