#pragma once
// What the engine's tests share: a clock they set, a real journal file per test, start
// requests whose snapshot digest is right, a report shaped like the ones devices write,
// and plain-SQL access to the journal rows for tampering.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/scratch_dir_for_tests.h"
#include "base/stop_test_for_tests.h"
#include "diagnostic/journal_store.h"
#include "diagnostic/session.h"
#include "diagnostic/session_start.h"
#include "diagnostic/start_request.h"
#include "json/reader.h"
#include "store/connection.h"

namespace vkr::diagnostic::engine_fixtures {

inline constexpr std::int64_t kT0 = 1'700'000'000;

// The engine's clock, set by the test; back to the system clock when it goes.
class ScopedClock {
public:
    explicit ScopedClock(std::int64_t now = kT0) {
        now_ = now;
        set_engine_clock_for_tests(&read);
    }
    ~ScopedClock() { set_engine_clock_for_tests(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
    void set(std::int64_t now) { now_ = now; }
    void advance(std::int64_t seconds) { now_ += seconds; }

private:
    static std::int64_t read() { return now_; }
    static inline std::int64_t now_ = kT0;
};

inline constexpr std::string_view kModel = "iPhone14,2";
inline constexpr std::string_view kBoard = "820-02100";

// A two-object report as a device writes it, in the wording the device uses ("panic") or
// the one the rules are written in ("dorer").
inline std::string device_report(std::string_view model = kModel, std::string_view word = "panic") {
    const std::string w(word);
    return R"j({"bug_type":"210","timestamp":"2024-03-11 09:14:52.00 +0700","os_version":"iPhone OS 16.1.1 (20B101)",)j"
           R"("incident_id":"5E0A6B8C"})"
           "\n"
           R"j({"build":"iPhone OS 16.1.1 (20B101)","product":")j" +
           std::string(model) + R"(","incident":"5E0A6B8C","crashReporterKey":"3f1c9e0a",")" + w +
           R"(String":")" + w + R"((cpu 3 caller 0xfffffff02a1c3f58): SEP Panic: :sks /sks\n"})";
}

inline Definition definition(std::string id, Kind kind = Kind::Observation, std::uint32_t priority = 10,
                             std::vector<std::string> permitted = {"H1", "H2"}) {
    return Definition{.id = std::move(id),
                      .version = "v1",
                      .kind = kind,
                      .model = std::string(kModel),
                      .board_revision = std::string(kBoard),
                      .permitted_hypothesis_ids = std::move(permitted),
                      .relevance = Relevance::Direct,
                      .discrimination = Discrimination::High,
                      .priority = priority,
                      .provenance = "bench notes"};
}

inline json::Value snapshot() {
    return *json::json_value_from_str(
        R"({"policy":"vkr14-fast-l1-l2-v1","pack_version":"1","manifest_sha256":"00","intake":{"symptom":"NO_BOOT"}})");
}

// A start request for a raw-eligible session with two hypotheses and the given tests.
inline Start start_request(std::vector<Definition> definitions = {definition("T1")}) {
    Start start;
    start.device = Device{std::string(kModel), std::string(kBoard), true, "nm-1", "review-7"};
    start.source_type = SourceType::RawDorerLog;
    start.source_text = device_report();
    start.knowledge_snapshot = snapshot();
    start.knowledge_snapshot_id = journal_sha256_hex(journal_value_to_json_text(start.knowledge_snapshot));
    start.hypotheses = {HypothesisSeed{"H1", "community"}, HypothesisSeed{"H2", "forum"}};
    start.definitions = std::move(definitions);
    return start;
}

inline Session new_session(std::vector<Definition> definitions = {definition("T1")}) {
    return ::vkr::test_support::value_or_stop(
        build_session_from_start("5d0c7b8e-2f4a-4e7b-8c1d-0a1b2c3d4e5f", start_request(std::move(definitions))),
        "build the session");
}

inline std::vector<std::string> audit_events(const Session& session, std::size_t from = 0) {
    std::vector<std::string> events;
    for (std::size_t i = from; i < session.audit.size(); ++i) events.push_back(session.audit[i].event);
    return events;
}

// A journal file of its own per test.
class JournalFile {
public:
    JournalFile() : path_(dir_.file("fast-diagnosis-vkr14.sqlite")) {}
    // A copy of another journal's file (closed, no hot journal beside it): cheaper than
    // building the same history again for every case of a table.
    explicit JournalFile(const JournalFile& original) : JournalFile() {
        std::filesystem::copy_file(original.path(), path_);
    }
    const std::string& path() const { return path_; }
    // Without waiting for the disk unless `durable`: most tests check what is written, not
    // whether it survives a power cut, and a loaded machine makes every sync slow.
    store::Connection open(bool durable = false) const {
        store::Connection connection = ::vkr::test_support::value_or_stop(open_diagnostic_journal_file(path_), "open the journal");
        if (!durable) ::vkr::test_support::ok_or_stop(connection.exec("PRAGMA synchronous=OFF"), "synchronous off");
        return connection;
    }
    // A plain connection, for SQL that the store itself would never run.
    store::Connection raw() const {
        auto connection = *store::Connection::open(path_);
        EXPECT_TRUE(connection.exec("PRAGMA synchronous=OFF"));
        return connection;
    }
    std::int64_t rows() const { return *raw().query_int64("SELECT count(*) FROM diagnostic_journal"); }
    void exec(std::string_view sql) const {
        auto connection = raw();
        const Status done = connection.exec(sql);
        EXPECT_TRUE(done) << sql << ": " << (done ? "" : done.error().detail);
    }

private:
    test_support::ScratchDir dir_;
    std::string path_;
};

struct StoredRow {
    std::int64_t revision;
    std::string payload;
    std::string previous_sha256;
    std::string sha256;
};

inline std::vector<StoredRow> stored_rows(const JournalFile& file, std::string_view session_id) {
    auto connection = file.raw();
    auto statement = *connection.prepare(
        "SELECT revision,payload,previous_sha256,sha256 FROM diagnostic_journal WHERE session_id=? ORDER BY revision");
    EXPECT_TRUE(statement.bind_text(1, session_id));
    std::vector<StoredRow> rows;
    while (*statement.step()) {
        rows.push_back(StoredRow{*statement.column_int64(0), *statement.column_text(1), *statement.column_text(2),
                                 *statement.column_text(3)});
    }
    return rows;
}

// Writes the rows back with every digest recomputed from `from` on: a consistent rewrite,
// which the chain cannot tell from the real history.
inline void rewrite_consistently(const JournalFile& file, std::string_view session_id,
                                 std::vector<StoredRow> rows) {
    auto connection = file.raw();
    std::string previous;
    for (StoredRow& row : rows) {
        row.previous_sha256 = previous;
        row.sha256 = journal_row_sha256(session_id, static_cast<std::uint64_t>(row.revision), previous, row.payload);
        auto update = *connection.prepare(
            "UPDATE diagnostic_journal SET payload=?1,previous_sha256=?2,sha256=?3 WHERE session_id=?4 AND revision=?5");
        EXPECT_TRUE(update.bind_all(row.payload, row.previous_sha256, row.sha256, session_id, row.revision));
        EXPECT_TRUE(update.run());
        previous = row.sha256;
    }
}

}  // namespace vkr::diagnostic::engine_fixtures
