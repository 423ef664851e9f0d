// The inline commands: the analysis command's bounds and the repair-feedback flow under the
// data gate.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "inline_commands.h"
#include "shell_test_support.h"
#include "store/connection.h"

namespace vkr {
namespace {

using test_support::Answer;
using test_support::error_answer;
using test_support::ShellHarness;

// The answer is compared as exact text, so `json` has to be written compactly and with its keys
// sorted.
Answer ok_answer(std::string json) { return {true, std::move(json)}; }

// `times` counts pieces, not bytes: a two-byte letter repeated 1,000,000 times gives 2,000,000
// bytes.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// One input to the handler. `name` separates no name (nullopt) from a name without characters,
// which is passed on to the analysis as a name.
struct AnalyzeCase {
    const char* label;
    std::string text;
    std::optional<std::string> name;
    std::string expected_error;  // empty: reaches the analysis
};

// Limits are inclusive and count bytes, not letters: 2,097,152 bytes pass and one more fails,
// 1,100,000 two-byte letters make 2,200,000 bytes and fail, and 100 three-byte letters make a name
// of 300 bytes, over the 256 allowed. The cases with both a bad text and a long name fix the
// order, since the error about the text has to win.
TEST(AnalyzeDorerLocal, BoundsAreCheckedInOrderAndInBytes) {
    const std::string blank_300(300, 'n');
    const AnalyzeCase cases[] = {
        {"exactly 2 MiB", std::string(2'097'152, 'a'), std::nullopt, ""},
        {"one byte over", std::string(2'097'153, 'a'), std::nullopt, "Dorer log exceeds 2 MiB limit"},
        {"two-byte letters, 2,000,000 bytes", repeat("\xC3\xA9", 1'000'000), std::nullopt, ""},
        {"two-byte letters, 2,200,000 bytes", repeat("\xC3\xA9", 1'100'000), std::nullopt,
         "Dorer log exceeds 2 MiB limit"},
        {"empty text before a long name", "", blank_300, "Dorer log is empty"},
        {"long text before a long name", std::string(2'097'153, 'a'), blank_300, "Dorer log exceeds 2 MiB limit"},
        {"name of 256 bytes", "x", std::string(256, 'n'), ""},
        {"name of 257 bytes", "x", std::string(257, 'n'), "Filename too long"},
        {"name of 100 three-byte letters", "x", repeat("\xE1\xBB\x87", 100), "Filename too long"},
        {"empty name is a name", "x", std::string(), ""},
        {"a single blank is analysed", " ", std::nullopt, ""},
    };
    for (const AnalyzeCase& c : cases) {
        ShellServices services;
        // The outer optional says whether the analysis ran, the inner one which name it got.
        // Assigning a nullopt name still engages the outer one, so "ran without a name" stays
        // distinct from "did not run".
        std::optional<std::optional<std::string>> analysed_name;
        services.reader_analyze = [&](std::string_view, const std::optional<std::string>& name) -> Result<json::Value> {
            analysed_name = name;
            return json::Value("analysis");
        };
        // The handler asks the updater before it looks at the bounds, so the errors expected here
        // hold only while no update is installing.
        Updater updater;
        auto outcome = analyze_dorer_local_handler(services, c.text, c.name, updater);
        if (c.expected_error.empty()) {
            EXPECT_TRUE(outcome.has_value()) << c.label;
            // Has to stop the test on failure, because the next line dereferences the outer
            // optional.
            ASSERT_TRUE(analysed_name.has_value()) << c.label;
            EXPECT_EQ(*analysed_name, c.name) << c.label;
        } else {
            ASSERT_FALSE(outcome.has_value()) << c.label;
            EXPECT_EQ(outcome.error().code, c.expected_error) << c.label;
            EXPECT_FALSE(analysed_name.has_value()) << c.label << ": no analysis work for a refused input";
        }
    }
}

TEST(AnalyzeDorerLocal, NullAndAbsentNamesAreNoNameThroughTheCommand) {
    ShellHarness shell;
    std::vector<std::optional<std::string>> names;
    shell.context.services.reader_analyze = [&](std::string_view, const std::optional<std::string>& name)
        -> Result<json::Value> {
        // Records what the command made of each call, in call order, for the comparison at the
        // end.
        names.push_back(name);
        // Built with "z" first although the answers below start with "a", which shows that the
        // reply is sorted by key and not by insertion.
        return json::Value(json::Object{{"z", 1}, {"a", 2}});
    };
    EXPECT_EQ(shell.call("analyze_dorer_local", R"({"rawText":"panic","sourceFilename":null})"),
              ok_answer(R"({"a":2,"z":1})"));
    EXPECT_EQ(shell.call("analyze_dorer_local", R"({"rawText":"panic"})"), ok_answer(R"({"a":2,"z":1})"));
    EXPECT_EQ(shell.call("analyze_dorer_local", R"({"rawText":"p\n","sourceFilename":"a.ips"})"),
              ok_answer(R"({"a":2,"z":1})"));
    EXPECT_EQ(names, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, "a.ips"}));
}

