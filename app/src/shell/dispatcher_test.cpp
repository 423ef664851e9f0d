// The dispatcher on rows made for the test: what a row's outcome and its faults become,
// inline and on the runtime. (The program's own list is tested in command_list_test.)
#include "shell/dispatcher.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "shell/test_support.h"

namespace vkr::shell {
namespace {

using test_support::Answer;
using test_support::error_answer;
using test_support::ok_answer;

Outcome answers_its_argument(Env&, CommandArgs& args) { return args.value("v"); }
Outcome throws(Env&, CommandArgs&) { throw std::runtime_error("fault in a handler"); }
Outcome restarts(Env& env, CommandArgs&) {
    env.app.request_restart();
    return Outcome::restarting();
}

std::vector<Command> rows() {
    return {
        {"inline_value", Runs::Inline, kCommandFaultCode, answers_its_argument},
        {"async_value", Runs::Async, kCommandFaultCode, answers_its_argument},
        {"inline_fault", Runs::Inline, "INLINE_FAULT", throws},
        {"async_fault", Runs::Async, "ASYNC_FAULT", throws},
        {"inline_restart", Runs::Inline, kCommandFaultCode, restarts},
    };
}

TEST(Dispatcher, AnswersAreTheHandlersAndFaultsTheRowsCode) {
    test_support::ShellHarness shell{rows()};
    const struct {
        const char* command;
        const char* args;
        Answer expected;
    } cases[] = {
        {"inline_value", R"({"v":[1]})", ok_answer("[1]")},
        {"async_value", R"({"v":{"b":1,"a":2}})", ok_answer(R"({"a":2,"b":1})")},
        {"async_value", R"({})", error_answer("invalid args `v` for command `async_value`: missing required key v")},
        {"inline_fault", R"({})", error_answer("INLINE_FAULT")},
        {"async_fault", R"({})", error_answer("ASYNC_FAULT")},
    };
    for (const auto& c : cases) EXPECT_EQ(shell.call(c.command, c.args), c.expected) << c.command << " " << c.args;
}

TEST(Dispatcher, ARestartingOutcomeLeavesTheCallUnanswered) {
    test_support::ShellHarness shell{rows()};
    test_support::CapturedReply captured;
    ASSERT_TRUE(shell.invoke("inline_restart", "{}", captured.reply()));
    // Inline: the handler has run by now.
    EXPECT_EQ(shell.app.restarts.load(), 1);
    EXPECT_FALSE(captured.settled_now());
}

}  // namespace
}  // namespace vkr::shell
