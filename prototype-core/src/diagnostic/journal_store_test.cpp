/*
 * Runs the journal against real SQLite files, checking that what the store writes can be read back
 * and that damaged rows are refused. Sessions go in through the append call; rows are then read or
 * altered with plain SQL behind the store's back, and a load through the store has to give the
 * expected text. Appends build on each other, since a successful one moves the session object to
 * the revision just stored, which the next one must name. Tests that store sessions first put the
 * engine's clock under a ScopedClock and work on a journal file of their own.
 */
#include "diagnostic/journal_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "diagnostic/engine_fixtures_for_tests.h"
#include "text/sha256.h"

namespace vkr::diagnostic {
namespace {

using namespace engine_fixtures;

// Folds a load into one text, so a table can hold "ok", a journal code or SQLite's own message in
// the same column and compare them alike.
std::string outcome_of(const Result<Session>& loaded) { return loaded ? "ok" : loaded.error().code; }

// A session stored with revisions 0 to `last`.
Session stored_session(const JournalFile& file, std::uint64_t last) {
    // EXPECT rather than ASSERT, because gtest's fatal checks need a function returning void and
    // this one returns the session.
    auto connection = file.open();
    Session session = new_session();
    EXPECT_TRUE(append_session_revision(connection, session, true));
    // The same object is appended again and again: each success leaves its revision at the one
    // stored, which is what the next append must match. With `last` = 2 the file ends with
    // revisions 0, 1 and 2, and the pushed audit entry makes each payload differ from the one
    // before.
    for (std::uint64_t i = 1; i <= last; ++i) {
        push_audit(session, "STEP", json::Value(i));
        EXPECT_TRUE(append_session_revision(connection, session, false));
    }
    // The returned session equals the newest stored payload, revision included, so tests can
    // compare a load with it directly.
    return session;
}

TEST(JournalOpen, ChecksIdentityBeforeStampingAndStampsOnEveryOpening) {
    // One state of the file before opening, the text the opening must give, and the two header
    // numbers it must leave behind.
    struct Case {
        const char* name;
        std::function<void(const test_support::ScratchDir&, const std::string&)> prepare;
        std::string_view outcome;
        // -1 marks a file that no connection can read as a database, so there is nothing to
        // compare afterwards.
        std::int64_t application_id_after;  // as read with a plain connection afterwards
        std::int64_t user_version_after;
    };
    // Captures the text by value, because the returned function outlives this call's parameter. It
    // prepares the file through a plain connection, so the journal's own schema is not stamped
    // beforehand.
    const auto sql = [](std::string text) {
        return [text](const test_support::ScratchDir&, const std::string& path) {
            auto connection = store::Connection::open(path);
            ASSERT_TRUE(connection);
            ASSERT_TRUE(connection->exec(text));
        };
    };
    // The id decides first. With id 0 a file passes only when it holds no objects at all, be it a
    // table, an index or a view; with the journal's id, other tables do no harm. The version is
    // judged as well: 0 is raised to 1, while 2 is refused even in a file without objects.
    const Case cases[] = {
        {"new file", [](auto&, auto&) {}, "ok", kJournalApplicationId, 1},
        {"empty file", [](auto& dir, auto&) { dir.write_file("j.sqlite", ""); }, "ok", kJournalApplicationId, 1},
        {"id 0 with a table of another program", sql("CREATE TABLE notes(x)"), "FOREIGN_DATABASE_REJECTED", 0, 0},
        {"id 0 with only a view", sql("CREATE VIEW v AS SELECT 1"), "FOREIGN_DATABASE_REJECTED", 0, 0},
        {"id 0 with a table and an index", sql("CREATE TABLE t(x); CREATE INDEX i ON t(x)"),
         "FOREIGN_DATABASE_REJECTED", 0, 0},
        {"the atlas database's id", sql("PRAGMA application_id=1447776819"), "FOREIGN_DATABASE_REJECTED",
         1447776819, 0},
        {"another program's id, empty", sql("PRAGMA application_id=7"), "FOREIGN_DATABASE_REJECTED", 7, 0},
        {"our id, user version 0", sql("PRAGMA application_id=1447776851"), "ok", kJournalApplicationId, 1},
        {"our id, user version 1, other tables too",
         sql("PRAGMA application_id=1447776851; PRAGMA user_version=1; CREATE TABLE fast_research_notes(x)"), "ok",
         kJournalApplicationId, 1},
        {"our id, user version 2", sql("PRAGMA application_id=1447776851; PRAGMA user_version=2"),
         "UNSUPPORTED_DATABASE_VERSION", kJournalApplicationId, 2},
        {"id 0, user version 2, no objects", sql("PRAGMA user_version=2"), "UNSUPPORTED_DATABASE_VERSION", 0, 2},
        {"not a database", [](auto& dir, auto&) { dir.write_file("j.sqlite", std::string(4096, 'x')); },
         "file is not a database", -1, -1},
    };
    // Each case gets its own directory, so neither a header stamp nor a table from one case can
    // reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScratchDir dir;
        const std::string path = dir.file("j.sqlite");
        c.prepare(dir, path);
        {
            // The inner block ends the life of both journal connections before the plain one reads
            // the header.
            auto opened = open_diagnostic_journal_file(path);
            EXPECT_EQ(opened ? "ok" : opened.error().code, c.outcome);
            if (opened) {
                // The count would fail to prepare if the table were missing, so 0 shows both that
                // the schema ran and that opening adds no row.
                EXPECT_EQ(*opened->query_int64("SELECT count(*) FROM diagnostic_journal"), 0);
                // A second opening succeeds and changes nothing visible.
                auto again = open_diagnostic_journal_file(path);
                // Opened while the first connection is still alive: the repeated stamping must not
                // fail on a second connection to the same file.
                EXPECT_TRUE(again);
            }
        }
        if (c.application_id_after < 0) continue;
        auto plain = store::Connection::open(path);
        ASSERT_TRUE(plain);
        // For refused files these are the numbers the preparation left, such as id 7 with version
        // 0. A stamp made before the identity check would show here as the journal's id on another
        // program's file.
        EXPECT_EQ(*plain->pragma_int("application_id"), c.application_id_after);
        EXPECT_EQ(*plain->pragma_int("user_version"), c.user_version_after);
    }
}

TEST(JournalOpen, RunsTheSchemaBatchAsWritten) {
    JournalFile file;
    // Called only for its effect on the file; the returned connection is dropped at once.
    file.open();
    auto sql = file.raw().prepare("SELECT sql FROM sqlite_master WHERE name='diagnostic_journal'");
    ASSERT_TRUE(sql);
    ASSERT_TRUE(*sql->step());
    // SQLite keeps the statement's text from the table name onward and puts its own "CREATE TABLE"
    // in front, so "IF NOT EXISTS" is gone while line breaks and indentation stay. A change of
    // spacing in the schema batch therefore fails here too.
    EXPECT_EQ(*sql->column_text(0),
              "CREATE TABLE diagnostic_journal(session_id TEXT NOT NULL, revision INTEGER NOT NULL,\n"
              "            payload TEXT NOT NULL, previous_sha256 TEXT NOT NULL, sha256 TEXT NOT NULL,\n"
              "            PRIMARY KEY(session_id,revision))");
    // Nothing in the database itself stops an UPDATE, which the tampering tests below depend on.
    EXPECT_EQ(*file.raw().query_int64("SELECT count(*) FROM sqlite_master WHERE type='trigger'"), 0);
}

TEST(JournalAppend, FirstRowChainsFromNothingAndLaterRowsFromTheRowBefore) {
    ScopedClock clock;
    JournalFile file;
    const Session last = stored_session(file, 2);
    const auto rows = stored_rows(file, last.session_id);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].revision, 0);
    EXPECT_EQ(rows[0].previous_sha256, "");
    // The first row has no predecessor, so its empty digest leaves two colons side by side:
    // "id:0::payload". The text is joined here by hand and hashed with the general SHA-256
    // function, which checks the row format apart from `journal_row_sha256`.
    EXPECT_EQ(rows[0].sha256, text::sha256_hex(last.session_id + ":0::" + rows[0].payload));
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].revision, static_cast<std::int64_t>(i));
        EXPECT_EQ(rows[i].previous_sha256, rows[i - 1].sha256);
        EXPECT_EQ(rows[i].sha256, text::sha256_hex(last.session_id + ":" + std::to_string(i) + ":" +
                                                   rows[i - 1].sha256 + ":" + rows[i].payload));
    }
    // The session as the caller holds it after the append must serialise to the stored bytes, so
    // the payload carries revision 2, the number of its own row, and not the 1 it was loaded or
    // stored with before.
    std::string payload;
    write_session_json(payload, last);
    EXPECT_EQ(rows[2].payload, payload);
    auto connection = file.open();
    const auto loaded = load_session_journal(connection, last.session_id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, last);
}

