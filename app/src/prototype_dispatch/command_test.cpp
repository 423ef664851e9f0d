// prototype_dispatch in a technician's program (the gate, then always the same refusal) and
// in owner mode (the workflow, the research registry and the atlas entry, each on its own
// file in the data directory).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "atlas/atlas_db.h"
#include "data_backup/creation.h"
#include "data_backup/places.h"
#include "json/writer.h"
#include "command_list.h"
#include "prototype_dispatch/command.h"
#include "shell/test_support.h"

namespace vkr {
namespace {

using test_support::error_answer;
using test_support::ShellHarness;

// Reports whether a state's slot holds a value. The callback takes the optional by const
// reference, so looking at it changes nothing, and value() unwraps the result that `with` itself
// returns.
template <typename State>
bool holds_a_value(State& state) {
    return state.with([](const std::optional<json::Value>& value) { return value.has_value(); }).value();
}

// Runs the program's whole command list instead of one hand-built command, so it covers the
// command as the program registers it.
TEST(PrototypeDispatch, NeverSucceedsAndLeavesItsStatesEmpty) {
    ShellHarness shell{command_list()};
    // The request looks like an owner's, with an action, data and a token, and still gets the
    // refusal. Repeating it shows that one call leaves nothing behind that changes the next
    // answer.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(shell.call("prototype_dispatch", R"({"request":{"action":"atlas","data":{},"admin_token":"t"}})"),
                  error_answer("PROTOTYPE_DEBUG_ONLY"));
    }
    // The command requires these states to exist but must not fill them, not even after three
    // calls.
    EXPECT_FALSE(holds_a_value(*shell.states.prototype));
    EXPECT_FALSE(holds_a_value(*shell.states.research));
    EXPECT_FALSE(holds_a_value(*shell.states.diagnostic));
    EXPECT_FALSE(holds_a_value(*shell.states.workflow));
    // From here on the data gate answers first. The refusal is produced inside the gate's
    // callback, so with a restore staged that callback does not run and the gate's own code is the
    // answer. A null request gets as far as the gate too.
    test_support::StagedRestore staged;
    EXPECT_EQ(shell.call("prototype_dispatch", R"({"request":null})"), error_answer("RESTORE_RESTART_REQUIRED"));
}

// Member order matters: the environment override takes its path from the scratch folder, and the
// shell comes last. Destruction runs the other way, so the shell is gone before the variable is
// put back and the folder goes.
class OwnerDispatch : public ::testing::Test {
protected:
    // The request text is pasted into the envelope as it stands, so a test can send any JSON
    // value, such as `[1]` or `null`, in place of an object.
    test_support::Answer call(std::string_view request_json) {
        return *shell_.call("prototype_dispatch", R"({"request":)" + std::string(request_json) + "}");
    }
    // Only names the path. The file appears when an atlas call opens the store, or when a test
    // plants one.
    std::filesystem::path atlas_file() const { return scratch_ / "data" / atlas::kAtlasFileName; }

    test_support::ScratchDir scratch_;
    // Sends the data directory to a subfolder that the fixture does not create. Its absence can
    // then prove that a call opened no store. Owner mode is passed to the command below as true,
    // so these tests do not depend on VKR_OWNER_MODE.
    test_support::ScopedEnv data_dir_{"VKR_DORER_PROTOTYPE_DATA_DIR", (scratch_ / "data").string()};
    // The knowledge pack the build placed beside the program.
    ShellHarness shell_{{prototype_dispatch_command(
        true, [] { return Result<std::filesystem::path>(std::filesystem::path(VKR_EXECUTABLE_PATH).parent_path()); })}};
};

TEST_F(OwnerDispatch, HandsTheRequestToTheAtlas) {
    const test_support::Answer created = call(
        R"({"action":"create_source","data":{"title":"T","locator":"L","author":"A","rights_basis":"OWN_PHOTO",
            "rights_declared":true,"rights_evidence":"E"}})");
    ASSERT_TRUE(created.ok) << created.json;
    EXPECT_TRUE(std::filesystem::exists(atlas_file()));
    // Each call opens its own connection, so finding the source here shows that the first call
    // left it in the file and not just in memory. The request has no `data` at all, which the
    // atlas accepts for this action.
    const test_support::Answer inventory = call(R"({"action":"inventory"})");
    ASSERT_TRUE(inventory.ok) << inventory.json;
    EXPECT_NE(inventory.json.find(R"("rights_basis":"OWN_PHOTO")"), std::string::npos) << inventory.json;
}

