/*
 * Supplies the inputs of the fast flow's tests, each layer built on the one before: a report text
 * goes into an intake, a small pack goes into a context, and started_session runs the real intake
 * code on both to get a session. Defaults give a usable case, so a test passes only the values it
 * is about. The helpers keep no shared state, and each call returns a new object.
 */
#pragma once
// Reports, intakes and a small hand-built research pack for the fast flow's tests.
#include <filesystem>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostic/fast_requests.h"
#include "diagnostic/session.h"
#include "fast_diagnosis/fast_context.h"
#include "fast_diagnosis/fast_intake.h"
#include "fast_diagnosis/fast_knowledge.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace vkr::json {
// Failures show values as their compact text.
inline void PrintTo(const Value& value, std::ostream* out) { *out << compact_json_text(value); }
}  // namespace vkr::json

namespace vkr::fast::test_fixtures {

// A two-object report of `model` whose panic text is `panic` (the header's wording is the
// real reports' "panicString").
inline std::string ips_report(std::string_view model = "iPhone14,2",
                              std::string_view panic = "panic(cpu 3 caller 0xfffffff02a1c3f58): userspace watchdog "
                                                       "timeout: no successful checkins from thermalmonitord") {
    // The header object stands on a line of its own, and the newline after it separates it from
    // the body object. The raw strings need the "j" delimiter because the build text holds a
    // closing parenthesis followed by a quote, which would end a plain raw string.
    std::string text =
        R"j({"bug_type":"210","timestamp":"2024-03-11 09:14:52.00 +0700","os_version":"iPhone OS 16.1.1 (20B101)",)j"
        R"j("incident_id":"5E0A6B8C-3F2D-4D1E-9A7B-2C4E6F8A0B1D"})j"
        "\n";
    text += R"j({"build":"iPhone OS 16.1.1 (20B101)","product":")j";
    // The model and the panic text are put between JSON quotes as they are. A caller whose text
    // holds a quote, a backslash or a line break must pass it already escaped, or the body is no
    // longer valid JSON.
    text += model;
    text += R"j(","incident":"5E0A6B8C-3F2D-4D1E-9A7B-2C4E6F8A0B1D","panicString":")j";
    text += panic;
    text += R"j("})j";
    return text;
}

// Without an override, with danger false and with a raw source type, the checks for a model
// mismatch, a safety stop and a source that is not raw do not apply. Blocking codes can then come
// only from the report text.
inline diagnostic::Intake intake(std::string raw_text = ips_report(), std::string symptom = "RESTART") {
    return diagnostic::Intake{.raw_text = std::move(raw_text),
                              .input_bundle_ref = std::nullopt,
                              .source_type = diagnostic::SourceType::RawDorerLog,
                              .symptom = std::move(symptom),
                              .model_override = std::nullopt,
                              .revision = std::nullopt,
                              .danger = false};
}

// The text must be valid JSON, as the result is dereferenced without asking whether reading
// succeeded.
inline json::Value parse(std::string_view text) { return *json::json_value_from_str(text); }

// A community case of the "iPhone 13 Pro" with a thermal-monitor signature.
inline ResearchRecord community_case(std::string id, std::string source_id = "S1",
                                     std::string_view original = R"({"record_kind":"CASE",
        "model_reported":"iPhone 13 Pro","dorer_signature":"thermalmonitord","reported_outcome":"battery swapped"})") {
    // The record's own model is the identifier "iPhone14,2", which the research lookup compares
    // with the report's identifier; the marketing name appears only in the original record.
    return ResearchRecord{.id = std::move(id),
                          .kind = knowledge_loader::ResearchRecordKind::CommunityRepairClaim,
                          .source_id = std::move(source_id),
                          .evidence_level = "SOURCE_CLAIM",
                          .model = "iPhone14,2",
                          .original_record = parse(original)};
}

// The three records differ in what the reference lookup does with them. For a report read as
// "iPhone14,2" it lists R1, passes over R2 because of its kind, and passes over R3 because it
// names no model. No raw facts are set, so that part of a preview stays empty.
inline FastKnowledge small_pack() {
    FastKnowledge pack;
    pack.pack_version = "1.0.0";
    pack.manifest_sha256 = std::string(64, 'a');
    pack.summary = parse(R"({"pack_version":"1.0.0","input_records":3})");
    pack.sources = {{.id = "S1", .url = "https://source-unavailable.invalid/", .availability = "METADATA_ONLY"}};
    pack.records = {
        community_case("R1"),
        ResearchRecord{.id = "R2",
                       .kind = knowledge_loader::ResearchRecordKind::DorerSignatureExtraction,
                       .source_id = "S1",
                       .evidence_level = "RAW_FACT",
                       .model = "iPhone14,2",
                       .original_record = json::Value()},
        ResearchRecord{.id = "R3",
                       .kind = knowledge_loader::ResearchRecordKind::ResearchHypothesis,
                       .source_id = "S1",
                       .evidence_level = "AI_INFERENCE",
                       .model = std::nullopt,
                       .original_record = json::Value()},
    };
    return pack;
}


// The pack is held as shared and const, so copies of the context read the same pack and none can
// change it through this pointer.
inline FastContext context(std::filesystem::path database_path, FastKnowledge pack = small_pack()) {
    return FastContext{.database_path = std::move(database_path),
                       .knowledge = std::make_shared<const FastKnowledge>(std::move(pack)),
                       .recognition = recognition_db::PackSource::compiled_in_only()};
}

// A session as a fresh fast start leaves it: built from the start request the way the
// engine builds one, with every hypothesis active and nothing issued.
inline diagnostic::Session started_session(const diagnostic::Intake& in, const FastContext& ctx) {
    // The intake must succeed, since its result is dereferenced unchecked. Blocking codes in the
    // preview are not looked at, so a session is built even when the state is
    // INSUFFICIENT_EVIDENCE.
    const json::Value preview = *fast_intake(*ctx.knowledge, in, ctx.recognition);
    diagnostic::Start start = build_fast_start_request(preview, in);
    diagnostic::Session session;
    session.session_id = "5d0c7b8e-2f4a-4e7b-8c1d-0a1b2c3d4e5f";
    session.revision = 1;
    session.engine_version = "diagnostic-prototype-0.1.0";
    session.rule_set_version = "phase5e-vkr13-corrections-0.1";
    session.state_machine = "phase5e-v5-prototype-0.1";
    session.knowledge_snapshot_id = start.knowledge_snapshot_id;
    session.knowledge_snapshot = start.knowledge_snapshot;
    // Equal times mark a session that has not been updated since it was created.
    session.created_at = session.updated_at = 1'700'000'000;
    session.device = start.device;
    session.source_type = start.source_type;
    session.source_text = start.source_text;
    session.raw_eligible = true;
    // Only the id and the provenance are carried over. The evidence log stays empty, so these
    // hypotheses are displayed as NOT_TESTED until a test adds an entry.
    for (const diagnostic::HypothesisSeed& seed : start.hypotheses) {
        session.hypotheses.push_back({.id = seed.id, .provenance = seed.provenance});
    }
    session.definitions = start.definitions;
    session.state = diagnostic::State::HypothesisSetActive;
    session.max_retries = 3;
    return session;
}

}  // namespace vkr::fast::test_fixtures