TEST(JournalAppend, RefusesALinkThatDoesNotMatchAndWritesNothing) {
    ScopedClock clock;
    JournalFile file;
    Session stored = stored_session(file, 1);
    auto connection = file.open();

    // The copies leave `stored` at revision 1, so it can still be appended at the end of the test.
    Session again = stored;  // a new session whose id already has rows
    again.revision = 0;
    EXPECT_EQ(append_session_revision(connection, again, true).error().code, "STALE_SESSION_REVISION");
    Session unknown = new_session();  // not new, but no rows
    unknown.session_id = "00000000-0000-4000-8000-000000000000";
    EXPECT_EQ(append_session_revision(connection, unknown, false).error().code, "STALE_SESSION_REVISION");
    // The newest row is revision 1, so a session that claims to follow 0 would fork the history.
    Session behind = stored;
    behind.revision = 0;
    EXPECT_EQ(append_session_revision(connection, behind, false).error().code, "STALE_SESSION_REVISION");
    EXPECT_EQ(file.rows(), 2);
    // A transaction left open by a refusal would keep its write lock and make the next "BEGIN
    // IMMEDIATE" on this connection fail.
    EXPECT_FALSE(connection.in_transaction());
    EXPECT_EQ(outcome_of(load_session_journal(connection, unknown.session_id)), "SESSION_NOT_FOUND");
    // The next call works.
    EXPECT_TRUE(append_session_revision(connection, stored, false));
    // The refused attempts used up no number: the session goes from 1 to 2.
    EXPECT_EQ(stored.revision, 2u);
}