TEST_F(OwnerDispatch, BadRequestsGetTheirCodeAndTheNextCallWorks) {
    struct Case {
        const char* request;
        const char* code;
    };
    // The first four have no usable action: no object, no name, or a blank one. Names are
    // case-sensitive. " research_search" shows the two halves of routing: the trimmed name picks
    // the research service, but the name is handed on with its space, so the registry does not
    // know it. The import names an unknown board and also has bad Base64; NOT_FOUND shows that the
    // board is judged first.
    const Case cases[] = {
        {"[1]", "REQUIRED_FIELD"},
        {"null", "REQUIRED_FIELD"},
        {R"({"data":{}})", "REQUIRED_FIELD"},
        {R"({"action":" "})", "REQUIRED_FIELD"},
        {R"({"action":"INVENTORY"})", "UNKNOWN_ACTION"},
        {R"({"action":"guided_nothing","data":{"session_id":"s"}})", "NOT_FOUND"},
        {R"({"action":"manual_nothing","data":{"case_ref":"c","actor":"a"}})", "UNKNOWN_ACTION"},
        {R"({"action":"workflow_run","data":{}})", "UNKNOWN_WORKFLOW_ACTION"},
        {R"({"action":" research_search"})", "UNKNOWN_RESEARCH_ACTION"},
        {R"({"action":"workflow_get","data":{"session_id":"00000000-0000-4000-8000-000000000000"}})",
         "SESSION_NOT_FOUND"},
        {R"({"action":"workflow_create","data":{"source_text":"x","source_type":"RAW_DORER_LOG","model":"iPhone14,2"}})",
         "IDENTITY_CONFIRMATION_REQUIRED"},
        {R"({"action":"research_review","data":{"candidate_id":"c","reviewer":"r","decision":"HOLD","reason":"x"}})",
         "NOT_FOUND"},
        {R"({"action":"import_asset","data":{"board_id":"b","side":"front","base64":"AAA"}})", "NOT_FOUND"},
    };
    // All cases share one shell and one data directory, so a refusal that left a store locked or
    // damaged would show in a later case or in the closing inventory.
    for (const Case& c : cases) EXPECT_EQ(call(c.request), error_answer(c.code)) << c.request;
    EXPECT_TRUE(call(R"({"action":"inventory"})").ok);
}

