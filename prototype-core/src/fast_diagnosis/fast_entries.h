#pragma once
// The entries the fast flow shows or stores for tests and hypotheses. Their constants are
// the flow's policy: every fast test is an L2 review of an existing observation that cannot
// confirm a physical cause; a preview's hypotheses start untested and say what evidence
// level they rest on; a session's hypothesis seeds carry that level and its reference as
// provenance.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostic/fast_requests.h"
#include "diagnostic/hypothesis_records.h"
#include "diagnostic/test_records.h"
#include "json/value.h"

namespace vkr::fast {

// One test-detail object per definition, in definition order.
json::Value fast_test_details(std::span<const diagnostic::Definition> definitions);

// One entry per session hypothesis, in session order.
json::Value fast_hypothesis_entries(std::span<const diagnostic::Hypothesis> hypotheses);

// One preview hypothesis entry per seed id, in order; only the intake's symptom is read.
json::Value fast_observation_policy(std::span<const std::string_view> seed_ids, const diagnostic::Intake& intake);

// One seed per preview entry, in order: its id, and as provenance its evidence level, ": "
// and its reference. Every entry the policy above builds carries the three texts; a member
// that is not a text reads as empty.
std::vector<diagnostic::HypothesisSeed> fast_evidence_references(const json::Value& preview_hypotheses);

}  // namespace vkr::fast
