/*
 * Runs Statement against a real database file that the fixture opens for each test. Rows are
 * written through one statement and read back through another from row(), so a bind and its reader
 * are checked together. Failures are checked at two levels: the code in Error, and SQLite's own
 * extended code and message, which sqlite_failure() takes out of the error. The last test needs no
 * database and checks sqlite_error() and sqlite_failure() against each other.
 */
#include "store/statement.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>
#include <optional>

#include "store/connection.h"
#include "store/failure.h"
#include "base/scratch_dir_for_tests.h"

namespace vkr::store {
namespace {

using vkr::test_support::ScratchDir;

using namespace std::string_literals;

// Takes a view with its own length, so NULs in the bytes survive when the caller passes a string
// made with the s suffix; a plain literal would end at its first NUL.
std::vector<std::byte> bytes_of(std::string_view text) {
    const auto view = std::as_bytes(std::span(text.data(), text.size()));
    return {view.begin(), view.end()};
}

// GoogleTest builds a new fixture for each test, so table v starts empty every time and ids can
// repeat between tests.
class StatementTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = Connection::open(dir_.file("statements.sqlite"));
        ASSERT_TRUE(opened.has_value()) << opened.error().detail;
        db_.emplace(std::move(*opened));
        // The value column has no declared type, so SQLite stores what was bound without
        // converting it. In a TEXT column, for one, -0.125 would come back as text and the type
        // checks would mean nothing.
        ASSERT_TRUE(db_->exec("CREATE TABLE v(id INTEGER PRIMARY KEY, value)"));
    }

    // Uses EXPECT because ASSERT needs a function that returns void. When preparing fails, value()
    // throws and the test ends there.
    Statement prepared(std::string_view sql) {
        auto statement = db_->prepare(sql);
        EXPECT_TRUE(statement.has_value()) << sql << ": " << statement.error().detail;
        return std::move(statement).value();
    }

    // The stored value of row `id`, positioned on its row.
    Statement row(std::int64_t id) {
        // typeof() in column 1 gives SQLite's own word for the stored type, independent of
        // column_type().
        Statement select = prepared("SELECT value, typeof(value) FROM v WHERE id = ?1");
        EXPECT_TRUE(select.bind_int64(1, id));
        EXPECT_TRUE(select.step().value());
        // Moving a Statement carries has_row_ along, so the caller can read columns at once.
        return select;
    }

    // Declared before db_, so destroyed after it: the connection object goes before the directory
    // holding its file.
    ScratchDir dir_;
    std::optional<Connection> db_;
};

