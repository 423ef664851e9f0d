#pragma once
// The first level-1 step a technician may take without opening the device, chosen by the
// literal signature the report carries. Every title says what was recorded, what to
// compare against the report itself, and that no component is identified; none authorises
// a replacement. The guidance belongs to the existing fast diagnosis flow and is never a
// component test.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace vkr::repair_triage {

// How the source text reads for the guidance wording: OCR text asks for a look at the
// image, raw text for a look at the original log.
enum class SourceWording { Ocr, Log };

// A first safe check object: id, level "L1", not_a_component_test, planner, title.
json::Value first_safe_check(std::string_view id, std::string vi, std::string en);

json::Value symptom_history_check();
json::Value watchdog_prs0_check(SourceWording wording);
json::Value audio_power_timeout_check(SourceWording wording);
json::Value restart_timeout_check(SourceWording wording);

// What the SMC S values say, in the order the sentence is chosen.
struct SmcValueReading {
    bool numeric_uncertainty = false;
    bool composite_value = false;
    std::optional<std::uint64_t> single_value;  // the one value when neither flag is set
};
std::string smc_value_sentence(const SmcValueReading& reading);
json::Value smc_evidence_review_check(const SmcValueReading& reading);

json::Value aop_eiger_i2cscm_check();
json::Value aop_eiger_assert_check();
json::Value aop_i2cscm_literal_check();
json::Value aop_pearl_pulse_check(bool outbox_line_present);

}  // namespace vkr::repair_triage
