/*
 * Turns a batch of log texts into one JSON summary. The limits are checked first, then each text
 * is analysed into a record, repeats are dropped by hash, and the rest are sorted by time and
 * grouped by device key. The small collectors pull one optional field out of a group's records,
 * and the statistics are computed from those lists. Groups hold pointers into the vector of kept
 * records, so that vector must be complete and sorted before grouping starts.
 */
#include "knowledge/knowledge_summary.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "base/ordering.h"
#include "knowledge/log_analysis.h"

namespace vkr::knowledge {

using recognition_db::ArtifactRecord;

std::vector<std::string> collect_terms(std::span<const json::Value> values) {
    std::vector<std::string> terms;
    for (const json::Value& value : values) {
        // A value that is not an object, lacks the key or holds something other than a string
        // there is skipped without an error.
        const json::Value* term = value.is_object() ? value.get("term") : nullptr;
        if (term != nullptr && term->is_string()) terms.push_back(term->as_string());
    }
    return terms;
}

// The views borrow the records' text, so they must not outlive the records. Records without the
// field are left out, so the result can be shorter than the input.
std::vector<std::string_view> collect_artifact_device_identifiers(const ArtifactRefs& records) {
    std::vector<std::string_view> out;
    for (const ArtifactRecord* r : records) {
        if (r->device_identifier) out.push_back(*r->device_identifier);
    }
    return out;
}

std::vector<std::string_view> collect_artifact_incident_ids(const ArtifactRefs& records) {
    std::vector<std::string_view> out;
    for (const ArtifactRecord* r : records) {
        if (r->incident_id) out.push_back(*r->incident_id);
    }
    return out;
}

// The list is as long as the input exactly when every record is dated; the elapsed time below
// relies on that.
std::vector<std::int64_t> collect_artifact_epochs(const ArtifactRefs& records) {
    std::vector<std::int64_t> out;
    for (const ArtifactRecord* r : records) {
        if (r->timestamp_epoch) out.push_back(*r->timestamp_epoch);
    }
    return out;
}

json::Value incident_recurrence_stats(std::string_view device_group_key, const ArtifactRefs& records) {
    const auto devices = collect_artifact_device_identifiers(records);
    const auto incidents = collect_artifact_incident_ids(records);
    const auto epochs = collect_artifact_epochs(records);
    const std::set<std::string_view> distinct_devices(devices.begin(), devices.end());
    const std::set<std::string_view> distinct_incidents(incidents.begin(), incidents.end());
    const std::set<std::int64_t> distinct_epochs(epochs.begin(), epochs.end());
    // Stays null unless the condition below holds. Records without a device do not count against
    // it, as they add nothing to the set.
    json::Value elapsed;
    // A span of time only means something for one device and when every record is dated.
    if (epochs.size() == records.size() && distinct_devices.size() <= 1 && distinct_epochs.size() >= 2) {
        // A set runs in ascending order, so its last element is the latest time and its first the
        // earliest. Times 100, 400, 100 give the set {100, 400} and 300 seconds.
        elapsed = json::Value(*distinct_epochs.rbegin() - *distinct_epochs.begin());
    }
    json::Object stats;
    stats.insert("device_group_key", json::Value(std::string(device_group_key)));
    stats.insert("artifact_count", json::Value(static_cast<std::uint64_t>(records.size())));
    stats.insert("distinct_incident_ids", json::Value(static_cast<std::uint64_t>(distinct_incidents.size())));
    // Also true when no record names a device.
    stats.insert("same_model_consistent", json::Value(distinct_devices.size() < 2));
    stats.insert("elapsed_seconds", std::move(elapsed));
    stats.insert("frequency_per_hour", json::Value());
    stats.insert("warning", json::Value("OBSERVATIONS_ARE_NOT_ALL_RESTART_EVENTS"));
    return json::Value(std::move(stats));
}

std::vector<json::Value> collect_recurrence_stats(const std::map<std::string, ArtifactRefs, std::less<>>& groups) {
    std::vector<json::Value> out;
    out.reserve(groups.size());
    for (const auto& [key, records] : groups) out.push_back(incident_recurrence_stats(key, records));
    return out;
}

Result<json::Value> knowledge_summary(std::span<const LogInput> inputs) {
    if (inputs.empty() || inputs.size() > kMaxBatchInputs) return fail("BATCH_LIMIT");
    std::size_t total = 0;
    // The total is checked before any text is analysed, so an oversized batch costs no analysis. A
    // sum of exactly the limit passes, and repeated texts count each time.
    for (const LogInput& input : inputs) total += input.raw_text.size();
    if (total > kMaxBatchBytes) return fail("BATCH_LIMIT");

    std::vector<ArtifactRecord> kept;
    std::unordered_set<std::string> seen;
    std::uint64_t duplicates = 0;
    for (const LogInput& input : inputs) {
        // A failing input ends the whole batch with its code; no partial summary is returned.
        // Repeats are analysed too, since the hash comes from the record.
        ArtifactRecord record = VKR_TRY(legacy_analyze_log(input));
        // The first input with a given hash is kept, whatever the names of the later ones.
        if (!seen.insert(record.sha256).second) {
            ++duplicates;
            continue;
        }
        kept.push_back(std::move(record));
    }
    // Undated records go last; equal keys keep their input order.
    stable_sort_by(kept, [](const ArtifactRecord& a, const ArtifactRecord& b) {
        // With a time missing, a goes first only if it is the dated one. Two undated records
        // compare as equal, which keeps the ordering consistent for the sort.
        if (!a.timestamp_epoch || !b.timestamp_epoch) return a.timestamp_epoch.has_value() && !b.timestamp_epoch;
        return *a.timestamp_epoch < *b.timestamp_epoch;
    });
    // The pointers stored here refer to elements of kept, so nothing may be added to, removed from
    // or reordered in it from here on.
    std::map<std::string, ArtifactRefs, std::less<>> groups;
    std::uint64_t ungrouped = 0;
    for (const ArtifactRecord& record : kept) {
        if (record.device_group_key) {
            // Records arrive in sorted order, so each group is in time order as well.
            groups[*record.device_group_key].push_back(&record);
        } else {
            ++ungrouped;
        }
    }
    json::Array observations;
    observations.reserve(kept.size());
    for (const ArtifactRecord& record : kept) observations.push_back(recognition_db::artifact_record_to_json_value(record));

    json::Object summary;
    summary.insert("device_groups", json::Value(json::Array(collect_recurrence_stats(groups))));
    summary.insert("duplicate_artifacts", json::Value(duplicates));
    summary.insert("observations", json::Value(std::move(observations)));
    summary.insert("official_rule_count", json::Value(std::uint64_t{0}));
    summary.insert("repair_verified_cases_added", json::Value(std::uint64_t{0}));
    summary.insert("schema_version", json::Value(std::uint64_t{1}));
    summary.insert("ungrouped_artifacts", json::Value(ungrouped));
    return json::Value(std::move(summary));
}

}  // namespace vkr::knowledge