TEST_F(StatementTest, EveryBindTypeRoundTripsByIndexAndByName) {
    const std::string utf8 = "Kiểm tra cảm biến ✓ 温度";
    // NULs at the start, in the middle and at the end, and a byte that is never valid in UTF-8,
    // show up any cut or any treatment as text.
    const auto blob = bytes_of("\0\x01raw\0\xff\0"s);
    const std::string text_with_nul = "a\0b"s;

    Statement by_index = prepared("INSERT INTO v(id, value) VALUES(?1, ?2)");
    Statement by_name = prepared("INSERT INTO v(id, value) VALUES(:id, :value)");
    // `bind` gets the statement and a flag that is true for binding by index. An ASSERT that fails
    // in here leaves only the lambda, not the test.
    auto insert = [&](std::int64_t id, auto&& bind) {
        Statement& statement = id % 2 ? by_index : by_name;
        // The previous insert left this statement run to completion, and SQLite refuses binds
        // until it is reset.
        statement.reset();
        ASSERT_TRUE(id % 2 ? statement.bind_int64(1, id) : statement.bind_int64(":id", id));
        ASSERT_TRUE(bind(statement, id % 2 == 1));
        ASSERT_FALSE(statement.step().value());
    };
    // The offsets are multiples of ten, so the parity of the base holds: 1 + 30 = 31 binds by
    // index and 2 + 30 = 32 by name.
    for (std::int64_t base : {1, 2}) {  // odd ids bind by index, even ids by name
        insert(base + 0, [&](Statement& s, bool i) { return i ? s.bind_null(2) : s.bind_null(":value"); });
        insert(base + 10, [&](Statement& s, bool i) {
            return i ? s.bind_int64(2, INT64_MIN) : s.bind_int64(":value", INT64_MIN);
        });
        // INT64_MAX has no exact double, so a detour through floating point would change it.
        insert(base + 20, [&](Statement& s, bool i) {
            return i ? s.bind_int64(2, INT64_MAX) : s.bind_int64(":value", INT64_MAX);
        });
        // -0.125 is exact in binary, which lets the check below compare with plain equality.
        insert(base + 30, [&](Statement& s, bool i) { return i ? s.bind_double(2, -0.125) : s.bind_double(":value", -0.125); });
        insert(base + 40, [&](Statement& s, bool i) { return i ? s.bind_text(2, utf8) : s.bind_text(":value", utf8); });
        insert(base + 50, [&](Statement& s, bool i) {
            return i ? s.bind_text(2, text_with_nul) : s.bind_text(":value", text_with_nul);
        });
        insert(base + 60, [&](Statement& s, bool i) { return i ? s.bind_blob(2, blob) : s.bind_blob(":value", blob); });
        // A default string_view has no data pointer at all, the way an empty field often arrives.
        insert(base + 70, [&](Statement& s, bool i) {
            return i ? s.bind_text(2, std::string_view()) : s.bind_text(":value", std::string_view());
        });
        insert(base + 80, [&](Statement& s, bool i) {
            return i ? s.bind_blob(2, std::span<const std::byte>()) : s.bind_blob(":value", std::span<const std::byte>());
        });
    }
    for (std::int64_t base : {1, 2}) {
        SCOPED_TRACE(base == 1 ? "by index" : "by name");
        EXPECT_TRUE(row(base + 0).is_null(0));
        EXPECT_EQ(row(base + 10).column_int64(0).value(), INT64_MIN);
        EXPECT_EQ(row(base + 20).column_int64(0).value(), INT64_MAX);
        EXPECT_EQ(row(base + 30).column_double(0).value(), -0.125);
        EXPECT_EQ(row(base + 40).column_text(0).value(), utf8);
        EXPECT_EQ(row(base + 50).column_text(0).value(), text_with_nul);
        EXPECT_EQ(row(base + 60).column_blob(0).value(), blob);
        // Empty values stay empty values of their type; they must not turn into NULL.
        EXPECT_EQ(row(base + 70).column_text(1).value(), "text");
        EXPECT_EQ(row(base + 70).column_text(0).value(), "");
        EXPECT_EQ(row(base + 80).column_text(1).value(), "blob");
        EXPECT_TRUE(row(base + 80).column_blob(0).value().empty());
    }
}

TEST_F(StatementTest, BoundTextIsCopiedSoTheCallersBufferMayGo) {
    Statement insert = prepared("INSERT INTO v(id, value) VALUES(1, ?1)");
    {
        std::string temporary = "short-lived buffer";
        ASSERT_TRUE(insert.bind_text(1, temporary));
        // Overwrites the characters in place with the same length. Had the bind kept only the
        // pointer, the row would hold eighteen X's.
        temporary.assign(temporary.size(), 'X');
    }
    ASSERT_FALSE(insert.step().value());
    EXPECT_EQ(row(1).column_text(0).value(), "short-lived buffer");
}

TEST_F(StatementTest, BindAllBindsInOrderAndRefusesWhatDoesNotFit) {
    Statement insert = prepared("INSERT INTO v(id, value) VALUES(?1, ?2)");
    // size_t goes through the unsigned range check and passes; a filled optional binds what it
    // holds, here as text.
    ASSERT_TRUE(insert.bind_all(size_t{7}, std::optional<std::string>("seven")));
    ASSERT_FALSE(insert.step().value());
    insert.reset();
    // An empty optional binds NULL, whatever its type.
    ASSERT_TRUE(insert.bind_all(8, std::optional<int>()));
    ASSERT_FALSE(insert.step().value());
    insert.reset();
    ASSERT_TRUE(insert.bind_all(9U, bytes_of("\0z"s)));
    ASSERT_FALSE(insert.step().value());
    EXPECT_EQ(row(7).column_text(0).value(), "seven");
    EXPECT_TRUE(row(8).is_null(0));
    EXPECT_EQ(row(9).column_blob(0).value(), bytes_of("\0z"s));

    // Needed for the checks below: without it the first bind of the three-value call would fail
    // with SQLITE_MISUSE, not SQLITE_RANGE.
    insert.reset();
    // 2^63 is one above INT64_MAX, so parameter 1 is refused. bind_all keeps that first failure
    // and does not go on to bind "x".
    const auto too_big = insert.bind_all(std::uint64_t{1} << 63, "x");
    ASSERT_FALSE(too_big.has_value());
    EXPECT_EQ(too_big.error().code, "SQLITE_BIND");
    // The statement has two parameters: 1 and 2 are bound, then the third value meets index 3,
    // which SQLite itself refuses.
    const auto too_many = insert.bind_all(1, 2, 3);
    ASSERT_FALSE(too_many.has_value());
    EXPECT_EQ(sqlite_failure(too_many.error())->extended_code, SQLITE_RANGE);
}

