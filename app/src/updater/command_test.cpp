// updater_action: the disabled updater's fixed answers.
#include <gtest/gtest.h>

#include <string>

#include "command_list.h"
#include "shell/test_support.h"

namespace vkr {
namespace {

using test_support::Answer;
using test_support::error_answer;
using test_support::ok_answer;
using test_support::ShellHarness;

// Each request goes in as JSON text under the command's registered name, so the test covers the
// command list and argument handling as well as the dispatch.
TEST(UpdaterAction, AnswersAsADisabledUpdater) {
    ShellHarness shell{command_list()};
    // The version is spelled out here while the updater takes it from kAppVersion, so a version
    // change must be made in this string too.
    const std::string status = R"({"busy":false,"disabled":true,"phase":"disabled","version":"0.3.1-md32.0"})";
    // "Status" and "status " differ from "status" by one character and so get the error, which
    // pins exact matching.
    struct Case {
        const char* args;
        Answer expected;
    } cases[] = {
        {R"({"action":"status","data":{"anything":[1,2]}})", ok_answer(status)},
        {R"({"action":"status"})", ok_answer(status)},
        {R"({"action":"status","data":null})", ok_answer(status)},
        {R"({"action":"guard","data":{"dirty":true}})", ok_answer(R"({"disabled":true})")},
        {R"({"action":"ready"})", ok_answer(R"({"disabled":true})")},
        {R"({"action":"Status"})", error_answer("UPDATE_DISABLED")},
        {R"({"action":"status "})", error_answer("UPDATE_DISABLED")},
        {R"({"action":"check","data":{"channel":"beta"}})", error_answer("UPDATE_DISABLED")},
        {R"({"action":"install","data":{"permit":true}})", error_answer("UPDATE_DISABLED")},
    };
    // One shell serves all the cases in order; the streamed arguments name the failing one.
    for (const Case& c : cases) EXPECT_EQ(shell.call("updater_action", c.args), c.expected) << c.args;
    // "guard" with dirty work changed nothing.
    EXPECT_FALSE(shell.states.updater->is_installing());
}

}  // namespace
}  // namespace vkr
