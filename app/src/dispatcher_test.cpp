// The command dispatcher: recognising names, reading arguments in order with the bridge's
// texts, and answering once. Services are replaced by fakes where a path needs them.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "shell_test_support.h"

namespace vkr {
namespace {

using test_support::Answer;
using test_support::error_answer;
using test_support::ShellHarness;

// Takes the JSON text exactly as the page would get it, so a string result has to be passed with
// its quotes.
Answer ok_answer(std::string json) { return {true, std::move(json)}; }

// Tries near misses of real names first and one exact name last, on the same shell. The last call
// shows that the harness does answer, so the silence before it comes from the names.
TEST(CommandNames, OnlyExactNamesAreHandled) {
    ShellHarness shell;
    // Gives the exact name at the end something to succeed with; the near misses must not get this
    // far.
    shell.context.services.sync_action_dispatch = [](std::string, json::Value) -> Result<json::Value> {
        return json::Value(true);
    };
    // Right length with one letter changed, other case, lengths no command has, blanks.
    for (std::string_view name : {"fast_actiom", "Fast_action", "analyze_dorer", "", "sync_action ",
                                  " sync_action", "SYNC_ACTION", "repair_feedback_actionx", "fast"}) {
        // A new capture for each name, so an answer to one cannot be taken for an answer to
        // another.
        test_support::CapturedReply captured;
        EXPECT_FALSE(invoke_dispatcher(shell.context, name, "{}", captured.reply())) << '"' << name << '"';
        EXPECT_FALSE(captured.settled_now()) << "an unhandled name must be left to the bridge";
    }
    // The same letters as " sync_action" and "SYNC_ACTION" above, now without the blank and in the
    // right case.
    EXPECT_EQ(shell.call("sync_action", R"({"action":"x"})"), ok_answer("true"));
}

// The names are written out here instead of read from the dispatcher's table, so a command dropped
// or renamed there fails this test.
TEST(CommandNames, EveryCommandOfTheTableIsHandled) {
    for (std::string_view name :
         {"fast_action", "sync_action", "atlas_region", "input_action", "updater_action", "atlas_dpi_action",
          "atlas_pack_backup", "data_backup_action", "prototype_dispatch", "analyze_dorer_local",
          "repair_feedback_action"}) {
        EXPECT_TRUE(find_command(name).has_value()) << name;
        // With no arguments at all, each answers (with an argument error), never hangs.
        ShellHarness shell;
        auto answer = shell.call(name, "{}");
        // Stops the test when no answer came, since the next line looks inside the optional.
        ASSERT_TRUE(answer.has_value()) << name;
        EXPECT_FALSE(answer->ok) << name;
    }
}

// Follows one text through two stages: first the plain sentence, then the JSON string made of it.
// The byte 0xFF never occurs in valid UTF-8 and comes out as U+FFFD, the three bytes EF BF BD, so
// the page still gets text it can parse.
TEST(CommandNames, NotFoundTextQuotesTheNameAsWellFormedJson) {
    EXPECT_EQ(command_not_found_text("fast_actiom"), "Command fast_actiom not found");
    EXPECT_EQ(error_string_to_invoke_error(command_not_found_text("Fast_action")), "\"Command Fast_action not found\"");
    EXPECT_EQ(error_string_to_invoke_error(command_not_found_text("a\xff")), "\"Command a\xEF\xBF\xBD not found\"");
}

// One refused call: the body to send and the whole text expected back. The label only tells the
// rows apart when one fails.
struct ArgumentCase {
    const char* label;
    const char* command;
    const char* args;
    const char* expected_error;
};

// Each case fails on the argument it names; the later arguments are never looked at.
const ArgumentCase kArgumentCases[] = {
    {"u32 negative", "atlas_region", R"({"assetId":"a","x":0,"y":0,"level":-1})",
     "invalid args `level` for command `atlas_region`: invalid value: integer `-1`, expected an unsigned 32-bit integer"},
    {"u32 fraction", "atlas_region", R"({"assetId":"a","x":0,"y":0,"level":1.5})",
     "invalid args `level` for command `atlas_region`: invalid type: floating point `1.5`, expected an unsigned 32-bit integer"},
    {"u32 whole float", "atlas_region", R"({"assetId":"a","x":1.0,"y":0,"level":0})",
     "invalid args `x` for command `atlas_region`: invalid type: floating point `1.0`, expected an unsigned 32-bit integer"},
    {"u32 too large", "atlas_region", R"({"assetId":"a","x":0,"y":4294967296,"level":0})",
     "invalid args `y` for command `atlas_region`: invalid value: integer `4294967296`, expected an unsigned 32-bit integer"},
    {"u32 text", "atlas_region", R"({"assetId":"a","x":"1","y":0,"level":0})",
     "invalid args `x` for command `atlas_region`: invalid type: string \"1\", expected an unsigned 32-bit integer"},
    {"u32 missing", "atlas_region", R"({"assetId":"a","x":0,"y":0})",
     "invalid args `level` for command `atlas_region`: missing required key level"},
    {"text null", "sync_action", R"({"action":null})",
     "invalid args `action` for command `sync_action`: invalid type: null, expected a string"},
    {"first failure wins", "fast_action", R"({"data":{}})",
     "invalid args `action` for command `fast_action`: missing required key action"},
    {"json value key required", "repair_feedback_action", R"({"action":"list"})",
     "invalid args `data` for command `repair_feedback_action`: missing required key data"},
    {"optional text ill-typed", "analyze_dorer_local", R"({"rawText":"x","sourceFilename":5})",
     "invalid args `sourceFilename` for command `analyze_dorer_local`: invalid type: integer `5`, expected a string"},
    {"input without data", "input_action", R"({"action":"get"})",
     "invalid args `data` for command `input_action`: missing required key data"},
    {"backup without data", "data_backup_action", R"({"action":"restart"})",
     "invalid args `data` for command `data_backup_action`: missing required key data"},
};

// Compares whole texts, so key, command, kind of fault and expectation are all pinned. The rows
// lie close to the limits: 4294967296 is 2^32, one more than 32 bits hold, and 1.0 is refused
// although it is a whole number, because it is written as a float. Where a body has several
// faults, as with {"data":{}} for fast_action, the answer names the key that is read first.
TEST(CommandArguments, RefusalsNameKeyCommandAndReason) {
    for (const ArgumentCase& c : kArgumentCases) {
        ShellHarness shell;
        // Raised only by the atlas_region service, so it proves something for that command's rows;
        // for the other rows the text alone decides.
        bool service_ran = false;
        shell.context.services.atlas_region_worker = [&](std::string, auto, auto, auto) -> Result<json::Value> {
            service_ran = true;
            return json::Value();
        };
        EXPECT_EQ(shell.call(c.command, c.args), error_answer(c.expected_error)) << c.label;
        EXPECT_FALSE(service_ran) << c.label;
    }
}

// Two kinds of bad body, both reported under the first key the command reads. "[1]" is valid JSON
// of the wrong shape, so its text is fixed. The second body breaks off after the colon, and there
// only the start of the text is compared, which leaves the parser's own wording free to change.
TEST(CommandArguments, ABodyThatIsNoObjectFailsOnTheFirstArgument) {
    ShellHarness shell;
    auto answer = shell.call("sync_action", "[1]");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->json, error_string_to_invoke_error(
                                "invalid args `action` for command `sync_action`: invalid type: sequence, expected a map"));
    answer = shell.call("sync_action", "{\"action\":");
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok);
    // The leading quote belongs to the answer: an error reaches the page as a JSON string.
    EXPECT_TRUE(answer->json.starts_with("\"invalid args `action` for command `sync_action`: ")) << answer->json;
}