TEST(JournalAppend, OfTwoWritersThatLoadedTheSameRevisionOnlyTheFirstStores) {
    ScopedClock clock;
    JournalFile file;
    const Session stored = stored_session(file, 0);
    auto first = file.open();
    auto second = file.open();
    // Both sessions are read before either is written, so each holds revision 0 and expects to
    // become revision 1.
    Session a = *load_session_journal(first, stored.session_id);
    Session b = *load_session_journal(second, stored.session_id);
    push_audit(a, "A", json::Value());
    push_audit(b, "B", json::Value());
    ASSERT_TRUE(append_session_revision(first, a, false));
    EXPECT_EQ(a.revision, 1u);
    // By now the newest row is 1 while `b` still says 0. The refusal is the journal's own code,
    // not a lock error, because the first writer has already committed.
    EXPECT_EQ(append_session_revision(second, b, false).error().code, "STALE_SESSION_REVISION");
    EXPECT_EQ(file.rows(), 2);
    EXPECT_FALSE(second.in_transaction());
    // The loser reads the winner's entry through its own connection, which is how a caller
    // recovers: load again and redo the change.
    EXPECT_EQ(load_session_journal(second, stored.session_id)->audit.back().event, "A");
}

TEST(JournalIds, AreVersionFourWithVariantEight) {
    JournalFile file;
    auto connection = file.open();
    std::set<std::string> seen;
    // 32 hex digits and four hyphens make 36 characters. The size check is fatal because fixed
    // positions are read after it: 14 holds the version digit, 19 the variant digit.
    for (int i = 0; i < 200; ++i) {
        const std::string id = *new_uuid_v4_text(connection);
        ASSERT_EQ(id.size(), 36u) << id;
        for (std::size_t at = 0; at < id.size(); ++at) {
            if (at == 8 || at == 13 || at == 18 || at == 23) {
                EXPECT_EQ(id[at], '-') << id;
            } else {
                EXPECT_TRUE(std::string_view("0123456789abcdef").find(id[at]) != std::string_view::npos) << id;
            }
        }
        EXPECT_EQ(id[14], '4') << id;
        EXPECT_EQ(id[19], '8') << id;
        seen.insert(id);
    }
    // A set drops duplicates, so 200 entries mean that no id came twice.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(JournalClock, CountsWholeSecondsAndCanBeSetByTests) {
    // Read before the engine's clock, so `now` cannot be smaller unless the system clock is set
    // back; the two seconds above it leave room for a slow run.
    const std::int64_t before = std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    const std::int64_t now = now_unix_seconds();
    EXPECT_GE(now, before);
    EXPECT_LE(now, before + 2);
    // Declared after the checks of the real clock, because from here to the end of the scope the
    // engine reads 42.
    ScopedClock clock(42);
    EXPECT_EQ(now_unix_seconds(), 42);
}

