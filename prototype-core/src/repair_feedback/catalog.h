#pragma once
// The feedback catalog: the community cases a technician may name as the target they
// worked on. A selected candidate is accepted only when a catalog record carries the same
// id, the same source digest and the same target text at the same position.
//
// The catalog is a JSON text compiled into the program. It is parsed once per process and
// shared; a text that does not parse stays a failure, answered "FEEDBACK_CATALOG" by every
// check, exactly as a parse per check would answer.
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "repair_feedback/records.h"

namespace vkr::repair_feedback {

inline constexpr std::string_view kFeedbackCatalog = "FEEDBACK_CATALOG";
inline constexpr std::string_view kFeedbackCandidateSource = "FEEDBACK_CANDIDATE_SOURCE";

class FeedbackCatalog {
public:
    // Any text; one that is not JSON makes a catalog whose every check fails.
    static FeedbackCatalog parse(std::string_view text);

    // Nothing when a record matches the selection, else "FEEDBACK_CATALOG" (the text did
    // not parse) or "FEEDBACK_CANDIDATE_SOURCE". The first match in catalog order ends the
    // walk; a member missing or of another type makes its record not match.
    Status check_candidate(const CandidateSelection& selection) const;

private:
    explicit FeedbackCatalog(Result<json::Value> parsed) : parsed_(std::move(parsed)) {}
    Result<json::Value> parsed_;
};

// The compiled-in catalog, parsed on first use.
const FeedbackCatalog& compiled_in_feedback_catalog();

// The compiled-in catalog text itself (the page's community cases read the same file).
std::string_view compiled_in_feedback_catalog_text();

}  // namespace vkr::repair_feedback