// The fakes write down what reaches them, and the list is compared once at the end. Each call has
// its answer before the next one starts, so the list needs no lock although the runners work on
// other threads.
TEST(CommandArguments, AcceptedKindsReachTheService) {
    ShellHarness shell;
    std::vector<std::string> seen;
    shell.context.services.atlas_region_worker = [&](std::string id, std::uint32_t x, std::uint32_t y,
                                                     std::uint32_t level) -> Result<json::Value> {
        seen.push_back(id + ":" + std::to_string(x) + ":" + std::to_string(y) + ":" + std::to_string(level));
        return json::Value(true);
    };
    shell.context.services.sync_action_dispatch = [&](std::string action, json::Value data) -> Result<json::Value> {
        // Records only whether the value is null, which is the one difference this test is about.
        seen.push_back(action + ":" + (data.is_null() ? "null" : "value"));
        return json::Value(true);
    };
    // Two edges that must pass: an empty asset id and 4294967295, the largest unsigned 32-bit
    // value.
    EXPECT_EQ(shell.call("atlas_region", R"({"assetId":"","x":4294967295,"y":0,"level":8})"), ok_answer("true"));
    // An optional JSON value: absent and null are both handed on as null.
    EXPECT_EQ(shell.call("sync_action", R"({"action":"a"})"), ok_answer("true"));
    EXPECT_EQ(shell.call("sync_action", R"({"action":"b","data":null})"), ok_answer("true"));
    // Zero is a value, not an absence, so it must not arrive as null.
    EXPECT_EQ(shell.call("sync_action", R"({"action":"c","data":0})"), ok_answer("true"));
    // The first entry starts with a colon because the asset id before it is empty.
    EXPECT_EQ(seen, (std::vector<std::string>{":4294967295:0:8", "a:null", "b:null", "c:value"}));
}

