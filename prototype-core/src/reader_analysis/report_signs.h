#pragma once
// The signs by which a text shows a report, as the report count reads them: a header object
// (with its time), an incident identifier, a panic text (a panic-text member, or a panic
// header) and the sensor line of a watchdog, each where it starts in the text. They are read
// as OCR and chat apps leave them: quotes curled or single, a panic header with its bracket
// lost or read as another glyph, an identifier wrapped, broken by blanks, or with O, S, B and
// I for 0, 5, 8 and 1.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vkr::dorer {

enum class SignKind { header, incident, panic, sensor };

struct Sign {
    SignKind kind;
    size_t begin = 0;
    // A panic member: where its string value starts and ends (its closing quote, or the end
    // of its line when it has none). A panic header: where it starts, and the end of the
    // member string that holds it (0: none).
    bool member = false;
    size_t value = 0;
    size_t value_end = 0;
    // incident: the identifier, folded; sensor: the key of the list's line; header: the key of
    // its time (empty: none shown); panic: the key of its text, up to the next report's sign.
    std::string key;
    // A panic header outside any member whose later lines hold no digit (a poster's words, where
    // a panic's own lines count crashes and name addresses and sensors): the key of its first
    // line alone. Empty otherwise.
    std::string line_key;
};

// The signs of `text` (valid UTF-8) in the order they stand, at most a thousand or so: a
// text of more is far more than a few reports. A panic header at the start of a member's
// value is that member's panic text; one further in it starts a panic text of its own.
// Fails only on a fault of our own fixed patterns or at the regex limits.
Result<std::vector<Sign>> read_report_signs(std::string_view text);

}  // namespace vkr::dorer
