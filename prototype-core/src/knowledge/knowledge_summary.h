#pragma once
// A batch of panic texts analysed together: one artifact record each, repeated texts
// dropped, records ordered in time and grouped by device, with recurrence statistics per
// device. No curated rule and no verified repair case takes part, and the answer says so.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/value.h"
#include "knowledge/log_input.h"
#include "recognition_db/core_record_json.h"

namespace vkr::knowledge {

inline constexpr std::size_t kMaxBatchInputs = 32;
inline constexpr std::size_t kMaxBatchBytes = 16'777'216;

using ArtifactRefs = std::vector<const recognition_db::ArtifactRecord*>;

// The string "term" of every value that has one, in order.
std::vector<std::string> collect_terms(std::span<const json::Value> values);

// Projections of one device group's records, in group order, repeats kept.
std::vector<std::string_view> collect_artifact_device_identifiers(const ArtifactRefs& records);
std::vector<std::string_view> collect_artifact_incident_ids(const ArtifactRefs& records);
std::vector<std::int64_t> collect_artifact_epochs(const ArtifactRefs& records);

// How often one device group's records recur; never fails. Keys in byte order.
json::Value incident_recurrence_stats(std::string_view device_group_key, const ArtifactRefs& records);

// One statistics object per group, in byte order of the key.
std::vector<json::Value> collect_recurrence_stats(const std::map<std::string, ArtifactRefs, std::less<>>& groups);

// "BATCH_LIMIT" for 0 or more than 32 inputs, or more than 16 MiB of text in all; else the
// first code `legacy_analyze_log` answers for an input.
Result<json::Value> knowledge_summary(std::span<const LogInput> inputs);

}  // namespace vkr::knowledge
