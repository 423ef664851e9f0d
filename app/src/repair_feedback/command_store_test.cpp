// repair_feedback_action on the real journal store, as the page calls it: the road of one
// repair outcome, then bad input of every kind, each answered by its code with nothing
// half written and the next call working.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/stop_test_for_tests.h"
#include "command_list.h"
#include "json/reader.h"
#include "json/writer.h"
#include "repair_feedback/command.h"
#include "repair_feedback/feedback_fixtures_for_tests.h"
#include "repair_feedback/journal_store.h"
#include "repair_feedback/service.h"
#include "shell/test_support.h"
#include "store/connection.h"

namespace vkr {
namespace {

using repair_feedback::test_fixtures::event;
using test_support::Answer;
using test_support::error_answer;
using test_support::ok_answer;

// Sends JSON calls through the shell to the command and compares the answers, with the store kept
// as a SQLite file in a scratch directory. The helpers build the argument text, the command finds
// the file through an environment variable, and rows() looks at the same file over a connection of
// its own. Each test gets a new fixture and so starts with no store; the first call that gets past
// the owner refusals creates it. Within a test the steps build on the rows left by earlier ones,
// so their order matters.
class FeedbackCommandTest : public ::testing::Test {
protected:
    // Must name the file the command opens: the directory given to data_dir_ below, joined with
    // the same file name constant.
    std::filesystem::path store_path() const { return scratch_ / "data" / std::string(repair_feedback::kFeedbackStoreFile); }
    // The result is empty when the shell gives no answer at all, which differs from an answer that
    // carries an error code.
    std::optional<Answer> call(std::string_view action, const json::Value& data) {
        json::Value args(json::Object{{"action", json::Value(action)}, {"data", data}});
        return shell_.call("repair_feedback_action", json::compact_json_text(args));
    }
    // Without a note argument the call still carries "note", as the empty text.
    std::optional<Answer> append(const json::Value& event_value, json::Value note = json::Value("")) {
        return call("append", json::Value(json::Object{{"event", event_value}, {"note", std::move(note)}}));
    }
    // The connection is a temporary that closes at the end of the statement, so it holds no lock
    // when the next call runs. It needs the table to exist, so call it only after an append has
    // opened the store.
    std::int64_t rows() {
        return store::Connection::open(store_path().string()).value().query_int64("SELECT count(*) FROM rf_events").value();
    }
    // For calls whose answer must be a success. It stops the test on an error or a missing answer,
    // as reading the answer below would otherwise dereference an empty optional.
    json::Value answer_value(const std::optional<Answer>& answer) {
        if (!answer || !answer->ok) ::vkr::test_support::stop_test(answer ? answer->json : "no answer");
        return ::vkr::test_support::parse(answer->json);
    }