// Feedback services standing in for the repair-feedback store, over an in-memory database.
struct FeedbackFakes {
    // Lets a test tell a refusal given before the store was opened from one given after.
    int opens = 0;
    std::vector<std::string> notes;
    // Stays empty until mark_exported has got as far as the store.
    std::optional<repair_feedback::Pack> marked;
};

// Replaces the feedback services with lambdas that hold `fakes` by reference, so `fakes` has to
// live as long as commands are called on `shell`.
void install_feedback_fakes(ShellHarness& shell, FeedbackFakes& fakes) {
    auto& services = shell.context.services;
    services.open_feedback_db = [&fakes](const std::filesystem::path& path) -> Result<store::Connection> {
        ++fakes.opens;
        // Runs inside the command, so a wrong file name fails whichever test made the call.
        EXPECT_EQ(path.filename(), "repair-feedback-v1.sqlite");
        // An in-memory SQLite database lasts only as long as its connection. Nothing carries over
        // from one command to the next except what `fakes` records.
        return store::Connection::open(":memory:");
    };
    services.list_feedback_events = [](store::Connection&) -> Result<json::Value> { return json::Value::empty_array(); };
    services.append_feedback_event = [&fakes](store::Connection&, const repair_feedback::Event& event,
                                              std::string_view note) -> Result<bool> {
        fakes.notes.emplace_back(note);
        // Only the id "new" counts as inserted, the id kEvent carries; the command reports this
        // value as "inserted".
        return event.event_id == "new";
    };
    services.export_technician_feedback = [](store::Connection&) -> Result<repair_feedback::Pack> {
        repair_feedback::Event event;
        // Only the two ids are set, so the export test also shows how untouched fields are
        // written: empty texts, empty arrays and a null model.
        event.event_id = "e1";
        event.context.session_id = "s1";
        return repair_feedback::Pack{1, {event}, "digest"};
    };
    services.mark_feedback_exported = [&fakes](store::Connection&, const repair_feedback::Pack& pack) -> Status {
        fakes.marked = pack;
        return ok();
    };
}

// A complete event as the commands accept it. It has no "model" key, so the appends below also
// show that the model may be left out.
constexpr const char* kEvent =
    R"({"event_id":"new","context":{"session_id":"s","family":"f","rule_ids":[],"pack_version":"p",)"
    R"("recognition_version":"r","suggested_components":[],"technical_tokens":[]},"component":"c",)"
    R"("operation":"o","outcome":"u","reported_at":"t"})";

