/*
 * Times the session journal and bare SQLite on the same data and reports both times with their
 * ratio. A start request becomes a session, which is grown into a list of revisions, and that list
 * feeds both sides: the journal appends the sessions itself, while the plain side inserts rows
 * whose payloads and hashes were worked out beforehand. The load benchmarks fill one file first,
 * then read it both ways over a single connection. Setup results are dereferenced directly, so the
 * requests built here must be ones the diagnostic code accepts.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "diagnostic/journal_store.h"
#include "diagnostic/session_start.h"
#include "diagnostic/test_issue.h"
#include "json/reader.h"
#include "scratch_folder.h"
#include "store/connection.h"
#include "store/transaction.h"

// The session journal against plain SQLite on the same rows, in one run:
//   - appending a long session (50 revisions, 200 KB source text) beside inserting the same
//     payload rows into the same table, each row in its own BEGIN IMMEDIATE ... COMMIT;
//   - loading it (every revision verified) beside a plain SELECT of the same rows, and the
//     same for 20 revisions with a 2 MiB source text.
// Each benchmark reports both times, their ratio and, for the append, the database growth
// per revision. Files go to a temporary folder, removed at the end of each benchmark.

namespace {

using namespace vkr::diagnostic;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Adds whole lines only, so the text ends less than one line short of the asked size, or exactly
// on it; a size below one line gives an empty text. The quotes, tabs and line breaks need escaping
// in JSON, so a payload is longer than its text.
std::string source_text(std::size_t bytes) {
    const std::string line =
        "panic(cpu 1 caller 0xfffffff01b2c3d4e): \"userspace watchdog timeout: no successful checkins from "
        "thermalmonitord\"\n\tmissing sensor(s): TG0B, mic1\r\n";
    std::string text;
    while (text.size() + line.size() <= bytes) text += line;
    return text;
}

Start start_request(std::size_t source_bytes) {
    Start start;
    start.device = Device{"iPhone14,2", "820-02100", true, "nm-1", "review-7"};
    start.source_type = SourceType::RawDorerLog;
    start.source_text = source_text(source_bytes);
    start.knowledge_snapshot = *vkr::json::json_value_from_str(
        R"({"policy":"vkr14-fast-l1-l2-v1","pack_version":"1","manifest_sha256":"00","intake":{"symptom":"NO_BOOT"}})");
    // The id is the digest of the snapshot's own serialized text, so it must be computed after the
    // snapshot is set. An edit to the JSON above then carries through to the id.
    start.knowledge_snapshot_id = journal_sha256_hex(journal_value_to_json_text(start.knowledge_snapshot));
    start.hypotheses = {HypothesisSeed{"H1", "community"}, HypothesisSeed{"H2", "forum"}};
    for (int i = 0; i < 8; ++i) {
        start.definitions.push_back(Definition{"T" + std::to_string(i), "v1", Kind::Observation, "iPhone14,2",
                                               "820-02100", {"H1", "H2"}, Relevance::Direct,
                                               Discrimination::High, static_cast<std::uint32_t>(i), "bench notes"});
    }
    return start;
}

// The revisions a session goes through: start, then one audit entry more per revision.
std::vector<Session> revisions(std::size_t count, std::size_t source_bytes) {
    std::vector<Session> out;
    Session s = *build_session_from_start("5d0c7b8e-2f4a-4e7b-8c1d-0a1b2c3d4e5f", start_request(source_bytes));
    out.push_back(s);
    // One session is grown in place and copied out at each step, so the copy at index i has
    // revision i and i audit entries more than the first. With a count of 50 the last copy is
    // revision 49.
    for (std::size_t i = 1; i < count; ++i) {
        s.revision = i;
        push_audit(s, "BENCH_STEP", vkr::json::Value(i));
        out.push_back(s);
    }
    return out;
}

vkr::store::Connection open_journal(const std::filesystem::path& file) {
    return *open_diagnostic_journal_file(file.string());
}

// The rows the journal stores for these revisions, made by the journal itself.
struct Row {
    std::string payload, previous_sha256, sha256;
};
std::vector<Row> journal_rows(const std::vector<Session>& sessions) {
    std::vector<Row> rows;
    std::string previous;
    for (const Session& s : sessions) {
        Row row;
        write_session_json(row.payload, s);
        // Each hash takes in the one before it, so the rows must be made in revision order. The
        // first row's previous hash is empty; the second row's is the first row's own hash.
        row.previous_sha256 = previous;
        row.sha256 = journal_row_sha256(s.session_id, s.revision, previous, row.payload);
        previous = row.sha256;
        rows.push_back(std::move(row));
    }
    return rows;
}

void store_with_journal(const std::filesystem::path& file, const std::vector<Session>& sessions) {
    auto connection = open_journal(file);
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        Session s = sessions[i];
        // The append is handed the revision the session stands at before the step, not the one to
        // be stored: for i = 49 it gets 48, and load_beside_select expects to read back 49. The
        // very first append is told apart by the flag, not by its revision, since i = 1 passes 0
        // as well.
        s.revision = i == 0 ? 0 : i - 1;
        if (!append_session_revision(connection, s, i == 0)) std::abort();
    }
}

void store_plainly(const std::filesystem::path& file, const std::string& id, const std::vector<Row>& rows) {
    auto connection = open_journal(file);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto transaction = *vkr::store::Transaction::begin(connection, vkr::store::TransactionKind::Immediate);
        // Prepared anew for each row, so the preparation is part of the plain time. Being declared
        // after the transaction, the statement is also destroyed before it.
        auto insert = *connection.prepare("INSERT INTO diagnostic_journal VALUES(?,?,?,?,?)");
        if (!insert.bind_all(id, i, rows[i].payload, rows[i].previous_sha256, rows[i].sha256) || !insert.run() ||
            !transaction.commit()) {
            std::abort();
        }
    }
}

void BM_JournalAppendBesidePlainInserts(benchmark::State& state) {
    const auto sessions = revisions(50, 200 * 1024);
    const auto rows = journal_rows(sessions);
    const vkr::bench::ScratchFolder dir("vkr-journal-bench");
    double journal_ms = 0, plain_ms = 0;
    std::int64_t growth = 0, empty_size = 0;
    int round = 0;
    for (auto _ : state) {
        // Both names carry the same number, as the increment comes with the second. New files each
        // round let the same session id be inserted again and let growth be measured from an empty
        // journal.
        const auto journal_file = dir / ("j" + std::to_string(round) + ".sqlite");
        const auto plain_file = dir / ("p" + std::to_string(round++) + ".sqlite");
        open_journal(plain_file);  // the schema, outside the timing, for both
        open_journal(journal_file);
        empty_size = static_cast<std::int64_t>(std::filesystem::file_size(journal_file));
        auto start = Clock::now();
        store_with_journal(journal_file, sessions);
        journal_ms += ms_since(start);
        start = Clock::now();
        store_plainly(plain_file, sessions[0].session_id, rows);
        plain_ms += ms_since(start);
        // Overwritten each round, so the counter shows the last round's growth. The 50.0 it is
        // divided by below is the count passed to revisions() above and has to change with it.
        growth = static_cast<std::int64_t>(std::filesystem::file_size(journal_file)) - empty_size;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["journal_ms"] = journal_ms / n;
    state.counters["plain_ms"] = plain_ms / n;
    state.counters["ratio"] = journal_ms / plain_ms;
    state.counters["growth_bytes_per_revision"] = static_cast<double>(growth) / 50.0;
    state.counters["payload_bytes_last"] = static_cast<double>(rows.back().payload.size());
}
BENCHMARK(BM_JournalAppendBesidePlainInserts)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void load_beside_select(benchmark::State& state, std::size_t count, std::size_t source_bytes) {
    const auto sessions = revisions(count, source_bytes);
    const vkr::bench::ScratchFolder dir("vkr-journal-bench");
    const auto file = dir / "j.sqlite";
    store_with_journal(file, sessions);
    auto connection = open_journal(file);
    const std::string& id = sessions[0].session_id;
    double load_ms = 0, select_ms = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto loaded = load_session_journal(connection, id);
        // A count of 20 must load as revision 19. The loaded session lives until the round ends,
        // so freeing it falls in neither time.
        if (!loaded || loaded->revision != count - 1) std::abort();
        load_ms += ms_since(start);

        start = Clock::now();
        auto select = *connection.prepare(
            "SELECT revision,payload,previous_sha256,sha256 FROM diagnostic_journal WHERE session_id=? ORDER BY revision");
        if (!select.bind_text(1, id)) std::abort();
        std::size_t bytes = 0;
        while (*select.step()) {
            // Columns count from 0, while the bind position above counts from 1. The comparison
            // adds 1 for a revision of 0 or more, which makes the loop read that column too;
            // DoNotOptimize then keeps the sum, and so the reads, from being dropped.
            bytes += select.column_text_view(1)->size() + select.column_text_view(2)->size() +
                     select.column_text_view(3)->size() + static_cast<std::size_t>(*select.column_int64(0) >= 0);
        }
        benchmark::DoNotOptimize(bytes);
        select_ms += ms_since(start);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["load_ms"] = load_ms / n;
    state.counters["select_ms"] = select_ms / n;
    state.counters["ratio"] = load_ms / select_ms;
}

void BM_JournalLoad50Revisions200KB(benchmark::State& state) { load_beside_select(state, 50, 200 * 1024); }
BENCHMARK(BM_JournalLoad50Revisions200KB)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JournalLoad20Revisions2MiB(benchmark::State& state) { load_beside_select(state, 20, 2u << 20); }
BENCHMARK(BM_JournalLoad20Revisions2MiB)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
