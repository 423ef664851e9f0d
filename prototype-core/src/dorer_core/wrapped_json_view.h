#pragma once
// A phone shows a saved report as its raw text: the header object on one line, the body
// pretty-printed one member a line, and every line longer than the screen wrapped, inside
// the JSON strings as well. Read back from a screenshot, or that reading pasted, the text
// holds line breaks inside strings, where a report never holds one, and some of its
// straight quotes come back curled. Read as it stands, every wrapped string breaks the
// JSON at its first wrap; read with the wraps undone, the text is the JSON it shows.
#include <optional>
#include <string>
#include <string_view>

namespace vkr::dorer {

// A copy of `text` (valid UTF-8) with the screen's wraps undone in the JSON values it
// shows: from the first line that opens an object (or states a member of one whose brace
// was cut off) to the end of that value, and so on for each later line that opens one.
// In each of their strings:
// - a line break is the wrap, not content: it and the blanks that begin the next line are
//   dropped, and one space stands in their place (the screen broke the line at a space it
//   does not show), except after a blank, after a hyphen that ends a word (the screen
//   breaks there too) and inside an escape (a wrap right after its backslash);
// - a curled double quote stands for a straight one, where it opens or closes the string
//   or follows a backslash;
// - a backslash before a character no JSON escape has (a slash read as a letter) is
//   dropped and the character read as it stands.
// A string so changed keeps its place: it is written at the end of the bytes it took, the
// blanks it no longer needs standing before its opening quote, so that every offset outside
// it is one of the text. A string that the text's end cuts is joined up to the cut. A line
// break after a member's string value, before a line that states the next member, stands for
// the comma the reading lost with the line the screen wrapped it onto.
// None when no string of those values holds a line break: the text is no wrapped view.
struct JoinedJsonView {
    std::string text;
};
std::optional<JoinedJsonView> join_wrapped_json_view(std::string_view text);

// What one reading of escaped strings (below) cost: every byte it stood on or looked ahead at,
// each time. A text of any shape costs a few times its size, never a look to the line's end at
// each of its quotes.
struct EscapedViewCost {
    size_t bytes_looked_at = 0;
};

// A shop's document (a ticket, a case, a chat's export) that keeps a report JSON-escaped in one
// of its strings, read back from a screenshot: the screen wrapped the string at its width, and
// OCR curled quotes, lost or doubled a quote, and read the escaped quote that begins a wrapped
// line (`\"`) as a V, a V and an apostrophe, a backslash and a W, or a backslash alone. The
// document's structure no longer reads as JSON, but its strings still stand between their
// quotes. The contents of the strings that hold an escaped report (an escaped quote decoded,
// and a report's word), one below the other, decoded as the paste decodes them: each wrap
// undone (a space where the screen broke the line at one), each escape read through those
// misreads; and beside them, in the order they stand, the strings that hold a report written
// as text (a line of them opens its panic text, or a watchdog's check-in message stands in
// them): a chat's export may keep one phone's .ips in a message and another's text report in
// the next. A quote inside a string that the document's structure does not follow (a comma
// and then an escaped quote, say) was OCR's, and is dropped. None when the text holds no
// report key behind an escaped quote (`\"incident_id`), or no string holds a report. With
// `cost`, what the reading cost is put there.
std::optional<std::string> escaped_report_view(std::string_view text, EscapedViewCost* cost = nullptr);

}  // namespace vkr::dorer
