#pragma once
// JSON reports as technicians receive them: cut off by a chat app or a forum post before
// their last value closes, or pasted below a few lines the technician typed. The strict
// parser gives up on such a text; this reading keeps what stands in it plainly, and never
// takes the place of the strict record.
#include <optional>
#include <string>
#include <string_view>

#include "dorer_core/parser.h"
#include "json/value.h"

namespace vkr::dorer {

struct CutJsonReport {
    json::Value header;  // the first value, or null
    json::Value body;    // the second value, or null
    // A value ended before it closed; it holds the members that closed before the cut.
    bool cut = false;
    // A panic-text member (an alias of the panic text) ended before its closing quote and
    // holds the text up to the cut, its escapes decoded.
    bool dorer_string_cut = false;
};

// The first two JSON values of `text`, read from its start (after a byte-order mark and
// blanks) or, when the text does not begin with JSON, from the first line that begins with
// "{" or, above any such line, with a member of an object whose start was cut off (`"key" :`,
// or `key" :` when the key lost its opening quote too). A value that is cut keeps the
// members that closed before the cut, read under the parser's sieve; a cut panic-text member
// keeps its text up to the cut. None when no object is found there, or when nothing at all
// could be read from it.
std::optional<CutJsonReport> read_cut_json_report(std::string_view text);

// The same reading made from what the strict parser already read of `text` (`parsed` was read
// keeping values), so that a cut report is read once. False when the parser's reading cannot
// stand in for it (its JSON does not start with an object, or the bytes were repaired): the
// caller reads the text then. Takes the parser's broken object.
bool cut_json_report_from_parse(std::string_view text, ParsedReport& parsed, std::optional<CutJsonReport>& out);

// A JSON string's content from just after its opening quote: the escapes decoded, up to the
// closing quote or, when there is none, up to the cut (an escape cut in half is dropped).
// `closed` says whether the closing quote was found; raw control characters are kept, and a
// surrogate escape without its pair becomes U+FFFD.
struct CutString {
    std::string text;
    bool closed = false;
};
CutString read_cut_json_string(std::string_view after_quote);

}  // namespace vkr::dorer
