#pragma once
// One literal reading of one field: what the text says, exactly where, and the only
// changes made to it. Nothing here corrects a character: white space is taken out of a
// model identifier or an iOS version, the "iPhone" prefix of a model identifier gets its
// usual letter case, and everything else stays as read. A reading that runs on into more
// letters or digits cannot be trusted as a whole token and is dropped, not repaired.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "json/value.h"
#include "text/regex.h"

namespace vkr::ocr {

inline constexpr std::string_view kObservationLevel = "OCR_OBSERVATION";
inline constexpr std::string_view kUnknownConfidence = "UNKNOWN";
inline constexpr std::string_view kWhitespaceOnly = "WHITESPACE_ONLY_NO_CHARACTER_CORRECTION";
inline constexpr std::string_view kIdentifierPrefixCase =
    "IDENTIFIER_PREFIX_CASE_AND_WHITESPACE_ONLY_NUMERIC_SUFFIX_UNCHANGED";

// The error a fixed pattern of ours answers with when it breaks its own contract (does not
// compile, or captures nothing). It is a fault of the program, never of the text.
inline constexpr std::string_view kObservationPatternFault = "OBSERVATION_PATTERN_FAULT";

// Observations of one field past this many are not listed in the evidence of a text (its
// values still count). A real report names its model, version, build, bug type, time and
// incident a handful of times each (header, body, panic text); a pasted text of one
// distinct device line after another would otherwise list an eight-key record per line.
inline constexpr std::size_t kMaxFieldObservations = 64;

// The evidence list of one text (`evidence_spans`): the observations in the order they
// were made, the first kMaxFieldObservations of each field, and whether any field had more.
class FieldEvidence {
public:
    // Whether one more observation of `field` fits; when it does not, the list remembers
    // that one was left out. Asked before the observation is built.
    bool admits(std::string_view field);
    void push_back(json::Value observation) { entries_.push_back(std::move(observation)); }
    // Observations already listed elsewhere for other fields, in order; `limit_reached`:
    // that list had left some out.
    void append_observed(const json::Array& observations, bool limit_reached);

    const json::Array& entries() const { return entries_; }
    bool limit_reached() const { return limit_reached_; }
    // Leaves out of the list every observation of a field that `dropped` names.
    void drop(bool (*dropped)(std::string_view field));
    // Puts the list under `key` of `object`, with `<key>_limit_reached` beside it when a
    // field had more observations than were listed.
    void insert_into(json::Object& object, std::string_view key) &&;

private:
    json::Array entries_;
    std::vector<std::pair<std::string, std::size_t>> counts_;  // per field; a text has a few fields
    bool limit_reached_ = false;
};

// Space, tab, line feed, form feed and carriage return: the only blanks a reading loses.
std::string remove_ascii_white_space(std::string_view text);

// Every match of `pattern` (one capture group, taking part in every match) over `subject`,
// left to right without overlap. Each accepted match appends one field observation to
// `observations` (while the field has room there); the distinct values of all accepted
// matches come back in byte order.
// `field` "model_identifier" and "ios_version" have rules of their own; any other field
// keeps the capture unchanged.
// `keep`, when given, tells whether a match (its whole span) stands where a report writes
// it; a match it refuses is passed over.
using MatchPlace = bool (*)(std::string_view text, text::ByteSpan match);
Result<std::set<std::string>> ocr_field_observation(const text::Subject& subject, std::string_view pattern,
                                                    std::string_view field, FieldEvidence& observations,
                                                    MatchPlace keep = nullptr);

}  // namespace vkr::ocr
