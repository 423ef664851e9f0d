#pragma once
// The repair triage of one report, built from what the system already observed: the
// device facts, the recognition result and the watchdog record. It says why no repair can
// be recommended yet, which registry candidates apply only as unverified references, which
// first safe check a technician may do without opening the device and, for a few models,
// which parts are worth investigating. It never authorises a repair: its status, gates and
// flags are constants that say so.
//
// A pure function of its inputs and the compiled-in registry; any shape of input yields a
// record. The only error is a fault of our own fixed patterns, which the command answers
// as its error rather than as a triage.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "repair_triage/candidate_registry.h"

namespace vkr::repair_triage {

// What every stage reads, derived once from the inputs.
struct TriageFacts {
    std::string source;
    std::optional<std::string> model_identifier;  // a string member, even an empty one
    bool device_conflict = false;
    bool sensor_disagreement = false;
    bool conflict_hold() const { return device_conflict || sensor_disagreement; }
    // The non-zero values of the S sensor arrays, and what makes them unusable for mapping.
    std::set<std::uint64_t> smc_s_values;
    bool smc_numeric_uncertainty = false;
    bool composite_smc_value = false;
};

TriageFacts derive_triage_facts(const json::Value& device_info, const json::Value& recognition,
                                const json::Value& watchdog, std::string_view source);

// The registry candidates that apply to the report, as unverified references.
json::Array match_candidates(const Catalog& catalog, const TriageFacts& facts, const json::Value& recognition,
                             const json::Value& watchdog);

// Null stands for an input the caller lacks. `registry_text` lets tests try other
// registries; callers use the compiled-in one.
Result<json::Value> build_repair_triage(const json::Value& device_info, const json::Value& recognition,
                                        const json::Value& watchdog, std::string_view source);
Result<json::Value> build_repair_triage(const json::Value& device_info, const json::Value& recognition,
                                        const json::Value& watchdog, std::string_view source,
                                        std::string_view registry_text);

}  // namespace vkr::repair_triage
