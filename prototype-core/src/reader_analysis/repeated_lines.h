#pragma once
// Lines a text shows twice nearby: screenshots that overlap show their common lines twice,
// with the next screenshot's top bars (and a line cut at the screen's edge) between them; a
// copy pasted again follows the first; a header line is doubled by a slip.
#include <string>
#include <vector>

#include "reader_analysis/report_signs.h"

namespace vkr::dorer {

// Blanks, at their length, the lines of `text` that repeat others nearby and what stands
// between the two copies, given the text's signs; true when it blanked any. A repeat is found
// from a line that holds a report's sign, read line by line both ways from there as OCR reads
// a line twice (read_text_match.h), one misread line in four passed over (never a line with a
// sign: it would hide a second report). Of the two copies the one with less text is blanked,
// with what stands between them, which holds no sign of a report.
bool blank_repeated_lines(std::string& text, const std::vector<Sign>& signs);

}  // namespace vkr::dorer
