#pragma once
// The two requests the page sends to the fast first-level flow, read from the `data` of
// `fast_action`: an `Intake` opens a session (or previews one), a `Submission` answers the
// issued test. Both are read only from values and refuse unknown keys, so a stray member
// such as an admin token inside `data` fails the read.
//
// The readers check presence and kind only; what the texts may hold is checked by the two
// check functions below, which the flow runs after a successful read. A failed read or
// check is answered with the flow's own code and the reader's description is dropped.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"
#include "diagnostic/diagnostic_enums.h"
#include "json/record.h"
#include "json/value.h"

namespace vkr::diagnostic {

struct Intake {
    std::string raw_text;
    std::optional<std::string> input_bundle_ref;  // the input bundle's SHA-256, when linked
    SourceType source_type{};
    std::string symptom;
    std::optional<std::string> model_override;
    std::optional<std::string> revision;
    bool danger = false;
    friend bool operator==(const Intake&, const Intake&) = default;
};
// The array form may end after `raw_text` as far as `input_bundle_ref` is concerned; the
// fields after it are still needed, so such an array fails on them.
constexpr auto json_record(std::type_identity<Intake>) {
    using json::field;
    using R = Intake;
    return json::record<R>("Intake", json::UnknownKeys::Refuse,
                           field("raw_text", &R::raw_text),
                           field("input_bundle_ref", &R::input_bundle_ref, json::kNoneWhenArrayEnds),
                           field("source_type", &R::source_type),
                           field("symptom", &R::symptom),
                           field("model_override", &R::model_override),
                           field("revision", &R::revision),
                           field("danger", &R::danger));
}

struct Submission {
    std::string session_id;
    std::uint64_t expected_revision = 0;
    json::Value envelope;  // the page's partial evidence object; null counts as empty
    std::string observation;
    std::string result;
    bool conditions_confirmed = false;
    std::string method;
    bool compatible = false;
    bool known_good_verified = false;
    std::string condition_ref;
    friend bool operator==(const Submission&, const Submission&) = default;
};
constexpr auto json_record(std::type_identity<Submission>) {
    using json::field;
    using R = Submission;
    return json::record<R>("Submission", json::UnknownKeys::Refuse,
                           field("session_id", &R::session_id),
                           field("expected_revision", &R::expected_revision),
                           field("envelope", &R::envelope),
                           field("observation", &R::observation),
                           field("result", &R::result),
                           field("conditions_confirmed", &R::conditions_confirmed),
                           field("method", &R::method),
                           field("compatible", &R::compatible),
                           field("known_good_verified", &R::known_good_verified),
                           field("condition_ref", &R::condition_ref));
}

Result<Intake> intake_from_json_value(const json::Value& value);
Result<Submission> submission_from_json_value(const json::Value& value);

// What the page may send, compared whole and case-sensitively.
inline constexpr std::array<std::string_view, 3> kFastSymptoms = {"NO_CHARGE", "RESTART", "UNKNOWN"};
inline constexpr std::array<std::string_view, 2> kFastMethods = {"OBSERVATION", "PRIOR_KNOWN_GOOD"};
inline constexpr std::array<std::string_view, 6> kFastResults = {"OL",     "UNKNOWN", "FAULT_PERSISTS",
                                                                 "PRESENT", "ABSENT", "CONFLICT"};

inline constexpr std::size_t kMaxFastRawTextBytes = 2'097'152;
inline constexpr std::size_t kMaxFastConfirmationBytes = 128;  // model_override, revision
inline constexpr std::size_t kMaxFastObservationBytes = 4'000;

// An intake that read, before it is analysed: "INVALID_INPUT_REFERENCE" for an
// `input_bundle_ref` that is not 64 lower-case hexadecimal characters (looked at first,
// before any length), then "INVALID_FAST_INPUT" for an over-long `raw_text`,
// `model_override` or `revision`, or a `symptom` outside its three words.
Status check_fast_intake(const Intake& intake);

// A submission that read, before any evidence is built: "INVALID_FAST_RESULT" for an
// `observation` that is blank after trimming or over 4,000 bytes, a `method` or `result`
// outside its words, or an `envelope` that is neither an object nor null (it could not
// take the members the flow sets, so it must not reach the engine).
Status check_fast_submission(const Submission& submission);

}  // namespace vkr::diagnostic
