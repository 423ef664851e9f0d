// prototype_dispatch in a technician's program: the gate, then always the same refusal.
#include <gtest/gtest.h>

#include "command_list.h"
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

}  // namespace
}  // namespace vkr
