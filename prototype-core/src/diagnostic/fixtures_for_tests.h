#pragma once
// Records shaped like what the engine stores, for the tests of this module.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "diagnostic/session.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/writer.h"

namespace vkr::diagnostic::test_fixtures {

inline Definition definition(std::string id, std::uint32_t priority = 10) {
    return Definition{.id = std::move(id),
                      .version = "1",
                      .kind = Kind::Observation,
                      .model = "iPhone12,1",
                      .board_revision = "820-01509",
                      .permitted_hypothesis_ids = {"H1", "H2"},
                      .relevance = Relevance::Direct,
                      .discrimination = Discrimination::High,
                      .priority = priority,
                      .provenance = "bench notes"};
}

inline Execution execution() {
    return Execution{.id = "0b6f1c1e-9a3d-4c1f-8a55-2d4e6f708192",
                     .definition_id = "T1",
                     .definition_version = "1",
                     .permitted_hypothesis_ids = {"H1", "H2"},
                     .issued_at = 1'700'000'000,
                     .expires_at = 1'700'001'800};
}

inline Evidence evidence() {
    return Evidence{.session_id = "5d0c7b8e-2f4a-4e7b-9c1d-0a1b2c3d4e5f",
                    .test_execution_id = "0b6f1c1e-9a3d-4c1f-8a55-2d4e6f708192",
                    .test_definition_id = "T1",
                    .test_definition_version = "1",
                    .permitted_hypothesis_ids = {"H1", "H2"},
                    .reported_hypothesis_ids = {"H1"},
                    .raw = *json::json_value_from_str(R"({"observation":"no charge","method":"OBSERVATION"})"),
                    .outcome = Outcome::Positive,
                    .direction = Direction::Positive,
                    .metadata_complete = true,
                    .polarity_correct = true,
                    .contact_valid = true,
                    .powered_off = false,
                    .independent_control_ref = std::nullopt};
}

inline Migration migration() {
    return Migration{.old_engine = "diagnostic-prototype-0.0.9",
                     .old_rules = "phase5e-vkr12",
                     .old_state_machine = "phase5e-v4",
                     .requested_engine = "diagnostic-prototype-0.1.0",
                     .requested_rules = "phase5e-vkr13-corrections-0.1",
                     .requested_state_machine = "phase5e-v5-prototype-0.1",
                     .reason = "Explicit reviewed migration required; old evidence not reinterpreted"};
}

// A session with every kind of member filled: a pending test, a migration, history with
// evidence, audit entries with nested details, a snapshot holding the awkward numbers,
// escapes and non-ASCII text, and sets and counters given out of byte order.
inline Session full_session() {
    Session s;
    s.session_id = "5d0c7b8e-2f4a-4e7b-9c1d-0a1b2c3d4e5f";
    s.revision = 7;
    s.engine_version = "diagnostic-prototype-0.1.0";
    s.rule_set_version = "phase5e-vkr13-corrections-0.1";
    s.state_machine = "phase5e-v5-prototype-0.1";
    s.knowledge_snapshot = *json::json_value_from_str(
        R"({"policy":"vkr14-fast-l1-l2-v1","numbers":[1e16,1e-6,-0.0,100.0,1,-5,18446744073709551615],)"
        R"("intake":{"raw_text":"","symptom":"NO_CHARGE","note":"c\u00e2y \"s\u1ea1c\"\t/\u0001"},"z":null,"a":[{}]})");
    s.knowledge_snapshot_id = std::string(64, 'a');
    s.definition_snapshot_sha256 = std::string(64, 'b');
    s.created_at = -5;
    s.updated_at = 1'700'000'123;
    s.device = Device{"iPhone12,1", "820-01509", false, std::nullopt, std::nullopt};
    s.source_type = SourceType::RawDorerLog;
    s.source_text = "panic(cpu 0 caller 0xfffffff0): \"SMC PANIC\"\r\n\tThi\xE1\xBA\xBFt b\xE1\xBB\x8B\x1F";
    s.raw_eligible = true;
    s.hypotheses = {
        Hypothesis{"H1", "SOURCE_CLAIM: community", HypothesisStatus::Supported, {"x1"},
                   {Change{"x1", HypothesisStatus::Active, HypothesisStatus::Supported}}},
        Hypothesis{"H2", "SOURCE_CLAIM: forum", HypothesisStatus::Active, {}, {}},
    };
    s.definitions = {definition("T2", 9), definition("T1", 10)};
    s.state = State::AwaitingUserResult;
    s.pending = execution();
    Record graded{evidence(), Tev::Valid, Dcv::Partial, false, std::nullopt, 1'700'000'100};
    Record quarantined{evidence(), Tev::Invalid, Dcv::Insufficient, true, "test_execution_id", 1'700'000'110};
    quarantined.evidence.independent_control_ref = "x0";
    quarantined.evidence.raw = json::Value();
    s.test_history = {graded, quarantined};
    s.declined_tests = {"T9", "T10", "T2"};
    s.blocked_tests = {"b", "a"};
    s.retry_counters = {{"T2", 1}, {"T10", 4294967295u}};
    s.issue_counters = {{"T1", 2}};
    s.max_retries = 3;
    s.stop_requested = false;
    s.audit = {
        Audit{1, 1'700'000'000, "SESSION_CREATED", *json::json_value_from_str(R"({"b":{"y":[1.5,true]},"a":"\u00e9"})")},
        Audit{2, -5, "RECURRENCE_REPORTED", json::Value()},
        Audit{3, 1'700'000'120, "RULE_VERSION_MIGRATION_REQUIRED", migration_to_json_value(migration())},
    };
    s.migration_record = migration();
    return s;
}

// Reads T from the text, and from the same text parsed into a value first. Each side is
// "ok" for a read that succeeded, else the failure's text ("no value: ..." when the text
// is not one JSON value at all).
template <class T>
std::pair<std::string, std::string> read_both(std::string_view text) {
    const Result<T> from_text = json::from_json_text<T>(text);
    const Result<json::Value> value = json::json_value_from_str(text);
    std::string from_value = value ? std::string() : "no value: " + value.error().code;
    if (value) {
        const Result<T> read = json::from_json_value<T>(*value);
        from_value = read ? "ok" : read.error().code;
    }
    return {from_text ? "ok" : from_text.error().code, from_value};
}

// The failure text without its " at line L column C" suffix.
inline std::string without_position(std::string text) {
    const std::size_t at = text.find(" at line ");
    return at == std::string::npos ? text : text.substr(0, at);
}

// The value form of `record` as text, with the member `key` taken out and, when `raw` is
// given, written back first as `"key":raw` (twice when `twice`): a way to give one member
// a value no record could hold.
template <class T>
std::string text_with_member(const T& record, std::string_view key, std::optional<std::string_view> raw,
                             bool twice = false) {
    json::Value value = json::to_json_value(record);
    value.as_object().erase(key);
    std::string text = json::compact_json_text(value);
    if (!raw) return text;
    std::string member = "\"" + std::string(key) + "\":" + std::string(*raw);
    if (twice) member += "," + member;
    const bool empty = text == "{}";
    text.insert(1, empty ? member : member + ",");
    return text;
}

// One member of a record given a value of the case, or left out: what the text reader
// and the value reader make of it.
struct MemberCase {
    std::string_view key;
    std::optional<std::string_view> raw;  // none: the key left out
    std::string_view failure;             // empty: reads from text and from the value
};

template <class T>
void expect_member_cases(const T& record, std::span<const MemberCase> cases) {
    for (const MemberCase& c : cases) {
        const std::string text = text_with_member(record, c.key, c.raw);
        const auto [from_text, from_value] = read_both<T>(text);
        if (c.failure.empty()) {
            EXPECT_EQ(from_text, "ok") << text;
            EXPECT_EQ(from_value, "ok") << text;
        } else {
            EXPECT_EQ(without_position(from_text), c.failure) << text;
            EXPECT_EQ(from_value, c.failure) << text;
        }
    }
}

// A text at the start of which an optional record reader runs, and what it gives:
// "none", "some", or the failure.
struct OptionalCase {
    std::string_view text;
    std::string_view outcome;
};

template <class T>
void expect_optional_cases(std::span<const OptionalCase> cases,
                           Result<std::optional<T>> (*read)(json::TextReader&)) {
    for (const OptionalCase& c : cases) {
        json::TextReader reader(c.text);
        const Result<std::optional<T>> got = read(reader);
        EXPECT_EQ(!got ? got.error().code : *got ? "some" : "none", c.outcome) << c.text;
    }
}

}  // namespace vkr::diagnostic::test_fixtures
