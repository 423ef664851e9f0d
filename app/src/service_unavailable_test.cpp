// What still answers "SERVICE_UNAVAILABLE" because the service behind it is not in the program
// yet. When a subsystem arrives, its rows leave these lists (and its own tests take over);
// a row that no longer answers the code fails here until it is removed.
#include <gtest/gtest.h>

#include <vector>

#include "command_list.h"
#include "shell/service_unavailable.h"
#include "shell/test_support.h"

namespace vkr {
namespace {

using shell::kServiceUnavailable;
using test_support::error_answer;

struct PendingCall {
    const char* command;
    const char* args;
};

// Every command and action whose service is still missing, reached with valid arguments and
// past every guard and gate the shell applies. None is left.
const std::vector<PendingCall> kPendingCalls = {};

// Complete already: these never answer the code.
const PendingCall kCompleteCalls[] = {
    {"updater_action", R"({"action":"status"})"},
    {"sync_action", R"({"action":"status"})"},
    {"prototype_dispatch", R"({"request":{}})"},
    {"prototype_dispatch", R"({"request":{"action":"inventory"}})"},
    {"prototype_dispatch", R"({"request":{"action":"manual_inventory"}})"},
    {"fast_action", R"({"action":"fast_audit","data":{}})"},
    {"fast_action", R"({"action":"fast_intake","data":{}})"},
    {"repair_feedback_action", R"({"action":"owner_list","data":null})"},
    {"data_backup_action", R"({"action":"restart","data":null})"},
    {"atlas_dpi_action", R"({"action":"context","data":{}})"},
    {"atlas_region", R"({"assetId":"a","x":0,"y":0,"level":0})"},
    {"atlas_pack_backup", R"({"packId":"p"})"},
    {"data_backup_action", R"({"action":"status","data":null})"},
    {"analyze_dorer_local", R"({"rawText":"panic(cpu 0 caller 0x0): test","sourceFilename":null})"},
    {"input_action", R"({"action":"get","data":{"id":"0"}})"},
    {"input_action", R"({"action":"validate","data":{"text":"panic(cpu 0 caller 0x0): test"}})"},
    // No picture, so that no worker starts (in this test program it would be the tests).
    {"input_action", R"({"action":"ocr","data":{"job_id":"job-1","base64":"","rotation":0}})"},
    {"input_action", R"({"action":"cancel","data":{"job_id":"job-1"}})"},
    {"input_action", R"({"action":"diagnostics","data":null})"},
    {"input_action", R"({"action":"correction","data":{"session_id":"s","expected_revision":0,"execution_id":"e","note":"n"}})"},
};

TEST(ServiceUnavailable, CommandsAndActionsStillWaitingForTheirService) {
    // Owner mode, so that the owner route reaches the atlas's technician actions.
    test_support::ScopedEnv owner_mode("VKR_OWNER_MODE", "1");
    test_support::ShellHarness shell{command_list()};
    test_support::ScratchDir scratch;
    test_support::ScopedEnv data_dir("VKR_DORER_PROTOTYPE_DATA_DIR", (scratch / "data").string());
    for (const PendingCall& call : kPendingCalls) {
        EXPECT_EQ(shell.call(call.command, call.args), error_answer(kServiceUnavailable)) << call.command << call.args;
    }
    for (const PendingCall& call : kCompleteCalls) {
        auto answer = shell.call(call.command, call.args);
        ASSERT_TRUE(answer);
        EXPECT_NE(*answer, error_answer(kServiceUnavailable)) << call.command << call.args;
    }
}

}  // namespace
}  // namespace vkr
