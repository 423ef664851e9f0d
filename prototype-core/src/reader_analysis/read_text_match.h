#pragma once
// Whether two readings of a report's text say the same thing, as OCR and copies read it:
// a screenshot's text comes back with blanks lost or added, quotes curled, O for 0 and l
// for 1, a letter misread here and there, and a line cut at the screen's edge; a copy comes
// back with CR LF or a quote mark. None of that changes what the text identifies, while a
// digit does: the cpu, the caller address, a crash count or a sensor's number tell two
// reports apart where every word is the same.
#include <string>
#include <string_view>

namespace vkr::dorer {

// The text as it is compared: white space (Unicode, and line breaks) dropped, curled quotes
// straight, ASCII letters lower-cased, "o" read as 0 and "l", "i" and "|" as 1, and our word
// for a panic as the report's. `text` must be valid UTF-8.
std::string match_key(std::string_view text);

// Whether the shorter key agrees with the start of the longer one: within a few misread
// letters (one per dozen bytes, one at least), and with the same digits in the same order.
bool keys_agree_where_both_stand(std::string_view a, std::string_view b);

// Whether two lines' keys are one line read twice: the same line, or one of them cut at the
// screen's edge (at least a third of the other, eight bytes at least). Short lines must be
// equal; long ones (as a pasted report's one-line JSON) equal or one a start of the other.
bool lines_match(std::string_view a, std::string_view b);

}  // namespace vkr::dorer