TEST_F(StatementTest, UnknownParametersAreRefused) {
    Statement insert = prepared("INSERT INTO v(id, value) VALUES(:id, :value)");
    struct Case {
        const char* label;
        Status status;
    };
    // The binds run while the array is built, all on one statement. Valid indexes are 1 and 2, so
    // 0 and 3 lie just outside. "id" fails because the prefix is part of a parameter's name, and
    // ":id\0x" would succeed as ":id" if it were cut at the NUL.
    const Case cases[] = {
        {"index zero", insert.bind_int64(0, 1)},
        {"index past the last", insert.bind_int64(3, 1)},
        {"unknown name", insert.bind_int64(":nope", 1)},
        {"name without prefix", insert.bind_int64("id", 1)},
        {"name cut by NUL", insert.bind_text(":id\0x"s, "v")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_FALSE(c.status.has_value());
        EXPECT_EQ(c.status.error().code, "SQLITE_BIND");
        EXPECT_EQ(sqlite_failure(c.status.error())->extended_code, SQLITE_RANGE);
    }
}

TEST_F(StatementTest, ColumnReadersRefuseWrongTypesMissingRowsAndBadIndexes) {
    // One literal for each storage type, in columns 0 to 4, so no table is needed.
    Statement select = prepared("SELECT 7, 2.5, 'seven', x'00ff', NULL");
    // Before the first step there is no row to read.
    EXPECT_EQ(select.column_int64(0).error().code, "SQLITE_COLUMN");
    EXPECT_EQ(select.column_type(0), ColumnType::Null);
    ASSERT_TRUE(select.step().value());

    EXPECT_EQ(select.column_type(0), ColumnType::Integer);
    EXPECT_EQ(select.column_type(1), ColumnType::Float);
    EXPECT_EQ(select.column_type(2), ColumnType::Text);
    EXPECT_EQ(select.column_type(3), ColumnType::Blob);
    EXPECT_EQ(select.column_type(4), ColumnType::Null);
    EXPECT_EQ(select.column_type(5), ColumnType::Null);
    EXPECT_EQ(select.column_double(0).value(), 7.0);  // whole numbers may be stored as integers

    struct Case {
        const char* label;
        Status read;
        int expected_extended_code;
    };
    // The readers return different Result types; dropping the value and keeping the error lets one
    // table hold them all.
    auto as_status = [](const auto& result) -> Status {
        if (result) return ok();
        return std::unexpected(result.error());
    };
    // These reads happen while the row is still current. Columns end at 4, so 5 is the first index
    // out of range.
    const Case cases[] = {
        {"text as integer", as_status(select.column_int64(2)), SQLITE_MISMATCH},
        {"real as integer", as_status(select.column_int64(1)), SQLITE_MISMATCH},
        {"blob as text", as_status(select.column_text(3)), SQLITE_MISMATCH},
        {"text as blob", as_status(select.column_blob(2)), SQLITE_MISMATCH},
        {"null as text", as_status(select.column_text(4)), SQLITE_MISMATCH},
        {"null as integer", as_status(select.column_int64(4)), SQLITE_MISMATCH},
        {"text as real", as_status(select.column_double(2)), SQLITE_MISMATCH},
        {"index past the last", as_status(select.column_int64(5)), SQLITE_RANGE},
        {"negative index", as_status(select.column_text(-1)), SQLITE_RANGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_FALSE(c.read.has_value());
        EXPECT_EQ(c.read.error().code, "SQLITE_COLUMN");
        EXPECT_EQ(sqlite_failure(c.read.error())->extended_code, c.expected_extended_code);
    }

    // The statement yields one row, so this step reports completion and clears has_row_.
    EXPECT_FALSE(select.step().value());
    EXPECT_EQ(select.column_int64(0).error().code, "SQLITE_COLUMN");  // past the last row
}

TEST_F(StatementTest, PrepareTakesExactlyOneStatement) {
    struct Case {
        const char* sql;
        bool accepted;
    };
    // After the first statement only spaces, comments and semicolons may follow. SQLite itself
    // reports success with no statement for empty or comment-only text, so prepare() has to turn
    // that into a failure.
    const Case cases[] = {
        {"SELECT 1", true},
        {"SELECT 1;", true},
        {"SELECT 1;  -- trailing comment\n ; /* block */ ", true},
        {"SELECT 1; SELECT 2", false},
        {"SELECT 1; DROP TABLE v", false},
        {"SELECT 1; not sql at all", false},
        {"", false},
        {"  -- only a comment", false},
        {"SELEC 1", false},
        {"SELECT * FROM missing_table", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const auto statement = db_->prepare(c.sql);
        EXPECT_EQ(statement.has_value(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(statement.error().code, "SQLITE_PREPARE");
        }
    }
    // Table v is still there, so the refused text with DROP TABLE in it ran no part of itself.
    EXPECT_EQ(db_->query_int64("SELECT count(*) FROM sqlite_schema WHERE name='v'").value(), 1);
    const auto missing = db_->prepare("SELECT * FROM missing_table");
    EXPECT_EQ(sqlite_failure(missing.error())->message, "no such table: missing_table");
}

TEST_F(StatementTest, ResetAndClearBindingsLetOneStatementServeManyRows) {
    Statement insert = prepared("INSERT INTO v(id, value) VALUES(?1, ?2)");
    for (int id = 1; id <= 3; ++id) {
        ASSERT_TRUE(insert.bind_all(id, "row " + std::to_string(id)));
        ASSERT_TRUE(insert.run());
        // Must come before the next bind_all, since SQLite takes no binds on a statement that has
        // run.
        insert.reset();
    }
    // After the loop parameter 2 still holds "row 3". Without this call row 4 would be stored with
    // that text, and the NULL check below would fail.
    insert.clear_bindings();
    ASSERT_TRUE(insert.bind_int64(1, 4));
    ASSERT_TRUE(insert.run());
    EXPECT_TRUE(row(4).is_null(0));

    std::vector<std::string> seen;
    Statement select = prepared("SELECT value FROM v WHERE value IS NOT NULL ORDER BY id");
    // This callback returns nothing, so the walk goes on to the last row. Row 4 is NULL and the
    // query leaves it out.
    ASSERT_TRUE(select.for_each_row([&](const Statement& s) { seen.push_back(s.column_text(0).value()); }));
    EXPECT_EQ(seen, (std::vector<std::string>{"row 1", "row 2", "row 3"}));

    // The statement can run again from the start after a walk, and a failing callback stops it.
    int visits = 0;
    // No reset comes first: stepping a completed statement starts it over. Three rows are waiting,
    // so a count of one shows that the failure ended the walk.
    const Status stopped = select.for_each_row([&](const Statement&) -> Status {
        ++visits;
        return fail("STOP_HERE");
    });
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().code, "STOP_HERE");
    EXPECT_EQ(visits, 1);
}

TEST_F(StatementTest, TextViewsLastUntilTheNextStep) {
    Statement select = prepared("SELECT 'first' UNION ALL SELECT 'second'");
    ASSERT_TRUE(select.step().value());
    // Compared before the second step, because that step ends the life of this view.
    const std::string_view first = select.column_text_view(0).value();
    EXPECT_EQ(first, "first");
    ASSERT_TRUE(select.step().value());
    EXPECT_EQ(select.column_text_view(0).value(), "second");
}

TEST_F(StatementTest, ConstraintFailuresKeepTheirExtendedCode) {
    ASSERT_TRUE(db_->exec("CREATE TABLE u(k TEXT UNIQUE NOT NULL); INSERT INTO u VALUES('a');"));
    struct Case {
        const char* sql;
        int extended_code;
    };
    // Each case breaks a different constraint. The last inserts id 1 twice in one statement, since
    // v is empty and a single row would clash with nothing.
    const Case cases[] = {
        {"INSERT INTO u VALUES('a')", SQLITE_CONSTRAINT_UNIQUE},
        {"INSERT INTO u VALUES(NULL)", SQLITE_CONSTRAINT_NOTNULL},
        {"INSERT INTO v(id) VALUES(1), (1)", SQLITE_CONSTRAINT_PRIMARYKEY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        Statement statement = prepared(c.sql);
        const auto stepped = statement.step();
        ASSERT_FALSE(stepped.has_value());
        // A constraint failure gets a code of its own from sqlite_error(), in place of the general
        // code for a failed step.
        EXPECT_EQ(stepped.error().code, "SQLITE_CONSTRAINT");
        EXPECT_EQ(sqlite_failure(stepped.error())->extended_code, c.extended_code);
    }
}

// The journals of every store are append-only through triggers; callers map the trigger's
// message to their own codes, so it has to arrive intact through both ways of running SQL.
TEST_F(StatementTest, AppendOnlyTriggerMessageReachesTheCaller) {
    // The triggers fire per row, so the table needs the row 'first'; on an empty table UPDATE and
    // DELETE would succeed without raising anything. No trigger covers INSERT.
    ASSERT_TRUE(db_->exec(
        "CREATE TABLE journal(seq INTEGER PRIMARY KEY, data TEXT NOT NULL);"
        "CREATE TRIGGER journal_no_update BEFORE UPDATE ON journal BEGIN SELECT RAISE(ABORT,'append_only'); END;"
        "CREATE TRIGGER journal_no_delete BEFORE DELETE ON journal BEGIN SELECT RAISE(ABORT,'append_only'); END;"
        "INSERT INTO journal(data) VALUES('first');"));
    const char* const refused[] = {"UPDATE journal SET data='changed'", "DELETE FROM journal"};
    for (const char* sql : refused) {
        SCOPED_TRACE(sql);
        Statement statement = prepared(sql);
        const auto stepped = statement.step();
        ASSERT_FALSE(stepped.has_value());
        const auto exec = db_->exec(sql);
        ASSERT_FALSE(exec.has_value());
        // The prepared statement and exec() must report the same code, extended code and message.
        for (const Error& error : {stepped.error(), exec.error()}) {
            EXPECT_EQ(error.code, "SQLITE_CONSTRAINT");
            const auto failure = sqlite_failure(error);
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->extended_code, SQLITE_CONSTRAINT_TRIGGER);
            EXPECT_EQ(failure->message, "append_only");
        }
    }
    // A count of two proves both sides: appending still works, and 'first' was neither changed nor
    // deleted by the refused statements.
    EXPECT_TRUE(db_->exec("INSERT INTO journal(data) VALUES('second')"));
    EXPECT_EQ(db_->query_int64("SELECT count(*) FROM journal WHERE data IN ('first','second')").value(), 2);
}

TEST(SqliteFailure, ReadsOnlyErrorsThisModuleMade) {
    // The colon inside the message must not be taken for the end of a field when the error is read
    // back.
    const Error made = sqlite_error("SQLITE_STEP", SQLITE_CONSTRAINT_TRIGGER, "append_only: with a colon");
    EXPECT_EQ(made.code, "SQLITE_CONSTRAINT");
    ASSERT_TRUE(sqlite_failure(made).has_value());
    EXPECT_EQ(sqlite_failure(made)->message, "append_only: with a colon");
    // SQLite keeps the primary code in the low byte of an extended one: SQLITE_CONSTRAINT_TRIGGER
    // is 1811, and 1811 & 255 is 19, SQLITE_CONSTRAINT.
    EXPECT_EQ(sqlite_failure(made)->primary_code(), SQLITE_CONSTRAINT);

    // A failure that is not a constraint keeps the code the caller passed in.
    EXPECT_EQ(sqlite_error("SQLITE_STEP", SQLITE_IOERR_WRITE, "disk I/O error").code, "SQLITE_STEP");
    // Neither a code from elsewhere nor a detail without SQLite's number is read as a SQLite
    // failure; both give an empty optional.
    EXPECT_FALSE(sqlite_failure(Error("DATA_BUSY", "1 held")).has_value());
    EXPECT_FALSE(sqlite_failure(Error("SQLITE_STEP", "no number here")).has_value());
}

}  // namespace
}  // namespace vkr::store