TEST_F(OwnerDispatch, ARefusedAtlasFileIsLeftAsItWas) {
    // The fixture leaves the data folder uncreated, and an output stream does not create missing
    // folders.
    std::filesystem::create_directories(atlas_file().parent_path());
    {
        // The inner scope closes the stream, so the bytes are on disk before the call opens the
        // file.
        std::ofstream out(atlas_file(), std::ios::binary);
        out << "this is no database, and it stays this way";
    }
    EXPECT_EQ(call(R"({"action":"inventory"})"), error_answer("DATABASE_ERROR"));
    std::ifstream in(atlas_file(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // A byte-for-byte comparison: a refused file must be neither replaced by a fresh database nor
    // written to, since it may be the owner's only copy.
    EXPECT_EQ(bytes.str(), "this is no database, and it stays this way");
}

TEST_F(OwnerDispatch, TheGateComesFirst) {
    test_support::StagedRestore staged;
    // One request for each service: atlas, workflow and research.
    for (const char* request : {R"({"action":"inventory"})", R"({"action":"workflow_list","data":{}})",
                                R"({"action":"research_import_known","data":{}})"}) {
        EXPECT_EQ(call(request), error_answer("RESTORE_RESTART_REQUIRED")) << request;
    }
    // The data directory is resolved and the stores are opened only inside the gate's callback, so
    // a closed gate leaves not even the folder.
    EXPECT_FALSE(std::filesystem::exists(scratch_ / "data"));
}

TEST_F(OwnerDispatch, WorkflowSessionsLiveInTheirOwnJournal) {
    // The source text is two JSON lines, a short header and then the panic body, whose product
    // equals the given model. The identity must be confirmed as well: without that flag, creation
    // is refused with IDENTITY_CONFIRMATION_REQUIRED, as in the bad requests above.
    const json::Value create = json::Object{
        {"action", "workflow_create"},
        {"data", json::Object{{"identity_confirmed", true},
                              {"model", "iPhone14,2"},
                              {"source_text", R"({"bug_type":"210","incident_id":"5E0A6B8C"})"
                                              "\n"
                                              R"({"product":"iPhone14,2","panicString":"panic(cpu 0 caller 0x1): SEP Panic"})"},
                              {"source_type", "RAW_DORER_LOG"}}},
    };
    const test_support::Answer created = call(json::compact_json_text(create));
    ASSERT_TRUE(created.ok) << created.json;
    EXPECT_NE(created.json.find(R"("state":"HYPOTHESIS_SET_ACTIVE")"), std::string::npos) << created.json;
    EXPECT_TRUE(std::filesystem::exists(scratch_ / "data" / kWorkflowJournalFile));
    // The fast diagnosis journal must not even be created; a session written there would mix the
    // two kinds.
    EXPECT_FALSE(std::filesystem::exists(scratch_ / "data" / "fast-diagnosis-vkr14.sqlite"));
    const test_support::Answer listed = call(R"({"action":"workflow_list","data":{}})");
    EXPECT_NE(listed.json.find(R"("model":"iPhone14,2")"), std::string::npos) << listed.json;
}

TEST_F(OwnerDispatch, TheShippedResearchIsImportedOnce) {
    ASSERT_TRUE(call(R"({"action":"research_import_known","data":{}})").ok);
    const test_support::Answer again = call(R"({"action":"research_import_known","data":{}})");
    ASSERT_TRUE(again.ok) << again.json;
    // The second import succeeds but adds nothing, so repeating it is harmless and creates no
    // duplicate candidates.
    EXPECT_NE(again.json.find(R"("imported_candidates":0)"), std::string::npos) << again.json;
    const test_support::Answer found = call(R"({"action":"research_search","data":{"query":"iPhone 13 Pro"}})");
    ASSERT_TRUE(found.ok) << found.json;
    EXPECT_NE(found.json.find(R"("id":"case-iphone13pro-smc-i2c")"), std::string::npos) << found.json;
    // Imported cases must not be counted as verified repairs.
    EXPECT_NE(found.json.find(R"("verified_repairs":0)"), std::string::npos) << found.json;
}

TEST_F(OwnerDispatch, WorkflowAndResearchStoresAreInEveryBackup) {
    // Both stores come into being with their first use, so one call to each service has to run
    // before the backup has anything to find.
    const json::Value create = json::Object{
        {"action", "workflow_create"},
        {"data", json::Object{{"identity_confirmed", true},
                              {"model", "iPhone14,2"},
                              {"source_text", "panic(cpu 0 caller 0x1): SEP Panic"},
                              {"source_type", "THIRD_PARTY_ANALYZER_OUTPUT"}}},
    };
    ASSERT_TRUE(call(json::compact_json_text(create)).ok);
    ASSERT_TRUE(call(R"({"action":"research_import_known","data":{}})").ok);
    const json::Value backup = data_backup::create_full_backup(scratch_ / "data", json::Value()).value();
    const std::filesystem::path folder = backup.get("path")->as_string().str();
    std::ifstream in(folder / "manifest.json", std::ios::binary);
    std::stringstream manifest_text;
    manifest_text << in.rdbuf();
    // Reading the manifest back through the backup's own parser also proves that the written text
    // is valid.
    const data_backup::Manifest manifest = data_backup::manifest_from_text(manifest_text.str()).value();
    std::set<std::string> paths;
    for (const data_backup::Entry& entry : manifest.files) paths.insert(entry.path);
    EXPECT_TRUE(paths.contains(std::string(kWorkflowJournalFile)));
    EXPECT_TRUE(paths.contains("research-registry-v1.sqlite"));
    // Being listed is not enough: the copy itself must lie under "files" at the path the manifest
    // gives.
    EXPECT_TRUE(std::filesystem::exists(folder / "files" / kWorkflowJournalFile));
}

}  // namespace
}  // namespace vkr
