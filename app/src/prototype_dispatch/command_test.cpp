// prototype_dispatch in a technician's program (the gate, then always the same refusal) and
// in owner mode (the atlas entry on the data directory's atlas file).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "atlas/atlas_db.h"
#include "command_list.h"
#include "prototype_dispatch/command.h"
#include "shell/test_support.h"

namespace vkr {
namespace {

using test_support::error_answer;
using test_support::ShellHarness;

template <typename State>
bool holds_a_value(State& state) {
    return state.with([](const std::optional<json::Value>& value) { return value.has_value(); }).value();
}

TEST(PrototypeDispatch, NeverSucceedsAndLeavesItsStatesEmpty) {
    ShellHarness shell{command_list()};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(shell.call("prototype_dispatch", R"({"request":{"action":"atlas","data":{},"admin_token":"t"}})"),
                  error_answer("PROTOTYPE_DEBUG_ONLY"));
    }
    EXPECT_FALSE(holds_a_value(*shell.states.prototype));
    EXPECT_FALSE(holds_a_value(*shell.states.research));
    EXPECT_FALSE(holds_a_value(*shell.states.diagnostic));
    EXPECT_FALSE(holds_a_value(*shell.states.workflow));
    test_support::StagedRestore staged;
    EXPECT_EQ(shell.call("prototype_dispatch", R"({"request":null})"), error_answer("RESTORE_RESTART_REQUIRED"));
}

class OwnerDispatch : public ::testing::Test {
protected:
    test_support::Answer call(std::string_view request_json) {
        return *shell_.call("prototype_dispatch", R"({"request":)" + std::string(request_json) + "}");
    }
    std::filesystem::path atlas_file() const { return scratch_ / "data" / atlas::kAtlasFileName; }

    test_support::ScratchDir scratch_;
    test_support::ScopedEnv data_dir_{"VKR_DORER_PROTOTYPE_DATA_DIR", (scratch_ / "data").string()};
    ShellHarness shell_{{prototype_dispatch_command(true)}};
};

TEST_F(OwnerDispatch, HandsTheRequestToTheAtlas) {
    const test_support::Answer created = call(
        R"({"action":"create_source","data":{"title":"T","locator":"L","author":"A","rights_basis":"OWN_PHOTO",
            "rights_declared":true,"rights_evidence":"E"}})");
    ASSERT_TRUE(created.ok) << created.json;
    EXPECT_TRUE(std::filesystem::exists(atlas_file()));
    const test_support::Answer inventory = call(R"({"action":"inventory"})");
    ASSERT_TRUE(inventory.ok) << inventory.json;
    EXPECT_NE(inventory.json.find(R"("rights_basis":"OWN_PHOTO")"), std::string::npos) << inventory.json;
}

TEST_F(OwnerDispatch, BadRequestsGetTheirCodeAndTheNextCallWorks) {
    struct Case {
        const char* request;
        const char* code;
    };
    const Case cases[] = {
        {"[1]", "REQUIRED_FIELD"},
        {"null", "REQUIRED_FIELD"},
        {R"({"data":{}})", "REQUIRED_FIELD"},
        {R"({"action":" "})", "REQUIRED_FIELD"},
        {R"({"action":"INVENTORY"})", "UNKNOWN_ACTION"},
        {R"({"action":"guided_nothing","data":{"session_id":"s"}})", "NOT_FOUND"},
        {R"({"action":"manual_nothing","data":{"case_ref":"c","actor":"a"}})", "UNKNOWN_ACTION"},
        {R"({"action":"workflow_run","data":{}})", "PROTOTYPE_DEBUG_ONLY"},
        {R"({"action":" research_list"})", "PROTOTYPE_DEBUG_ONLY"},
        {R"({"action":"import_asset","data":{"board_id":"b","side":"front","base64":"AAA"}})", "NOT_FOUND"},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.request), error_answer(c.code)) << c.request;
    EXPECT_TRUE(call(R"({"action":"inventory"})").ok);
}

TEST_F(OwnerDispatch, ARefusedAtlasFileIsLeftAsItWas) {
    std::filesystem::create_directories(atlas_file().parent_path());
    {
        std::ofstream out(atlas_file(), std::ios::binary);
        out << "this is no database, and it stays this way";
    }
    EXPECT_EQ(call(R"({"action":"inventory"})"), error_answer("DATABASE_ERROR"));
    std::ifstream in(atlas_file(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), "this is no database, and it stays this way");
}

TEST_F(OwnerDispatch, TheGateComesFirst) {
    test_support::StagedRestore staged;
    EXPECT_EQ(call(R"({"action":"inventory"})"), error_answer("RESTORE_RESTART_REQUIRED"));
    EXPECT_FALSE(std::filesystem::exists(atlas_file()));
}

}  // namespace
}  // namespace vkr