// One tamper of the stored rows, done with plain SQL.
struct Tamper {
    const char* name;
    // Gets the revision to damage, so one table serves both a middle row and the newest.
    std::function<void(const JournalFile&, const std::string& id, std::int64_t revision)> apply;
    std::string_view outcome;
};

// Rewrites one payload through the session it holds, then every digest from there on.
std::function<void(const JournalFile&, const std::string&, std::int64_t)> rewrite(
    std::function<void(Session&, std::string&)> edit) {
    // With the digests made to match again, the chain has nothing to object to, and a refusal must
    // come from a check of what the payload says.
    return [edit](const JournalFile& file, const std::string& id, std::int64_t revision) {
        auto rows = stored_rows(file, id);
        // The revision serves as the index, which holds because the stored revisions start at 0
        // without a gap.
        StoredRow& row = rows[static_cast<std::size_t>(revision)];
        Session session = *session_from_json_str(row.payload);
        std::string payload;
        write_session_json(payload, session);
        // Parsing and writing again must give the stored bytes before the edit; otherwise a
        // refusal could come from the round trip and not from the edit.
        ASSERT_EQ(payload, row.payload);
        // The edit may replace the text alone, as the "{}" case does, or change the session and
        // then call `rewritten` to bring the text into line.
        edit(session, payload);
        row.payload = payload;
        rewrite_consistently(file, id, rows);
    };
}

std::function<void(const JournalFile&, const std::string&, std::int64_t)> by_sql(std::string statement) {
    // Leaves the digests as they are and adds its own WHERE, so the statement must not bring one.
    // The id is joined in unescaped, which works because it consists of hex digits and hyphens.
    return [statement](const JournalFile& file, const std::string& id, std::int64_t revision) {
        file.exec(statement + " WHERE session_id='" + id + "' AND revision=" + std::to_string(revision));
    };
}

void rewritten(Session& session, std::string& payload) {
    // `payload` still holds the text from before the edit, so it is emptied before the new one is
    // written.
    payload.clear();
    write_session_json(payload, session);
}

