// atlas_region: its asset id is bounded in bytes and its level in depth.
#include <gtest/gtest.h>

#include <string>

#include "atlas_region/command.h"
#include "command_list.h"
#include "shell/test_support.h"

namespace vkr {
namespace {

using test_support::error_answer;
using test_support::ok_answer;
using test_support::ShellHarness;

TEST(RunnerLimits, IdsAndLevelsAreBoundedInBytes) {
    ShellHarness shell{command_list()};
    auto worker = [](std::string, auto, auto, auto) -> Result<json::Value> { return json::Value("reached"); };
    shell.use(atlas_region_command({.atlas_region_worker = worker}));
    const std::string id256(256, 'a');
    const std::string id257(257, 'a');
    auto region = [](const std::string& id, int level) {
        return R"({"assetId":")" + id + R"(","x":0,"y":0,"level":)" + std::to_string(level) + "}";
    };
    EXPECT_EQ(shell.call("atlas_region", region(id256, 8)), ok_answer("\"reached\""));
    EXPECT_EQ(shell.call("atlas_region", region(id257, 0)), error_answer("INVALID_REGION"));
    EXPECT_EQ(shell.call("atlas_region", region("a", 9)), error_answer("INVALID_REGION"));
    // 86 three-byte letters are 258 bytes: counted in bytes, not letters.
    std::string wide;
    for (int i = 0; i < 86; ++i) wide += "\xE1\xBB\x87";
    EXPECT_EQ(shell.call("atlas_region", region(wide, 0)), error_answer("INVALID_REGION"));
}

}  // namespace
}  // namespace vkr
