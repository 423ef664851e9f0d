#pragma once
// Report wording. Our own texts call a kernel panic a "dorer"; the reports that iPhones
// write say "panic" (`panic(cpu 0 caller ...)`, "panicString", "AOP PANIC",
// "Panic String:"). Wherever we match or search the text of a report, the word "dorer" in
// any capitalisation therefore also matches "panic" written with the same capitalisation
// letter by letter: "Dorer" -> "Panic", "DORER" -> "PANIC", "dorerString" -> "panicString".
// Our own names, codes, messages and page texts keep "dorer" as they are; this rule is only
// for reading reports, and every place that reads one goes through the helpers below.
#include <cstddef>
#include <string>
#include <string_view>

namespace vkr::text {

// The word as our texts write it, and the word a report writes in its place. Both have
// five letters, so a variant of a text always has the length of the text.
inline constexpr std::string_view kOwnWord = "dorer";
inline constexpr std::string_view kReportWord = "panic";

// A regular-expression pattern in which every literal "dorer" (any capitalisation) becomes
// "(?:dorer|panic)" in that capitalisation. The group does not capture, so group numbers
// stay as written; a quantifier on the word's last letter is carried into both branches
// ("dorers?" is untouched in meaning, "dorer+" becomes "(?:dorer+|panic+)"). Letters that
// are not literal text of the pattern are left alone: escapes ("\dorer" is \d then
// "orer"), character classes, group names and references, verbs, comments. Text quoted
// with \Q...\E is literal and is rewritten. `extended` says whether the pattern is compiled
// with extended syntax (white space and # comments ignored); inline (?x) is followed.
std::string report_pattern(std::string_view pattern, bool extended = false);

// The text with every "dorer" (any capitalisation) written as "panic" in the same
// capitalisation, letter by letter.
std::string panic_wording(std::string_view text);

// A report may write one of our literals as it stands or in its panic wording. A report
// keeps one wording throughout, so a literal with several occurrences of the word matches
// either all "dorer" or all "panic", not a mix.
//
// How a literal compares with report text: byte for byte, or with ASCII letters folded
// (the way report keys and labels are compared); other bytes always compare exactly.
enum class LetterCase { exact, ascii_folded };

// Byte offset of the earliest occurrence of either variant of `literal` at or after
// `from`, or std::string_view::npos. The hit has the literal's length.
size_t find_report_literal(std::string_view haystack, std::string_view literal, size_t from = 0,
                           LetterCase letter_case = LetterCase::exact);
bool starts_with_report_literal(std::string_view text, std::string_view literal,
                                LetterCase letter_case = LetterCase::exact);
bool equals_report_literal(std::string_view text, std::string_view literal,
                           LetterCase letter_case = LetterCase::exact);

}  // namespace vkr::text