void expect_tampers_refused(std::int64_t revision) {
    // The byte edits keep the length: character 41 of the payload becomes X, and a digest's last
    // digit turns to 1 if it was 0, otherwise to 0. Upper case spells the same digest but must
    // still be refused. The two blob cases expect a column type message, since such a value fails
    // on reading, before any digest is compared.
    const Tamper tampers[] = {
        {"one byte of the payload", by_sql("UPDATE diagnostic_journal SET payload=substr(payload,1,40)||'X'||substr(payload,42)"),
         "SESSION_INTEGRITY_FAILED"},
        {"one byte of previous_sha256",
         by_sql("UPDATE diagnostic_journal SET previous_sha256=substr(previous_sha256,1,63)||"
                "(CASE substr(previous_sha256,64) WHEN '0' THEN '1' ELSE '0' END)"),
         "SESSION_INTEGRITY_FAILED"},
        {"one byte of sha256",
         by_sql("UPDATE diagnostic_journal SET sha256=substr(sha256,1,63)||"
                "(CASE substr(sha256,64) WHEN '0' THEN '1' ELSE '0' END)"),
         "SESSION_INTEGRITY_FAILED"},
        {"digest in upper case", by_sql("UPDATE diagnostic_journal SET sha256=upper(sha256)"),
         "SESSION_INTEGRITY_FAILED"},
        {"a gap in the revisions", by_sql("UPDATE diagnostic_journal SET revision=revision+10"),
         "SESSION_INTEGRITY_FAILED"},
        {"payload that is no session", rewrite([](Session&, std::string& payload) { payload = "{}"; }),
         "SESSION_INTEGRITY_FAILED"},
        {"payload of another session",
         rewrite([](Session& s, std::string& payload) {
             // Every digest fits, so only a comparison of the id inside the payload with the id of
             // its rows can catch this.
             s.session_id = "00000000-0000-4000-8000-000000000000";
             rewritten(s, payload);
         }),
         "SESSION_INTEGRITY_FAILED"},
        {"payload of another revision",
         rewrite([](Session& s, std::string& payload) {
             s.revision += 1;
             rewritten(s, payload);
         }),
         "SESSION_INTEGRITY_FAILED"},
        {"snapshot changed, old snapshot id",
         rewrite([](Session& s, std::string& payload) {
             // The snapshot id inside the payload stays the old one; a load has to derive it again
             // from the snapshot to notice.
             s.knowledge_snapshot.as_object().insert("policy", json::Value("other"));
             rewritten(s, payload);
         }),
         "SESSION_INTEGRITY_FAILED"},
        {"definitions changed, old definitions digest",
         rewrite([](Session& s, std::string& payload) {
             // Likewise `definition_snapshot_sha256` still describes the definitions with their
             // former priority.
             s.definitions.front().priority += 1;
             rewritten(s, payload);
         }),
         "SESSION_INTEGRITY_FAILED"},
        {"digest stored as a blob", by_sql("UPDATE diagnostic_journal SET sha256=CAST(sha256 AS BLOB)"),
         "column 3 holds BLOB, not TEXT"},
        {"payload stored as a blob", by_sql("UPDATE diagnostic_journal SET payload=CAST(payload AS BLOB)"),
         "column 1 holds BLOB, not TEXT"},
    };
    ScopedClock clock;
    JournalFile original;
    const Session session = stored_session(original, 3);
    for (const Tamper& tamper : tampers) {
        SCOPED_TRACE(tamper.name);
        // A fresh copy of the four-row journal for each tamper, so that damage does not add up.
        JournalFile file(original);
        auto connection = file.open();
        // Proves the copy sound first. The same connection loads again after the tamper, so a
        // result remembered from this load would be caught as well.
        ASSERT_EQ(outcome_of(load_session_journal(connection, session.session_id)), "ok");
        tamper.apply(file, session.session_id, revision);
        EXPECT_EQ(outcome_of(load_session_journal(connection, session.session_id)), tamper.outcome);
    }
}

// Revision 1 of 0 to 3 has a neighbour on both sides, so a later row links to the damaged one.
TEST(JournalLoad, RefusesEveryTamperOfARowThatIsNotTheNewest) { expect_tampers_refused(1); }

// Revision 3 has no later row to give the damage away, so the row's own checks must find it.
TEST(JournalLoad, RefusesEveryTamperOfTheNewestRow) { expect_tampers_refused(3); }