    // Declared first because data_dir_ takes its path from it. Members are destroyed in reverse
    // order, so the shell goes before the directory its store lies in.
    test_support::ScratchDir scratch_;
    test_support::ScopedEnv data_dir_{"VKR_DORER_PROTOTYPE_DATA_DIR", (scratch_ / "data").string()};
    test_support::ShellHarness shell_{command_list()};
};

TEST_F(FeedbackCommandTest, AppendListExportMarkAndListAgain) {
    const json::Value first = repair_feedback::feedback_event_to_value(event(1));
    EXPECT_EQ(append(first, json::Value("Thay cụm cáp sạc")), ok_answer(R"({"inserted":true})"));
    // The same id with the same content and note is answered as success with false, so a caller
    // may repeat an append. The same id with another note is FEEDBACK_ID_COLLISION instead.
    EXPECT_EQ(append(first, json::Value("Thay cụm cáp sạc")), ok_answer(R"({"inserted":false})")) << "a retry";
    // The positional form is recorded like the keyed one.
    json::Value positional(json::Array{});
    // The values travel without their keys, so this order alone tells the reader which field each
    // one is. The selection is left out, and six positions are enough.
    for (const char* key : {"event_id", "context", "component", "operation", "outcome", "reported_at"}) {
        // The pointer from get leads into a temporary that lives until the end of this statement;
        // push_back copies the value before then.
        positional.as_array().push_back(*repair_feedback::feedback_event_to_value(event(2)).get(key));
    }
    EXPECT_EQ(append(positional), ok_answer(R"({"inserted":true})"));

    const json::Value listed = answer_value(call("list", json::Value()));
    ASSERT_EQ(listed.as_array().size(), 2u);
    // The first append is listed first, and its retry added no second item: three calls gave two
    // rows.
    EXPECT_EQ(*listed.get(0), json::Value(json::Object{{"delivery_status", "NOT_EXPORTED"},
                                                       {"event", first},
                                                       {"local_note", "Thay cụm cáp sạc"}}));
    // Export never reads its data, so a text in place of an object does no harm.
    const json::Value pack = answer_value(call("export", json::Value("ignored")));
    EXPECT_EQ(pack.get("records")->as_array().size(), 2u);
    EXPECT_EQ(pack.get("schema_version")->get_u64(), 1u);
    // The pack goes back just as export answered it. "received" stays false because marking
    // records the export, not its arrival.
    EXPECT_EQ(call("mark_exported", json::Value(json::Object{{"pack", pack}})),
              ok_answer(R"({"exported":true,"received":false})"));
    const json::Value marked = answer_value(call("list", json::Value::empty_object()));
    ASSERT_EQ(marked.as_array().size(), 2u);
    for (const json::Value& item : marked.as_array()) {
        EXPECT_EQ(item.get("delivery_status")->as_string(), "EXPORTED_RECEIPT_UNCONFIRMED");
    }
    // A newer event makes the pack stale.
    EXPECT_EQ(append(repair_feedback::feedback_event_to_value(event(3))), ok_answer(R"({"inserted":true})"));
    // The pack holds two records while the store now holds three, so nothing is marked.
    EXPECT_EQ(call("mark_exported", json::Value(json::Object{{"pack", pack}})), error_answer("FEEDBACK_EXPORT_STALE"));
    // The action's name alone decides this refusal; the data, token included, is not looked at.
    EXPECT_EQ(call("owner_import", json::Value(json::Object{{"pack", pack}, {"admin_token", "x"}})),
              error_answer("ADMIN_REQUIRED"));
}

// One way to spoil a good event, with the code it must answer. The label only names the row in a
// failure message.
struct BadInput {
    const char* label;
    // Gets the whole event by reference, so a row can change one field or replace the event
    // altogether, as the last row does.
    std::function<void(json::Value& event)> change;
    std::string_view code;
};

// Adds the key when the event lacks it, which the row with a note inside the event relies on.
void set(json::Value& event, std::string_view key, json::Value value) { event.as_object()[key] = std::move(value); }
// The context must still be an object here.
void set_context(json::Value& event, std::string_view key, json::Value value) {
    event.as_object()["context"].as_object()[key] = std::move(value);
}
// The digest decides how far a selection gets. Without it the reader refuses the shape with
// FEEDBACK_SCHEMA; with it the event is read, and the service then answers
// FEEDBACK_CANDIDATE_SOURCE.
json::Value selection(bool with_digest) {
    json::Object candidate{{"record_id", "VKR-CASE-001"}, {"target_index", 1}, {"target", "cụm cáp sạc"}};
    if (with_digest) candidate.insert("source_sha256", json::Value(std::string(64, 'a')));
    return json::Value(std::move(candidate));
}

TEST_F(FeedbackCommandTest, EachBadEventAnswersItsCodeAndWritesNothing) {
    // One good row first, so that the count at the end has a table to read and a known start.
    ASSERT_EQ(append(repair_feedback::feedback_event_to_value(event(1))), ok_answer(R"({"inserted":true})"));
    // An event is read before the service checks it, so FEEDBACK_SCHEMA rows never reach the
    // service. Rows that share a code, such as the FEEDBACK_CONTEXT ones, show that the event was
    // refused but not by which check.
    const BadInput cases[] = {
        // One row per check, in the order the checks run.
        {"event id", [](json::Value& e) { set(e, "event_id", "1234"); }, "FEEDBACK_ID"},
        {"session id", [](json::Value& e) { set_context(e, "session_id", "s"); }, "FEEDBACK_ID"},
        {"model", [](json::Value& e) { set_context(e, "model", "iPhone 14"); }, "FEEDBACK_CONTEXT"},
        {"family", [](json::Value& e) { set_context(e, "family", "SMC;DROP"); }, "FEEDBACK_CONTEXT"},
        {"pack version", [](json::Value& e) { set_context(e, "pack_version", ""); }, "FEEDBACK_CONTEXT"},
        {"recognition version", [](json::Value& e) { set_context(e, "recognition_version", std::string(121, 'v')); },
         "FEEDBACK_CONTEXT"},
        {"rule ids", [](json::Value& e) { set_context(e, "rule_ids", json::Value(json::Array(31, json::Value("r")))); },
         "FEEDBACK_CONTEXT"},
        {"suggested components", [](json::Value& e) { set_context(e, "suggested_components", json::Value(json::Array{json::Value("é")})); },
         "FEEDBACK_CONTEXT"},
        {"technical tokens", [](json::Value& e) { set_context(e, "technical_tokens", json::Value(json::Array{json::Value("")})); },
         "FEEDBACK_CONTEXT"},
        {"component", [](json::Value& e) { set(e, "component", "battery"); }, "FEEDBACK_ENUM"},
        {"operation", [](json::Value& e) { set(e, "operation", "SWAPPED"); }, "FEEDBACK_ENUM"},
        {"outcome", [](json::Value& e) { set(e, "outcome", ""); }, "FEEDBACK_ENUM"},
        {"NOT_TESTED on one side", [](json::Value& e) { set(e, "outcome", "NOT_TESTED"); }, "FEEDBACK_OUTCOME_CONFLICT"},
        {"a selection with a digest", [](json::Value& e) { set(e, "selected_candidate", selection(true)); },
         "FEEDBACK_CANDIDATE_SOURCE"},
        {"a selection as the page sends it", [](json::Value& e) { set(e, "selected_candidate", selection(false)); },
         "FEEDBACK_SCHEMA"},
        {"reported at", [](json::Value& e) { set(e, "reported_at", "2026-12-04"); }, "FEEDBACK_TIME"},
        // Shapes the readers refuse.
        {"a number where a text belongs", [](json::Value& e) { set(e, "event_id", 5); }, "FEEDBACK_SCHEMA"},
        {"a list of numbers", [](json::Value& e) { set_context(e, "rule_ids", json::Value(json::Array{json::Value(1)})); },
         "FEEDBACK_SCHEMA"},
        {"a note inside the event", [](json::Value& e) { set(e, "note", "n"); }, "FEEDBACK_SCHEMA"},
        {"a context of seven positions",
         [](json::Value& e) { set(e, "context", json::Value(json::Array(7, json::Value("x")))); }, "FEEDBACK_SCHEMA"},
        {"an event that is no record", [](json::Value& e) { e = json::Value("event"); }, "FEEDBACK_SCHEMA"},
    };
    for (const BadInput& c : cases) {
        // Built anew for each row so that changes do not add up. Event 2 is not stored yet, so one
        // accepted by mistake would raise the row count.
        json::Value e = repair_feedback::feedback_event_to_value(event(2));
        c.change(e);
        EXPECT_EQ(append(e), error_answer(c.code)) << c.label;
    }
    EXPECT_EQ(rows(), 1);
    // The same event without a change goes in, so each refusal above came from the change and not
    // from the event itself.
    EXPECT_EQ(append(repair_feedback::feedback_event_to_value(event(2))), ok_answer(R"({"inserted":true})"))
        << "the next call works";
}

TEST_F(FeedbackCommandTest, BadArgumentsAnswerTheirCodeAndWriteNothing) {
    const std::string event_text = json::compact_json_text(repair_feedback::feedback_event_to_value(event(1)));
    // Pastes the data in as text, which lets a case give a key twice.
    auto raw_call = [&](std::string_view data) {
        return shell_.call("repair_feedback_action", std::string(R"({"action":"append","data":)") + std::string(data) + "}");
    };
    // A key given twice keeps its last value, as the page's own JSON reading does.
    std::string twice = event_text;
    // Goes in just before the closing brace: {"a":1} would become {"a":1,"outcome":"FIXED"}. Were
    // the first outcome kept, the event would be valid and the call would succeed.
    twice.insert(twice.size() - 1, R"(,"outcome":"FIXED")");
    EXPECT_EQ(raw_call(R"({"event":)" + twice + "}"), error_answer("FEEDBACK_ENUM"));
    // The last note is a number, so the empty text is stored and not "n".
    EXPECT_EQ(raw_call(R"({"note":"n","note":4001,"event":)" + event_text + "}"), ok_answer(R"({"inserted":true})"))
        << "a note that is no text is an empty note";
    // The stored note is empty, so "changed" conflicts although the event is identical: the note
    // is part of what a retry must match.
    EXPECT_EQ(raw_call(R"({"event":)" + event_text + R"(,"note":"changed"})"), error_answer("FEEDBACK_ID_COLLISION"));

    const json::Value second = repair_feedback::feedback_event_to_value(event(2));
    EXPECT_EQ(append(second, json::Value(std::string(4001, 'n'))), error_answer("FEEDBACK_NOTE_LIMIT"));
    // None of these has an "event" or a "pack". take_member gives null both for data that is no
    // object and for a missing member, so all take the same way to FEEDBACK_SCHEMA.
    for (const char* data : {"[]", "null", "\"event\"", "{}"}) {
        EXPECT_EQ(raw_call(data), error_answer("FEEDBACK_SCHEMA")) << data;
        EXPECT_EQ(call("mark_exported", json::json_value_from_str(data).value()), error_answer("FEEDBACK_SCHEMA")) << data;
    }
    // Action names are matched exactly, upper and lower case included.
    EXPECT_EQ(call("List", json::Value()), error_answer("FEEDBACK_ACTION"));
    EXPECT_EQ(rows(), 1);
    // 4000 is the longest note taken, as 4001 was refused above. That refusal left no row, or this
    // other note under the same id would be a collision.
    EXPECT_EQ(append(second, json::Value(std::string(4000, 'n'))), ok_answer(R"({"inserted":true})"));
}

TEST_F(FeedbackCommandTest, AStoreChangedOrLockedOutsideTheProgramIsAnswered) {
    ASSERT_EQ(append(repair_feedback::feedback_event_to_value(event(1))), ok_answer(R"({"inserted":true})"));
    // Opened after the first append, so the file and its table exist. It stays open beside the
    // connections of the calls below.
    store::Connection outside = store::Connection::open(store_path().string()).value();
    // The refusal comes from the database itself, so it holds for connections other than the
    // command's too.
    EXPECT_FALSE(outside.exec("UPDATE rf_events SET note='x'"));
    EXPECT_FALSE(outside.exec("DELETE FROM rf_events"));
    const json::Value listed = answer_value(call("list", json::Value()));
    EXPECT_EQ(listed.get(std::size_t{0})->get("local_note")->as_string(), "");

    // Another program holds the write lock past the busy time-out (shortened here).
    FeedbackService impatient = feedback_service();
    // Only the opening is replaced; the other functions stay those of the real service.
    impatient.open_feedback_db = [](const std::filesystem::path& path) {
        return repair_feedback::open_feedback_db(path, std::chrono::milliseconds(50));
    };
    shell_.use(repair_feedback_action_command(impatient));
    // IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first write
    // and leave the append free to go through.
    ASSERT_TRUE(outside.exec("BEGIN IMMEDIATE"));
    EXPECT_EQ(append(repair_feedback::feedback_event_to_value(event(2, 2))), error_answer("FEEDBACK_DB"));
    ASSERT_TRUE(outside.exec("ROLLBACK"));
    EXPECT_EQ(rows(), 1);
    // The event refused under the lock now goes in, so a caller may send it again after
    // FEEDBACK_DB.
    EXPECT_EQ(append(repair_feedback::feedback_event_to_value(event(2, 2))), ok_answer(R"({"inserted":true})"));

    // A payload made unreadable behind the program's back.
    ASSERT_TRUE(outside.exec("DROP TRIGGER rf_no_update"));
    // Works only now that the trigger is gone. The payload is still valid JSON but no event, and
    // such a stored row answers FEEDBACK_JSON, not the FEEDBACK_SCHEMA given for bad call data.
    ASSERT_TRUE(outside.exec("UPDATE rf_events SET payload='{\"event_id\":1}' WHERE rowid=1"));
    EXPECT_EQ(call("list", json::Value()), error_answer("FEEDBACK_JSON"));
    EXPECT_EQ(call("export", json::Value()), error_answer("FEEDBACK_JSON"));
    // A pack in positional form that the reader accepts, so the error comes from the stored row
    // and not from the pack.
    EXPECT_EQ(call("mark_exported", json::Value(json::Object{{"pack", json::Value(json::Array{1, json::Value::empty_array(), "d"})}})),
              error_answer("FEEDBACK_JSON"));
}

}  // namespace
}  // namespace vkr
