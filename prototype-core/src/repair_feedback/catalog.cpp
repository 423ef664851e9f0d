/*
 * Checks a selected candidate against a catalog that is built from JSON text. `parse` stores the
 * reader's result, failure included, so a bad text first shows when `check_candidate` runs. That
 * check reports a failed parse before it looks at records, then hands them one by one to
 * `record_matches`, where id, digest and target text must all be equal.
 */
#include "repair_feedback/catalog.h"

#include <string>

#include "json/reader.h"

namespace vkr::repair_feedback {

// A const at namespace scope has internal linkage by default; `extern` makes this a declaration of
// a text defined elsewhere.
extern const std::string_view kCommunityCatalogJson;

namespace {

bool string_equals(const json::Value* value, std::string_view expected) {
    return value != nullptr && value->is_string() && value->as_string() == expected;
}

bool record_matches(const json::Value& record, const CandidateSelection& selection) {
    if (!string_equals(record.get("id"), selection.record_id)) return false;
    if (!string_equals(record.get("source_sha256"), selection.source_sha256)) return false;
    const json::Value* targets = record.get("targets");
    if (targets == nullptr || !targets->is_array()) return false;
    const json::Array& texts = targets->as_array();
    // Must come before the indexing below. With two targets, index 1 passes and index 2 is
    // refused.
    if (selection.target_index >= texts.size()) return false;
    return string_equals(&texts[static_cast<std::size_t>(selection.target_index)], selection.target);
}

}  // namespace

FeedbackCatalog FeedbackCatalog::parse(std::string_view text) { return FeedbackCatalog(json::json_value_from_str(text)); }

Status FeedbackCatalog::check_candidate(const CandidateSelection& selection) const {
    if (!parsed_) return fail(std::string(kFeedbackCatalog), parsed_.error().code);
    // A top level without a `records` array holds no record that could match.
    const json::Value* records = parsed_->get("records");
    if (records != nullptr && records->is_array()) {
        for (const json::Value& record : records->as_array()) {
            if (record_matches(record, selection)) return ok();
        }
    }
    return fail(std::string(kFeedbackCandidateSource));
}

const FeedbackCatalog& compiled_in_feedback_catalog() {
    // A function-local static is initialised once, even with concurrent first calls, and the
    // returned reference stays valid until program exit.
    static const FeedbackCatalog catalog = FeedbackCatalog::parse(kCommunityCatalogJson);
    return catalog;
}

std::string_view compiled_in_feedback_catalog_text() { return kCommunityCatalogJson; }

}  // namespace vkr::repair_feedback