// An earlier revision rewritten with only its own digest made to match: the row reads as
// sound on its own, and only the next row's link to it (its previous_sha256) shows the
// change. The newest row has no next row; a rewrite of it alone is what the keyless chain
// cannot see.
TEST(JournalLoad, AnEarlierRevisionRehashedAloneBreaksTheNextLink) {
    ScopedClock clock;
    JournalFile original;
    const Session session = stored_session(original, 3);
    // Revision 3 is left out because no link follows it.
    for (std::int64_t revision : {0, 1, 2}) {
        SCOPED_TRACE(revision);
        JournalFile file(original);
        auto connection = file.open();
        std::vector<StoredRow> rows = stored_rows(file, session.session_id);
        StoredRow& row = rows[static_cast<std::size_t>(revision)];
        Session edited = *session_from_json_str(row.payload);
        // The source text is covered by neither the snapshot id nor the definitions digest, so no
        // check inside the payload reacts to it.
        edited.source_text += " (edited)";
        std::string payload;
        write_session_json(payload, edited);
        // Keeps the row's stored link to its predecessor, so the new digest is correct for this
        // row and the break appears one row later.
        const std::string sha256 = journal_row_sha256(session.session_id, static_cast<std::uint64_t>(revision),
                                                      row.previous_sha256, payload);
        auto raw = file.raw();
        auto update =
            *raw.prepare("UPDATE diagnostic_journal SET payload=?1,sha256=?2 WHERE session_id=?3 AND revision=?4");
        ASSERT_TRUE(update.bind_all(payload, sha256, session.session_id, revision));
        ASSERT_TRUE(update.run());
        EXPECT_EQ(outcome_of(load_session_journal(connection, session.session_id)), "SESSION_INTEGRITY_FAILED");
    }
}

TEST(JournalLoad, ThreeRowsWithRevisionsZeroOneAndThreeFail) {
    ScopedClock clock;
    JournalFile file;
    const Session session = stored_session(file, 2);
    // No session id is needed, as the file holds a single session. The link to revision 1 still
    // matches; what no longer fits is the number itself, in the sequence and in the digest, which
    // was made with 2.
    file.exec("UPDATE diagnostic_journal SET revision=3 WHERE revision=2");
    auto connection = file.open();
    EXPECT_EQ(outcome_of(load_session_journal(connection, session.session_id)), "SESSION_INTEGRITY_FAILED");
}

// The chain has no key: a history rewritten whole, every digest recomputed, still loads.
// This is the limit of what it protects, kept here so no comment claims more.
TEST(JournalLoad, AConsistentRewriteOfTheWholeHistoryIsBeyondTheChain) {
    ScopedClock clock;
    JournalFile file;
    const Session session = stored_session(file, 2);
    auto rows = stored_rows(file, session.session_id);
    for (StoredRow& row : rows) {
        Session s = *session_from_json_str(row.payload);
        // An edit in every row, unlike the single one above, with the links then rebuilt from row
        // to row.
        s.source_text = "edited";
        row.payload.clear();
        write_session_json(row.payload, s);
    }
    rewrite_consistently(file, session.session_id, rows);
    auto connection = file.open();
    EXPECT_EQ(load_session_journal(connection, session.session_id)->source_text, "edited");
}

TEST(JournalLoad, APayloadWithADeeplyNestedUnknownMemberStillLoads) {
    ScopedClock clock;
    JournalFile file;
    const Session session = stored_session(file, 1);
    auto rows = stored_rows(file, session.session_id);
    // Position 1 is just behind the opening brace, so the unknown member comes first and the
    // trailing comma joins it to the real ones. Its value is 10,000 arrays deep, which the reader
    // has to skip without a nesting limit getting in the way.
    rows[1].payload.insert(1, "\"later_build\":" + std::string(10000, '[') + std::string(10000, ']') + ",");
    rewrite_consistently(file, session.session_id, rows);
    auto connection = file.open();
    const auto loaded = load_session_journal(connection, session.session_id);
    ASSERT_TRUE(loaded) << loaded.error().code;
    // The extra member leaves no trace in the loaded session, though the digest was computed over
    // the text that contains it.
    EXPECT_EQ(*loaded, session);
}

}  // namespace
}  // namespace vkr::diagnostic
