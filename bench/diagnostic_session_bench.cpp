/*
 * Times reading, writing and digesting one large diagnostic session, all in memory. The session is
 * built field by field and serialized once, and that text, or the contents of the file named in
 * the environment, is shared by the read, write and round-trip benchmarks. The write benchmark
 * gets its session by parsing the shared text, so it depends on the reader accepting it. The
 * digest benchmark stands apart and builds its own definitions.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "diagnostic/session.h"
#include "json/reader.h"
#include "text/sha256.h"

// The journal's own work on one session revision at the size the program allows: a
// payload read back (`session_from_json_str`) and written (`write_session_json`), and the
// definitions snapshot digest of a session with the most definitions a start may carry.
// The payload holds a 2 MiB source text and 50 graded results. bench/session_compare.sh
// runs these beside `jq -c .` on the same file, named in VKR_SESSION_BENCH_FILE; when that
// file does not exist yet, the payload is written there first so that both read the same
// bytes.

namespace {

using namespace vkr::diagnostic;

// A text that does not parse becomes a default Value with no error raised, so a mistake in one of
// the literals below shows up as a smaller payload, not as a failed run.
vkr::json::Value parsed(std::string_view text) {
    auto value = vkr::json::json_value_from_str(text);
    return value ? *value : vkr::json::Value();
}

// Hypothesis ids wrap over H0 to H7, the eight that large_session creates: definition 7 permits H7
// and H0. Priority counts down from 200, so i must stay at or below 200 or the unsigned
// subtraction wraps; the largest i used here, 127, gives 73.
Definition definition(std::size_t i) {
    return Definition{.id = "T" + std::to_string(i),
                      .version = "vkr14-fast-l1-l2-v1",
                      .kind = Kind::Observation,
                      .model = "iPhone14,2",
                      .board_revision = "L1_L2_NO_BOARD_SCOPE",
                      .permitted_hypothesis_ids = {"H" + std::to_string(i % 8), "H" + std::to_string((i + 1) % 8)},
                      .relevance = Relevance::Direct,
                      .discrimination = Discrimination::Low,
                      .priority = static_cast<std::uint32_t>(200 - i),
                      .provenance = "OWNER_VKR14: record existing observations only; no disassembly or "
                                    "measurement instruction \xE2\x80\x94 \"quoted\"\t" + std::to_string(i)};
}

std::string source_text() {
    // A hex escape swallows any hex digits that follow it, so the character after one must not be
    // 0-9 or a-f unless the literal is split there. The line mixes multi-byte UTF-8 with
    // characters JSON must escape, so both paths of the reader and writer are used.
    const std::string line =
        "panic(cpu 1 caller 0xfffffff01b2c3d4e): \"userspace watchdog timeout: no successful checkins from "
        "thermalmonitord\"\n\tmissing sensor(s): TG0B, mic1 \xE2\x80\x94 Thi\xE1\xBA\xBFt b\xE1\xBB\x8B\r\n";
    std::string text;
    while (text.size() + line.size() <= (2u << 20)) text += line;
    return text;
}

Session large_session() {
    Session s;
    s.session_id = "5d0c7b8e-2f4a-4e7b-9c1d-0a1b2c3d4e5f";
    s.revision = 120;
    s.engine_version = "diagnostic-prototype-0.1.0";
    s.rule_set_version = "phase5e-vkr13-corrections-0.1";
    s.state_machine = "phase5e-v5-prototype-0.1";
    // The weights cover different number forms: a fraction, a small and a large exponent, negative
    // zero, and a whole value written with a decimal point.
    s.knowledge_snapshot = parsed(
        R"({"policy":"vkr14-fast-l1-l2-v1","manifest_sha256":"0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0",)"
        R"("intake":{"raw_text":"","symptom":"RESTART","danger":false},"weights":[0.25,1e-6,1e16,-0.0,100.0]})");
    s.knowledge_snapshot_id = std::string(64, 'a');
    s.definition_snapshot_sha256 = std::string(64, 'b');
    s.created_at = 1'700'000'000;
    s.updated_at = 1'700'009'000;
    s.device = Device{"iPhone14,2", "L1_L2_NO_BOARD_SCOPE", false, std::nullopt, std::nullopt};
    s.source_type = SourceType::RawDorerLog;
    s.source_text = source_text();
    s.raw_eligible = true;
    for (std::size_t i = 0; i < 8; ++i) {
        s.hypotheses.push_back(Hypothesis{"H" + std::to_string(i), "SOURCE_CLAIM: forum thread " + std::to_string(i),
                                          HypothesisStatus::Weakened, {}, {}});
    }
    for (std::size_t i = 0; i < 12; ++i) s.definitions.push_back(definition(i));
    // Results go round the 12 definitions, so i = 13 refers to T1. Audit numbers run on without a
    // gap: i = 0 gives 1 and 2, i = 49 gives 99 and 100. The hypotheses must already be filled in,
    // because the loop writes to index 1.
    for (std::size_t i = 0; i < 50; ++i) {
        // Adding i to a twelve-digit number keeps the last group at twelve digits, so every id has
        // the shape of a UUID and differs from the others.
        const std::string execution = "0b6f1c1e-9a3d-4c1f-8a55-" + std::to_string(100000000000 + i);
        Evidence evidence{.session_id = s.session_id,
                          .test_execution_id = execution,
                          .test_definition_id = "T" + std::to_string(i % 12),
                          .test_definition_version = "vkr14-fast-l1-l2-v1",
                          .permitted_hypothesis_ids = {"H1", "H2"},
                          .reported_hypothesis_ids = {"H1", "H2"},
                          .raw = parsed(R"({"observation":"no current draw on the bench supply, \u00e9cran noir",)"
                                        R"("result":"ABSENT","method":"PRIOR_KNOWN_GOOD","compatible":true,)"
                                        R"("known_good_verified":true,"condition_ref":"bench-42",)"
                                        R"("evidence_level":"SOURCE_CLAIM","prior_to_tool_supported":true})"),
                          .outcome = Outcome::Negative,
                          .direction = Direction::Negative,
                          .metadata_complete = true,
                          .polarity_correct = true,
                          .contact_valid = true,
                          .powered_off = true,
                          .independent_control_ref = std::nullopt};
        // The evidence is moved away here. The log, the change and the audit entry below use the
        // separate execution string, which ties them to this record.
        s.test_history.push_back(Record{std::move(evidence), Tev::Valid, Dcv::Partial, false, std::nullopt,
                                        static_cast<std::int64_t>(1'700'000'100 + i)});
        s.hypotheses[1].evidence_log.push_back(execution);
        s.hypotheses[1].change_history.push_back(
            Change{execution, HypothesisStatus::Active, HypothesisStatus::Weakened});
        s.audit.push_back(Audit{2 * i + 1, 1'700'000'100, "TEST_ISSUED",
                                parsed(R"({"id":")" + execution + R"(","definition_id":"T1","expires_at":1700001900})")});
        s.audit.push_back(Audit{2 * i + 2, 1'700'000'200, "EVIDENCE_ACCEPTED", parsed(R"({"tev":"VALID"})")});
    }
    s.declined_tests = {"T3", "T10"};
    s.blocked_tests = {"T11"};
    // T11, blocked above, stands at 3 retries, equal to max_retries; T1 with 2 is still under it.
    s.retry_counters = {{"T1", 2}, {"T11", 3}};
    s.issue_counters = {{"T1", 3}, {"T2", 1}, {"T11", 3}};
    s.max_retries = 3;
    s.state = State::InsufficientEvidence;
    return s;
}

const std::string& payload() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and the benchmarks do not time the building.
    static const std::string text = [] {
        std::string written;
        write_session_json(written, large_session());
        const char* path = std::getenv("VKR_SESSION_BENCH_FILE");
        if (!path || !*path) return written;
        // The temporary stream is closed at the end of this statement, so its bytes are flushed
        // before the file is opened for reading. An existing file is left alone and its contents
        // win: after a change to large_session, remove the file to measure the new payload.
        if (!std::filesystem::exists(path)) std::ofstream(path, std::ios::binary) << written;
        std::ifstream file(path, std::ios::binary);
        std::ostringstream content;
        content << file.rdbuf();
        return content.str();
    }();
    return text;
}

void BM_SessionFromJsonStr(benchmark::State& state) {
    const std::string& text = payload();
    for (auto _ : state) {
        auto session = session_from_json_str(text);
        if (!session) state.SkipWithError(session.error().code.c_str());
        benchmark::DoNotOptimize(session);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SessionFromJsonStr)->Unit(benchmark::kMillisecond);

void BM_WriteSessionJson(benchmark::State& state) {
    const auto session = session_from_json_str(payload());
    if (!session) {
        state.SkipWithError(session.error().code.c_str());
        return;
    }
    std::string out;
    for (auto _ : state) {
        // Clearing keeps the string's storage in practice, so later rounds write with little
        // allocation. BM_SessionReadAndWrite starts from a new string each round and therefore
        // also pays for its growth.
        out.clear();
        write_session_json(out, *session);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_WriteSessionJson)->Unit(benchmark::kMillisecond);

// The figure set beside `jq -c .`: read the payload, then write it again.
void BM_SessionReadAndWrite(benchmark::State& state) {
    const std::string& text = payload();
    for (auto _ : state) {
        auto session = session_from_json_str(text);
        // Leave the loop before the session is dereferenced, since a failed result holds none.
        if (!session) {
            state.SkipWithError(session.error().code.c_str());
            break;
        }
        std::string out;
        write_session_json(out, *session);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SessionReadAndWrite)->Unit(benchmark::kMillisecond);

// What every session start and every journal load computes: the digest of 128 definitions.
void BM_DefinitionsSnapshotDigest128(benchmark::State& state) {
    std::vector<Definition> definitions;
    for (std::size_t i = 0; i < 128; ++i) definitions.push_back(definition(i));
    for (auto _ : state) {
        // Both steps are timed: turning the definitions into their snapshot text and hashing that
        // text.
        std::string digest = vkr::text::sha256_hex(definitions_snapshot_text(definitions));
        benchmark::DoNotOptimize(digest.data());
    }
}
BENCHMARK(BM_DefinitionsSnapshotDigest128)->Unit(benchmark::kMicrosecond);

}  // namespace
