// repair_feedback_action: the owner refusals before the store opens, each action's data and
// answer, and an unusable data directory, all under the data gate.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "command_list.h"
#include "repair_feedback/command.h"
#include "shell/test_support.h"
#include "store/connection.h"

namespace vkr {
namespace {

using test_support::error_answer;
using test_support::ok_answer;
using test_support::ShellHarness;

// Feedback services standing in for the repair-feedback store, over an in-memory database.
struct FeedbackFakes {
    // Counts attempts to open the store, which shows whether an action was refused before that
    // step.
    int opens = 0;
    // The notes as the service receives them, after the command has turned a non-text note into
    // the empty text.
    std::vector<std::string> notes;
    // Empty until a pack has been read and handed to the service.
    std::optional<repair_feedback::Pack> marked;
};

// The functions keep a reference to fakes, so it must be alive for every call made through the
// shell.
void install_feedback_fakes(ShellHarness& shell, FeedbackFakes& fakes) {
    shell.use(repair_feedback_action_command({
        .open_feedback_db = [&fakes](const std::filesystem::path& path) -> Result<store::Connection> {
            ++fakes.opens;
            EXPECT_EQ(path.filename(), "repair-feedback-v1.sqlite");
            // Each open gives a new, empty database that is gone when the call closes it. Nothing
            // passes from one call to the next except through fakes.
            return store::Connection::open(":memory:");
        },
        .list_feedback_events = [](store::Connection&) -> Result<json::Value> { return json::Value::empty_array(); },
        .append_feedback_event = [&fakes](store::Connection&, const repair_feedback::Event& event,
                                          std::string_view note) -> Result<bool> {
            // Copied into a string, since the view points into the call's data and does not
            // outlive the call.
            fakes.notes.emplace_back(note);
            // Stands for a first insert when the id is "new", the id in kEvent; another id would
            // be answered as already there.
            return event.event_id == "new";
        },
        .export_technician_feedback = [](store::Connection&) -> Result<repair_feedback::Pack> {
            // Only two ids are set. The other fields keep their defaults, which is why the
            // expected export shows empty texts, empty lists and a null model.
            repair_feedback::Event event;
            event.event_id = "e1";
            event.context.session_id = "s1";
            return repair_feedback::Pack{1, {event}, "digest"};
        },
        .mark_feedback_exported = [&fakes](store::Connection&, const repair_feedback::Pack& pack) -> Status {
            fakes.marked = pack;
            return ok();
        },
    }));
}

// Right in shape only. The reader accepts it without a model, and values such as "c" or "o" pass
// because these fakes check nothing; the real service refuses unknown components and operations.
constexpr const char* kEvent =
    R"({"event_id":"new","context":{"session_id":"s","family":"f","rule_ids":[],"pack_version":"p",)"
    R"("recognition_version":"r","suggested_components":[],"technical_tokens":[]},"component":"c",)"
    R"("operation":"o","outcome":"u","reported_at":"t"})";

TEST(RepairFeedbackAction, OwnerActionsAreRefusedBeforeTheStoreOpens) {
    ShellHarness shell{command_list()};
    test_support::ScratchDir scratch;
    test_support::ScopedEnv data_dir("VKR_DORER_PROTOTYPE_DATA_DIR", (scratch / "data").string());
    FeedbackFakes fakes;
    install_feedback_fakes(shell, fakes);
    // The data is an empty object, so the refusal cannot depend on what the caller sends with the
    // action.
    for (const char* action : {"owner_list", "owner_import"}) {
        EXPECT_EQ(shell.call("repair_feedback_action", std::string(R"({"action":")") + action + R"(","data":{}})"),
                  error_answer("ADMIN_REQUIRED"));
    }
    // Both refusals return before the data directory is resolved, so no store file is made for
    // them.
    EXPECT_EQ(fakes.opens, 0);
    // Any other action opens (and so creates) the store first, an unknown one included.
    EXPECT_EQ(shell.call("repair_feedback_action", R"({"action":"purge","data":null})"), error_answer("FEEDBACK_ACTION"));
    EXPECT_EQ(fakes.opens, 1);
}

// Answers are compared as exact text, so the order of keys counts: "records" comes before
// "schema_version" and "sha256", whatever order the fields were set in.
TEST(RepairFeedbackAction, ActionsReadTheirDataAndAnswerSortedObjects) {
    ShellHarness shell{command_list()};
    test_support::ScratchDir scratch;
    test_support::ScopedEnv data_dir("VKR_DORER_PROTOTYPE_DATA_DIR", (scratch / "data").string());
    FeedbackFakes fakes;
    install_feedback_fakes(shell, fakes);
    // The data is pasted in unquoted, so it must itself be JSON text.
    auto call = [&](std::string action, std::string data) {
        return shell.call("repair_feedback_action", R"({"action":")" + action + R"(","data":)" + data + "}");
    };
    EXPECT_EQ(call("list", "null"), ok_answer("[]"));
    EXPECT_EQ(call("append", "{}"), error_answer("FEEDBACK_SCHEMA"));
    // A list has no "event" member, so it ends like the empty object above: a null event that the
    // reader refuses.
    EXPECT_EQ(call("append", "[1]"), error_answer("FEEDBACK_SCHEMA"));
    EXPECT_EQ(call("append", std::string(R"({"event":)") + kEvent + R"(,"note":5})"), ok_answer(R"({"inserted":true})"));
    EXPECT_EQ(call("append", std::string(R"({"event":)") + kEvent + R"(,"note":"n"})"), ok_answer(R"({"inserted":true})"));
    // Two entries for four appends: the refused ones never reached the service, and the number 5
    // arrived as the empty text.
    EXPECT_EQ(fakes.notes, (std::vector<std::string>{"", "n"})) << "a note that is no text is stored empty";
    EXPECT_EQ(call("export", "null"),
              ok_answer(R"({"records":[{"component":"","context":{"family":"","model":null,"pack_version":"",)"
                        R"("recognition_version":"","rule_ids":[],"session_id":"s1","suggested_components":[],)"
                        R"("technical_tokens":[]},"event_id":"e1","operation":"","outcome":"","reported_at":""}],)"
                        R"("schema_version":1,"sha256":"digest"})"));
    EXPECT_EQ(call("mark_exported", "{}"), error_answer("FEEDBACK_SCHEMA"));
    // The digest "d" matches nothing, yet the call succeeds: the command itself checks only the
    // pack's shape and leaves the rest to the service.
    EXPECT_EQ(call("mark_exported", std::string(R"({"pack":{"schema_version":1,"records":[)") + kEvent +
                                        R"(],"sha256":"d"}})"),
              ok_answer(R"({"exported":true,"received":false})"));
    // Stops the test here if no pack arrived, as the next line dereferences it.
    ASSERT_TRUE(fakes.marked);
    EXPECT_EQ(fakes.marked->records.size(), 1u);
}

TEST(RepairFeedbackAction, AnUnusableDataDirectoryIsAnswered) {
    ShellHarness shell{command_list()};
    test_support::ScratchDir scratch;
    // The parent must exist, or the plain file below could not be written and the path would
    // merely be missing.
    std::filesystem::create_directories(scratch / "file-parent");
    { std::ofstream(scratch / "file-parent" / "plain") << "x"; }
    // Names a plain file where a directory is needed, so no store can be placed under it.
    test_support::ScopedEnv data_dir("VKR_DORER_PROTOTYPE_DATA_DIR", (scratch / "file-parent" / "plain").string());
    // The failure happens while the gate is held and returns early from inside it, which is why a
    // second command is called afterwards.
    EXPECT_EQ(shell.call("repair_feedback_action", R"({"action":"list","data":null})"),
              error_answer("DATABASE_PATH_UNAVAILABLE"));
    // Nothing was left held: the next store command gets the gate.
    EXPECT_EQ(shell.call("prototype_dispatch", R"({"request":{}})"), error_answer("PROTOTYPE_DEBUG_ONLY"));
}

}  // namespace
}  // namespace vkr
