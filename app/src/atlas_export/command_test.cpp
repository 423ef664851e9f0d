// atlas_pack_backup: its pack id is bounded in bytes.
#include <gtest/gtest.h>

#include <string>

#include "atlas_export/command.h"
#include "command_list.h"
#include "shell/test_support.h"

namespace vkr {
namespace {

using test_support::error_answer;
using test_support::ok_answer;
using test_support::ShellHarness;

TEST(RunnerLimits, PackIdsAreBoundedInBytes) {
    ShellHarness shell{command_list()};
    // Answers the length of the id it receives, so the reply shows both that the service was
    // reached and what it was given.
    auto export_pack = [](std::string id) -> Result<json::Value> {
        return json::Value(static_cast<std::uint64_t>(id.size()));
    };
    shell.use(atlas_pack_backup_command({.export_manual_pack_backup = export_pack}));
    const std::string id257(257, 'a');
    EXPECT_EQ(shell.call("atlas_pack_backup", R"({"packId":")" + id257 + "\"}"), error_answer("INVALID_PACK"));
    // There is no lower bound: an empty id passes the length check and comes back as size 0.
    EXPECT_EQ(shell.call("atlas_pack_backup", R"({"packId":""})"), ok_answer("0"));
}

}  // namespace
}  // namespace vkr
