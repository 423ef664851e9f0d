#pragma once
// Small list and text steps of the triage: the source references of a candidate, the
// matches of the audio owner signature, the un-escaping of JSON-escaped blanks in a
// literal, and an ASCII case-blind comparison.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "repair_triage/candidate_registry.h"

namespace vkr::repair_triage {

// One {"id", "independence": "NOT_ESTABLISHED", "scope", "url"} per source of the
// registry (in registry order) whose id the candidate cites; a source is taken once however
// often it is cited, and two sources sharing a cited id are both taken.
std::vector<json::Value> collect_triage_values(std::span<const Source> sources, const Candidate& candidate);

// Every occurrence of the two-character `pattern`, from the left and without overlap,
// becomes one blank.
std::string str_replace_triage(std::string_view text, std::string_view pattern);

// Equal lengths and equal bytes once ASCII A-Z are folded to a-z; nothing else folds.
bool ascii_eq_ignore_case(std::string_view a, std::string_view b);

// Some string item of `list` equals `text` under `ascii_eq_ignore_case`.
bool text_in_json_list(std::string_view text, const json::Array& list);

}  // namespace vkr::repair_triage
