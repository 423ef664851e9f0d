/*
 * Builds JSON records for signature matches, AOP items and a watchdog, keeping their byte offsets,
 * statuses and warnings consistent with one another. Matches and spans nest into a recognition
 * result, which the AOP builder extends with an observation. The watchdog builder is separate and
 * derives its statuses and warnings from the source name it receives. The functions are inline and
 * share no state, so a test may freely alter what it gets back.
 */
#pragma once
// Small records in the shapes that recognition and the watchdog fields produce, for the
// triage tests. Each builds the passing form; a test then breaks the one member it is about.
#include <string>
#include <string_view>

#include "json/value.h"

namespace vkr::repair_triage::test_support {

// The end is exclusive and counted in bytes, so it follows from the text: "SMC PANIC" at 100 has 9
// bytes and ends at 109. Deriving it keeps the span valid for whatever text a test passes.
inline json::Value evidence_span(std::string_view text, std::uint64_t start) {
    return json::Object{{"end_byte", start + text.size()},
                        {"relative_to", "PARSED_DORER_STRING"},
                        {"start_byte", start},
                        {"text", std::string(text)}};
}

// The start defaults to 100 because many tests care only about the text. Both the reviewed status
// and the explicit false for a hardware cause belong to the passing form; tests overwrite the
// status to make a match that does not qualify.
inline json::Value reviewed_match(std::string_view signature_id, std::string_view family, std::string_view text,
                                  std::uint64_t start = 100) {
    return json::Object{{"context", "DORER_PREAMBLE"},
                        {"evidence", evidence_span(text, start)},
                        {"family", std::string(family)},
                        {"hardware_cause_confirmed", false},
                        {"signature_id", std::string(signature_id)},
                        {"verification_status", "RECOGNITION_ONLY_REVIEWED"}};
}

// Carries its offsets directly in the item instead of in a nested evidence object.
// "[Eiger.cpp:812] assert" is 22 bytes long, so placed at 40 it ends at 62.
inline json::Value aop_item(std::string_view kind, std::string_view text, std::uint64_t start) {
    return json::Object{{"end_byte", start + text.size()},
                        {"hardware_cause_confirmed", false},
                        {"kind", std::string(kind)},
                        {"relative_to", "PARSED_DORER_STRING"},
                        {"start_byte", start},
                        {"status", "RAW_LITERAL_ONLY"},
                        {"text", std::string(text)}};
}

// The cause flag is written out as false because a rule may treat a missing flag differently from
// a denied one. An empty match list is allowed and gives a family without evidence.
inline json::Value recognition(std::string_view primary_family, json::Array matches) {
    return json::Object{{"matches", json::Value(std::move(matches))},
                        {"physical_cause_confirmed", false},
                        {"primary_family", std::string(primary_family)}};
}

inline json::Value aop_recognition(json::Array items, std::string_view match_text = "AOP PANIC") {
    json::Value result = recognition("AOP", json::Array{reviewed_match("SIG-AOP", "AOP", match_text)});
    // The observation states its own cause flag, separate from the one on the result and on the
    // match, so a test can turn one of them without the others. The items may be empty.
    result.as_object().insert("aop_observation",
                              json::Object{{"hardware_cause_confirmed", false},
                                           {"items", json::Value(std::move(items))},
                                           {"status", "AOP_LITERAL_OBSERVATIONS_ONLY"}});
    return result;
}

// A thermalmonitord watchdog record naming Prs0 alone, with the family, service and sensor
// literals at 0..26, 26..41 and 41..45 of the panic string.
inline json::Value prs0_watchdog(std::string_view source) {
    // An exact comparison: "ocr" or any other name yields a derived record without warnings.
    const bool ocr = source == "OCR";
    const std::string status = ocr ? "UNCERTAIN" : "DERIVED";
    // The record and its fields use one warning code, while single pieces of evidence use another.
    // They must not be swapped, since each level has its own list.
    const json::Value record_warnings =
        ocr ? json::Array{json::Value("OCR_VALUES_UNREVIEWED_NO_CHARACTER_CORRECTION")} : json::Array{};
    const json::Value evidence_warnings =
        ocr ? json::Array{json::Value("OCR_LITERAL_REQUIRES_REVIEW_NO_CHARACTER_CORRECTION")} : json::Array{};
    // Keeps the literal text apart from its normalized form: the family is read as "userspace
    // watchdog timeout" but normalized to USERSPACE_WATCHDOG. The end offset comes from the
    // literal, so that 26-byte text starting at 0 ends at 26, where the service begins.
    auto evidence = [&](std::string_view raw, std::uint64_t start, json::Value normalized) {
        return json::Value(json::Object{{"end_byte", start + raw.size()},
                                        {"normalized_value", std::move(normalized)},
                                        {"raw_value", std::string(raw)},
                                        {"relative_to", "PARSED_DORER_STRING"},
                                        {"source", std::string(source)},
                                        {"start_byte", start},
                                        {"status", status},
                                        {"warnings", evidence_warnings}});
    };
    // Wraps one piece of evidence in a list and repeats the source and status next to it, so the
    // field and its evidence agree by construction.
    auto field = [&](json::Value normalized, json::Value single_evidence) {
        return json::Value(json::Object{{"evidence", json::Array{std::move(single_evidence)}},
                                        {"normalized_value", std::move(normalized)},
                                        {"source", std::string(source)},
                                        {"status", status},
                                        {"warnings", record_warnings}});
    };
    // Shared by the top-level member and the field of the same name, so the two cannot drift
    // apart.
    const json::Value sensors = json::Array{json::Value("Prs0")};
    // The same object is placed in the top-level evidence list and in the service field. A test
    // that edits only one of them creates a record that disagrees with itself.
    const json::Value service_evidence = evidence("thermalmonitord", 26, "thermalmonitord");
    return json::Object{
        {"dorer_family", "USERSPACE_WATCHDOG"},
        {"evidence", json::Array{json::Object{{"watchdog_service", service_evidence}}}},
        {"fields", json::Object{{"dorer_family", field("USERSPACE_WATCHDOG",
                                                       evidence("userspace watchdog timeout", 0, "USERSPACE_WATCHDOG"))},
                                {"missing_sensors", field(sensors, evidence("Prs0", 41, "Prs0"))},
                                {"watchdog_service", field("thermalmonitord", service_evidence)}}},
        {"missing_sensors", sensors},
        {"source", std::string(source)},
        {"warnings", record_warnings},
        {"watchdog_service", "thermalmonitord"},
    };
}

}  // namespace vkr::repair_triage::test_support
