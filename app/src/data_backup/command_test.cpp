// data_backup_action: the restart that needs a staged restore, and the service's own answers.
#include <gtest/gtest.h>

#include "command_list.h"
#include "data_backup/command.h"
#include "shell/test_support.h"

namespace vkr {
namespace {

using test_support::error_answer;
using test_support::ok_answer;
using test_support::ShellHarness;

TEST(DataGate, RestartWithoutAStagedRestoreIsRefused) {
    ShellHarness shell{command_list()};
    EXPECT_EQ(shell.call("data_backup_action", R"({"action":"restart","data":{}})"), error_answer("RESTORE_NOT_PENDING"));
    EXPECT_EQ(shell.app.restarts.load(), 0);
}

TEST(BlockingTasks, CodesAndValuesOfTheServicePassThrough) {
    ShellHarness shell{command_list()};
    auto restore = [](std::string action, json::Value data) -> Result<json::Value> {
        if (action == "status") return json::Value(json::Object{{"got", std::move(data)}});
        return fail("BACKUP_ACTION");
    };
    shell.use(data_backup_action_command({.restore_full_backup = restore}));
    EXPECT_EQ(shell.call("data_backup_action", R"({"action":"status","data":[1]})"), ok_answer(R"({"got":[1]})"));
    EXPECT_EQ(shell.call("data_backup_action", R"({"action":"nope","data":null})"), error_answer("BACKUP_ACTION"));
}

}  // namespace
}  // namespace vkr