// Takes managed states away one after the other and expects a refusal that names the field, not a
// crash.
TEST(ManagedStateLookup, AMissingStateIsRefusedWithTheStateText) {
    ShellHarness shell;
    shell.states.fast.reset();
    EXPECT_EQ(shell.call("fast_action", R"({"action":"x","data":null})"),
              error_answer("state not managed for field `state` on command `fast_action`"));
    // The same missing state as in the call before, but this command knows it under another field
    // name.
    EXPECT_EQ(shell.call("input_action", R"({"action":"get","data":null})"),
              error_answer("state not managed for field `fast` on command `input_action`"));
    // The fast state is still missing here, yet the refusal names the workflow state.
    shell.states.workflow.reset();
    EXPECT_EQ(shell.call("prototype_dispatch", R"({"request":{}})"),
              error_answer("state not managed for field `workflow` on command `prototype_dispatch`"));
}

// with() lends the held optional to the callback and wraps what the callback returns, hence the
// value() at the end.
template <typename State>
bool holds_a_value(State& state) {
    return state.with([](const std::optional<json::Value>& value) { return value.has_value(); }).value();
}

// Checks the refusal and also that nothing is left behind: after three calls, none of the four
// states may hold a value.
TEST(PrototypeDispatch, NeverSucceedsAndLeavesItsStatesEmpty) {
    ShellHarness shell;
    // Repeated so that a call which changed something would show in the answer to the next one.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(shell.call("prototype_dispatch", R"({"request":{"action":"atlas","data":{},"admin_token":"t"}})"),
                  error_answer("PROTOTYPE_DEBUG_ONLY"));
    }
    EXPECT_FALSE(holds_a_value(*shell.states.prototype));
    EXPECT_FALSE(holds_a_value(*shell.states.research));
    EXPECT_FALSE(holds_a_value(*shell.states.diagnostic));
    EXPECT_FALSE(holds_a_value(*shell.states.workflow));
    // Created only after the loop, because while it exists the answer is a different one: the
    // pending restore is reported even for a null request, ahead of the debug-only refusal.
    test_support::StagedRestore staged;
    EXPECT_EQ(shell.call("prototype_dispatch", R"({"request":null})"), error_answer("RESTORE_RESTART_REQUIRED"));
}

// Runs every row on one shell, so a change made by one action would show in a later row or in the
// check at the end.
TEST(UpdaterAction, AnswersAsADisabledUpdater) {
    ShellHarness shell;
    // Compared as text, so the order of the keys counts as much as their values.
    const std::string status = R"({"busy":false,"disabled":true,"phase":"disabled","version":"0.3.1-md32.0"})";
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
    // The rows show that "status" answers the same with extra data, null or none, and that names
    // match exactly: a capital letter or a trailing blank makes an action unknown. Unknown actions
    // and real ones such as "install" get the same refusal.
    for (const Case& c : cases) EXPECT_EQ(shell.call("updater_action", c.args), c.expected) << c.args;
    // "guard" with dirty work changed nothing.
    EXPECT_FALSE(shell.states.updater->is_installing());
}

// Sends three kinds of call from 24 threads at once, 72 in all: two kinds are answered on the
// calling thread, and "updater_action" goes through the runtime.
TEST(ConcurrentCalls, InlineAndAsynchronousCallsAllAnswer) {
    ShellHarness shell;
    // Echoes its input, so each answer can be traced to the call that asked for it.
    shell.context.services.reader_analyze = [](std::string_view text, const auto&) -> Result<json::Value> {
        return json::Value(std::string(text));
    };
    constexpr int kCallsPerKind = 24;
    // Given its full size before any thread starts, so no element moves while it is in use. Caller
    // i touches only the slots 3i to 3i + 2 (caller 2 has 6, 7 and 8), so the callers need no
    // lock.
    std::vector<test_support::CapturedReply> replies(3 * kCallsPerKind);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallsPerKind; ++i) {
        // The index is copied because the loop goes on changing it; what is captured by reference
        // outlives the threads, which are joined below.
        callers.emplace_back([&, i] {
            const std::string text = "r" + std::to_string(i);
            invoke_dispatcher(shell.context, "analyze_dorer_local", R"({"rawText":")" + text + "\"}",
                              replies[3 * i].reply());
            invoke_dispatcher(shell.context, "updater_action", R"({"action":"ready"})", replies[3 * i + 1].reply());
            invoke_dispatcher(shell.context, "prototype_dispatch", R"({"request":1})", replies[3 * i + 2].reply());
        });
    }
    // After the join every call has been handed over, but those given to the runtime may still be
    // running, which is why the answers are waited for.
    for (std::thread& caller : callers) caller.join();
    for (int i = 0; i < kCallsPerKind; ++i) {
        // The text differs for each caller, so a reply delivered to the wrong slot would be
        // noticed.
        EXPECT_EQ(replies[3 * i].wait(), ok_answer("\"r" + std::to_string(i) + "\""));
        EXPECT_EQ(replies[3 * i + 1].wait(), ok_answer(R"({"disabled":true})"));
        EXPECT_EQ(replies[3 * i + 2].wait(), error_answer("PROTOTYPE_DEBUG_ONLY"));
    }
}

}  // namespace
}  // namespace vkr