TEST(RepairFeedbackAction, OwnerActionsAreRefusedBeforeTheStoreOpens) {
    ShellHarness shell;
    test_support::ScratchDir scratch;
    // Keeps the test's data folder inside the scratch directory; "data" itself has not been
    // created at this point.
    test_support::ScopedEnv data_dir("VKR_DORER_PROTOTYPE_DATA_DIR", (scratch / "data").string());
    FeedbackFakes fakes;
    install_feedback_fakes(shell, fakes);
    for (const char* action : {"owner_list", "owner_import"}) {
        EXPECT_EQ(shell.call("repair_feedback_action", std::string(R"({"action":")") + action + R"(","data":{}})"),
                  error_answer("ADMIN_REQUIRED"));
    }
    EXPECT_EQ(fakes.opens, 0);
    // Any other action opens (and so creates) the store first, an unknown one included.
    EXPECT_EQ(shell.call("repair_feedback_action", R"({"action":"purge","data":null})"), error_answer("FEEDBACK_ACTION"));
    // Still one after three calls in all: the two owner actions added nothing, the unknown action
    // one.
    EXPECT_EQ(fakes.opens, 1);
}

TEST(RepairFeedbackAction, ActionsReadTheirDataAndAnswerSortedObjects) {
    ShellHarness shell;
    test_support::ScratchDir scratch;
    test_support::ScopedEnv data_dir("VKR_DORER_PROTOTYPE_DATA_DIR", (scratch / "data").string());
    FeedbackFakes fakes;
    install_feedback_fakes(shell, fakes);
    // `data` is pasted in as raw JSON, so "null" arrives as a JSON null and "[1]" as an array, not
    // as text.
    auto call = [&](std::string action, std::string data) {
        return shell.call("repair_feedback_action", R"({"action":")" + action + R"(","data":)" + data + "}");
    };
    EXPECT_EQ(call("list", "null"), ok_answer("[]"));
    // An object without an event and a value that is no object get the same code.
    EXPECT_EQ(call("append", "{}"), error_answer("FEEDBACK_SCHEMA"));
    EXPECT_EQ(call("append", "[1]"), error_answer("FEEDBACK_SCHEMA"));
    EXPECT_EQ(call("append", std::string(R"({"event":)") + kEvent + R"(,"note":5})"), ok_answer(R"({"inserted":true})"));
    EXPECT_EQ(call("append", std::string(R"({"event":)") + kEvent + R"(,"note":"n"})"), ok_answer(R"({"inserted":true})"));
    // Four appends were sent but two notes arrived, so the refused ones never reached the store.
    EXPECT_EQ(fakes.notes, (std::vector<std::string>{"", "n"})) << "a note that is no text is stored empty";
    EXPECT_EQ(call("export", "null"),
              ok_answer(R"({"records":[{"component":"","context":{"family":"","model":null,"pack_version":"",)"
                        R"("recognition_version":"","rule_ids":[],"session_id":"s1","suggested_components":[],)"
                        R"("technical_tokens":[]},"event_id":"e1","operation":"","outcome":"","reported_at":""}],)"
                        R"("schema_version":1,"sha256":"digest"})"));
    EXPECT_EQ(call("mark_exported", "{}"), error_answer("FEEDBACK_SCHEMA"));
    // The pack sits under its own key in `data`; the bare object above was refused for lacking it.
    EXPECT_EQ(call("mark_exported", std::string(R"({"pack":{"schema_version":1,"records":[)") + kEvent +
                                        R"(],"sha256":"d"}})"),
              ok_answer(R"({"exported":true,"received":false})"));
    ASSERT_TRUE(fakes.marked);
    EXPECT_EQ(fakes.marked->records.size(), 1u);
}

TEST(RepairFeedbackAction, AnUnusableDataDirectoryIsAnswered) {
    ShellHarness shell;
    test_support::ScratchDir scratch;
    std::filesystem::create_directories(scratch / "file-parent");
    { std::ofstream(scratch / "file-parent" / "plain") << "x"; }
    // The path names a regular file, so it cannot serve as a directory.
    test_support::ScopedEnv data_dir("VKR_DORER_PROTOTYPE_DATA_DIR", (scratch / "file-parent" / "plain").string());
    EXPECT_EQ(shell.call("repair_feedback_action", R"({"action":"list","data":null})"),
              error_answer("DATABASE_PATH_UNAVAILABLE"));
    // Nothing was left held: the next store command gets the gate.
    EXPECT_EQ(shell.call("prototype_dispatch", R"({"request":{}})"), error_answer("PROTOTYPE_DEBUG_ONLY"));
}

}  // namespace
}  // namespace vkr
