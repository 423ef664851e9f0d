/*
 * Stateless helpers that pick the registry sources a candidate cites, turn escaped blanks into
 * real ones and compare texts, with the list search resting on the case-blind comparison.
 */
#include "repair_triage/triage_lists.h"

#include <algorithm>

#include "repair_triage/triage_values.h"
#include "text/utf8.h"

namespace vkr::repair_triage {

std::vector<json::Value> collect_triage_values(std::span<const Source> sources, const Candidate& candidate) {
    std::vector<json::Value> references;
    for (const Source& source : sources) {
        // The registry drives the loop and the cited ids are only searched, which keeps registry
        // order and drops ids no source has.
        if (std::find(candidate.source_ids.begin(), candidate.source_ids.end(), source.id) == candidate.source_ids.end()) {
            continue;
        }
        json::Object reference;
        reference.insert("id", source.id);
        reference.insert("independence", "NOT_ESTABLISHED");
        reference.insert("scope", source.scope);
        reference.insert("url", source.url);
        references.push_back(json::Value(std::move(reference)));
    }
    return references;
}

std::string str_replace_triage(std::string_view text, std::string_view pattern) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        // An empty pattern would be found at every position without moving `at`, so it counts as
        // not found and the text comes back unchanged.
        const std::size_t found = pattern.empty() ? std::string_view::npos : text.find(pattern, at);
        if (found == std::string_view::npos) break;
        out.append(text.substr(at, found - at));
        out.push_back(' ');
        at = found + pattern.size();
    }
    out.append(text.substr(std::min(at, text.size())));
    return out;
}

bool ascii_eq_ignore_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && text::equals_ascii_ci(a, b);
}

bool text_in_json_list(std::string_view text, const json::Array& list) {
    return std::any_of(list.begin(), list.end(), [&](const json::Value& item) {
        // Items that are not strings give no text and are passed over, so a number does not match
        // its digits.
        const std::optional<std::string_view> item_text = as_text(&item);
        return item_text && ascii_eq_ignore_case(*item_text, text);
    });
}

}  // namespace vkr::repair_triage
