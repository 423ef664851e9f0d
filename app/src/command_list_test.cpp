// The program's commands as the bridge sees them: recognising names, reading arguments in
// order with the bridge's texts, the states they ask for, the guards in front of their
// work, and answering once, whatever the work does. Services are replaced by fakes where a
// path needs them.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "analysis/command.h"
#include "atlas_export/command.h"
#include "atlas_region/command.h"
#include "base/versions.h"
#include "command_list.h"
#include "data_backup/command.h"
#include "online_sync/command.h"
#include "shell/bridged_shell_for_tests.h"
#include "shell/test_support.h"
#include "sync/data_gate.h"

namespace vkr {
namespace {

using shell::command_not_found_text;
using shell::error_string_to_invoke_error;
using test_support::error_answer;
using test_support::ok_answer;
using test_support::ShellHarness;

// A sync service that ignores the action and the data and gives `value` each time. The value is
// captured by copy, since the service is used after this function has returned.
SyncService sync_answering(json::Value value) {
    return {.sync_action_dispatch = [value](std::string, json::Value) -> Result<json::Value> { return value; }};
}

// Near misses must be turned down by the lookup itself. The sync fake answers "true" to anything,
// so a blank or a change of case that slipped through would show as a settled reply.
TEST(CommandNames, OnlyExactNamesAreHandled) {
    ShellHarness shell{command_list()};
    shell.use(sync_action_command(sync_answering(json::Value(true))));
    // Right length with one letter changed, other case, lengths no command has, blanks.
    for (std::string_view name : {"fast_actiom", "Fast_action", "analyze_dorer", "", "sync_action ",
                                  " sync_action", "SYNC_ACTION", "repair_feedback_actionx", "fast"}) {
        // A new reply for each name, so that one settled by an earlier name cannot be mistaken for
        // this one's.
        test_support::CapturedReply captured;
        // False tells the bridge that nobody took the call and that the not-found answer is its
        // own to give; a command that also settled the reply would answer twice.
        EXPECT_FALSE(shell.invoke(name, "{}", captured.reply())) << '"' << name << '"';
        EXPECT_FALSE(captured.settled_now()) << "an unhandled name must be left to the bridge";
    }
    // The counterpart of the loop: the exact name does reach the fake, so the refusals above are
    // due to the names and not to a command that is absent.
    EXPECT_EQ(shell.call("sync_action", R"({"action":"x"})"), ok_answer("true"));
}

TEST(CommandNames, EveryCommandOfTheTableIsHandled) {
    const std::vector<shell::Command> commands = command_list();
    // The names are spelled out rather than read from `commands`, so renaming or dropping a
    // command fails here. A command that is added is not noticed by this list.
    for (std::string_view name :
         {"fast_action", "sync_action", "atlas_region", "input_action", "updater_action", "atlas_dpi_action",
          "atlas_pack_backup", "data_backup_action", "prototype_dispatch", "analyze_dorer_local",
          "repair_feedback_action"}) {
        EXPECT_NE(shell::find_command(commands, name), nullptr) << name;
        // With no arguments at all, each answers (with an argument error), never hangs.
        ShellHarness shell{command_list()};
        // Each command has at least one required key, which is why an empty object is an error for
        // all of them.
        auto answer = shell.call(name, "{}");
        // Stops the test when no answer came, because the next line reads through the optional.
        ASSERT_TRUE(answer.has_value()) << name;
        EXPECT_FALSE(answer->ok) << name;
    }
}

// Two steps are checked: command_not_found_text makes the plain sentence, and
// error_string_to_invoke_error turns it into the JSON string that the page receives, quotes
// included.
TEST(CommandNames, NotFoundTextQuotesTheNameAsWellFormedJson) {
    EXPECT_EQ(command_not_found_text("fast_actiom"), "Command fast_actiom not found");
    EXPECT_EQ(error_string_to_invoke_error(command_not_found_text("Fast_action")), "\"Command Fast_action not found\"");
    // The byte 0xFF cannot occur in UTF-8, so it comes out as U+FFFD, the bytes EF BF BD, and the
    // answer stays readable as JSON.
    EXPECT_EQ(error_string_to_invoke_error(command_not_found_text("a\xff")), "\"Command a\xEF\xBF\xBD not found\"");
    // A long name is quoted by its start and its length only.
    EXPECT_EQ(command_not_found_text(std::string(100, 'x')), "Command " + std::string(48, 'x') + "... (100 bytes) not found");
}

// One refused call. A new row needs no code of its own: the test sends `args` to `command` and
// compares the whole error text.
struct ArgumentCase {
    const char* label;
    const char* command;
    // The body as raw text, not owned. One row points into kDeeplyNestedText, which therefore has
    // to stay defined above the table: within a file such objects are initialised in order, and
    // c_str() is taken while the table is built.
    const char* args;
    // Columns count bytes from 1. In kDeeplyNestedText 36 bytes precede the first bracket, so
    // column 162 is the 126th bracket; with the two objects already open that is nesting level
    // 128. In the invalid UTF-8 row the text's quote is byte 37, the letter 38 and the bad byte
    // 39.
    const char* expected_error;
};

// A text nested past the reader's limit inside one member.
const std::string kDeeplyNestedText =
    R"({"action":"validate","data":{"text":)" + std::string(130, '[') + std::string(130, ']') + "}}";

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
    {"long text quoted by its start", "atlas_region",
     R"({"assetId":"a","x":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaébbbbbbbbbbbbbbbbbbbb","y":0,"level":0})",
     "invalid args `x` for command `atlas_region`: invalid type: string \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"... (69 bytes), expected an unsigned 32-bit integer"},
    // A body that does not read names the field it fails in, whichever argument is read first.
    {"a lone surrogate in a nested field", "input_action", R"({"action":"validate","data":{"text":"a\ud800"}})",
     "invalid args `data.text` for command `input_action`: unexpected end of hex escape at line 1 column 45"},
    {"invalid UTF-8 in a nested field", "input_action", "{\"action\":\"validate\",\"data\":{\"text\":\"a\xff\"}}",
     "invalid args `data.text` for command `input_action`: invalid unicode code point at line 1 column 39"},
    {"a field after the first", "input_action", R"({"action":"validate","data":"\udc00"})",
     "invalid args `data` for command `input_action`: lone leading surrogate in hex escape at line 1 column 35"},
    {"a number out of range in a nested field", "input_action", R"({"action":"validate","data":{"text":1e400}})",
     "invalid args `data.text` for command `input_action`: number out of range at line 1 column 41"},
    {"nesting past the limit in a nested field", "input_action", kDeeplyNestedText.c_str(),
     "invalid args `data.text` for command `input_action`: recursion limit exceeded at line 1 column 162"},
    {"long text quoted escaped", "sync_action", R"("\n\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx")",
     "invalid args `action` for command `sync_action`: invalid type: string \"\\n\\\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"... (62 bytes), expected a map"},
};

TEST(CommandArguments, RefusalsNameKeyCommandAndReason) {
    for (const ArgumentCase& c : kArgumentCases) {
        // A harness per case, so that nothing a refused call leaves behind can affect the next
        // row.
        ShellHarness shell{command_list()};
        // Only the atlas_region fake sets this, so it adds a check for that command's rows; the
        // rows of the other commands rest on the error text.
        bool service_ran = false;
        // The generic parameters accept whatever the command passes. The return type has to be
        // spelled out, because a bare json::Value would otherwise be deduced.
        auto region = [&](std::string, auto, auto, auto) -> Result<json::Value> {
            service_ran = true;
            return json::Value();
        };
        shell.use(atlas_region_command({.atlas_region_worker = region}));
        EXPECT_EQ(shell.call(c.command, c.args), error_answer(c.expected_error)) << c.label;
        EXPECT_FALSE(service_ran) << c.label;
    }
}

// A body without keys gives no field to blame, so the refusal is put on the first argument the
// command reads, here `action`. That holds both for valid JSON of the wrong kind and for a body
// that is cut off.
TEST(CommandArguments, ABodyThatIsNoObjectFailsOnTheFirstArgument) {
    ShellHarness shell{command_list()};
    auto answer = shell.call("sync_action", "[1]");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->json, error_string_to_invoke_error(
                                "invalid args `action` for command `sync_action`: invalid type: sequence, expected a map"));
    // The text ends where a value should begin. Only the start of the refusal is compared, which
    // leaves the wording of the reader's own reason free.
    answer = shell.call("sync_action", "{\"action\":");
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok);
    EXPECT_TRUE(answer->json.starts_with("\"invalid args `action` for command `sync_action`: ")) << answer->json;
}

// The fakes write down what they are handed, so the final comparison covers the converted values
// as well as the order of the calls.
TEST(CommandArguments, AcceptedKindsReachTheService) {
    ShellHarness shell{command_list()};
    std::vector<std::string> seen;
    auto region = [&](std::string id, std::uint32_t x, std::uint32_t y, std::uint32_t level) -> Result<json::Value> {
        seen.push_back(id + ":" + std::to_string(x) + ":" + std::to_string(y) + ":" + std::to_string(level));
        return json::Value(true);
    };
    auto sync = [&](std::string action, json::Value data) -> Result<json::Value> {
        // Only null or not null is recorded, which is the distinction the three sync calls are
        // about.
        seen.push_back(action + ":" + (data.is_null() ? "null" : "value"));
        return json::Value(true);
    };
    shell.use(atlas_region_command({.atlas_region_worker = region}));
    shell.use(sync_action_command({.sync_action_dispatch = sync}));
    // 4294967295 is the largest unsigned 32-bit number and passes, while 4294967296 is refused in
    // the table above. The empty id is handed on too: the command leaves judging it to the
    // service.
    EXPECT_EQ(shell.call("atlas_region", R"({"assetId":"","x":4294967295,"y":0,"level":8})"), ok_answer("true"));
    // An optional JSON value: absent and null are both handed on as null.
    EXPECT_EQ(shell.call("sync_action", R"({"action":"a"})"), ok_answer("true"));
    EXPECT_EQ(shell.call("sync_action", R"({"action":"b","data":null})"), ok_answer("true"));
    // Zero is a value like any other and must not be taken for an absent one.
    EXPECT_EQ(shell.call("sync_action", R"({"action":"c","data":0})"), ok_answer("true"));
    EXPECT_EQ(seen, (std::vector<std::string>{":4294967295:0:8", "a:null", "b:null", "c:value"}));
}

// The refusal names the state as the command's own field does: the same missing `fast` state is
// called `state` by fast_action and `fast` by input_action.
TEST(ManagedStateLookup, AMissingStateIsRefusedWithTheStateText) {
    ShellHarness shell{command_list()};
    shell.states.fast.reset();
    EXPECT_EQ(shell.call("fast_action", R"({"action":"x","data":null})"),
              error_answer("state not managed for field `state` on command `fast_action`"));
    EXPECT_EQ(shell.call("input_action", R"({"action":"get","data":null})"),
              error_answer("state not managed for field `fast` on command `input_action`"));
    // The fast state is still missing at this point, yet the answer names `workflow`, the one this
    // command reports.
    shell.states.workflow.reset();
    EXPECT_EQ(shell.call("prototype_dispatch", R"({"request":{}})"),
              error_answer("state not managed for field `workflow` on command `prototype_dispatch`"));
}

// Each of 24 threads sends three calls to one shared shell. The echo makes every analysis answer
// carry its thread's number, so a reply delivered to the wrong caller is seen and not just a lost
// one.
TEST(ConcurrentCalls, InlineAndAsynchronousCallsAllAnswer) {
    ShellHarness shell{command_list()};
    auto echo = [](std::string_view text, const auto&) -> Result<json::Value> { return json::Value(std::string(text)); };
    shell.use(analyze_dorer_local_command({.reader_analyze = echo}));
    constexpr int kCallsPerKind = 24;
    // Sized in full before any thread starts and never resized, since the pending calls refer to
    // its elements. Thread i owns slots 3i to 3i + 2: thread 5 has 15, 16 and 17.
    std::vector<test_support::CapturedReply> replies(3 * kCallsPerKind);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallsPerKind; ++i) {
        // `i` is copied because the loop goes on changing it while the thread runs; the shell and
        // the replies can be shared by reference because the threads are joined before either goes
        // away.
        callers.emplace_back([&, i] {
            const std::string text = "r" + std::to_string(i);
            shell.invoke("analyze_dorer_local", R"({"rawText":")" + text + "\"}", replies[3 * i].reply());
            shell.invoke("updater_action", R"({"action":"ready"})", replies[3 * i + 1].reply());
            shell.invoke("prototype_dispatch", R"({"request":1})", replies[3 * i + 2].reply());
        });
    }
    // Joining shows only that every invoke has returned. An answer may still be on its way, which
    // is why the replies are waited for below.
    for (std::thread& caller : callers) caller.join();
    for (int i = 0; i < kCallsPerKind; ++i) {
        EXPECT_EQ(replies[3 * i].wait(), ok_answer("\"r" + std::to_string(i) + "\""));
        EXPECT_EQ(replies[3 * i + 1].wait(), ok_answer(R"({"disabled":true})"));
        EXPECT_EQ(replies[3 * i + 2].wait(), error_answer("PROTOTYPE_DEBUG_ONLY"));
    }
}

// While a long holder has the data gate (a backup, a large export being marked), backup
// statuses and repair-feedback calls that wait for it, more than the light lane and the
// bridge have threads, hold up neither: the updater's status is answered meanwhile, and
// every waiting call once the gate is let go of.
TEST(ConcurrentCalls, TheUpdatersStatusIsAnsweredWhileCallsWaitForTheDataGate) {
    test_support::ScratchDir scratch;
    // Keeps the data directory inside the scratch folder for as long as this object lives, so the
    // calls do not touch a real one.
    test_support::ScopedEnv data_dir("VKR_DORER_PROTOTYPE_DATA_DIR", (scratch / "data").string());
    std::vector<std::future<httplib::Result>> waiting;  // outlives the bridge's calls
    test_support::BridgedShell program{command_list(), platform::BridgeOptions{}};
    // Declared after `waiting` and `program`, so it is destroyed before them. When an ASSERT
    // returns early, the gate is let go of first, then the bridge ends, and last the futures,
    // whose destructors block until their calls have finished, can complete.
    auto holder = sync::acquire_data_gate();
    ASSERT_TRUE(holder.has_value());
    const struct {
        const char* command;
        const char* args;
        // How many such calls wait at once, 8 + 2 = 10 in all. Lowering them below the number of
        // threads would let the test pass without showing that waiting calls take none away.
        int calls;
    } gated[] = {
        {"data_backup_action", R"({"action":"status","data":{}})", 8},
        {"repair_feedback_action", R"({"action":"list","data":{}})", 2},
    };
    int sent = 0;
    for (const auto& c : gated) {
        for (int i = 0; i < c.calls; ++i, ++sent) {
            // The launch policy matters: a deferred call would not be sent before its get(), so it
            // would never be counted as reached while the gate is held.
            waiting.push_back(std::async(std::launch::async, [&program, c] { return program.call(c.command, c.args); }));
        }
    }
    // Looks every 10 ms and gives up after about 60 seconds, so a slow machine is tolerated and a
    // stuck call still ends the test.
    for (int waited_ms = 0; program.reached() < sent && waited_ms < 60'000; waited_ms += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Without all ten calls inside, an answer from the updater would say nothing about waiting
    // calls.
    ASSERT_EQ(program.reached(), sent) << "the gated calls did not all reach the commands";

    // Made while `holder` still has the gate; the wait ends only if this command needs neither the
    // gate nor a thread that the ten calls occupy.
    auto status = program.call("updater_action", R"({"action":"status"})");
    ASSERT_TRUE(status) << httplib::to_string(status.error());
    // The body is compared as text, so the order of the keys counts. The version comes from
    // kAppVersion and follows it.
    EXPECT_EQ(status->body, R"({"ok":true,"value":{"busy":false,"disabled":true,"phase":"disabled","version":")" +
                                std::string(kAppVersion) + R"("}})");
    for (auto& call : waiting) {
        // A wait of zero only polls. A ready future here would mean that the call was answered
        // without waiting for the gate.
        EXPECT_NE(call.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "passed the held gate";
    }

    // Overwriting the result with an error destroys the gate it held, which is what releases it.
    // This has to come before the get() calls below, which would otherwise wait for ever.
    holder = fail("released");
    for (auto& call : waiting) {
        auto answered = call.get();
        ASSERT_TRUE(answered) << httplib::to_string(answered.error());
        EXPECT_TRUE(answered->body.starts_with(R"({"ok":true,"value":)")) << answered->body.substr(0, 200);
    }
}

// Marks an update as being installed for the length of a scope, so the mark is cleared even when
// an ASSERT leaves the test early. The end sets false rather than the earlier value, so two of
// these must not overlap on one updater.
struct InstallingUpdate {
    explicit InstallingUpdate(shell::Updater& updater) : updater(updater) { updater.installing = true; }
    ~InstallingUpdate() { updater.installing = false; }
    // Not owned: the updater has to outlive this object, which the test ensures by declaring the
    // shell first.
    shell::Updater& updater;
};

// Several rows have something else to object to, such as an empty text or an owner's action
// without a token. Getting the update's code back shows that the guard comes before those checks.
TEST(UpdateGuard, RefusesGuardedCommandsBeforeAnyOtherCheck) {
    ShellHarness shell{command_list()};
    InstallingUpdate installing(*shell.states.updater);
    struct Case {
        const char* command;
        // Owned text, because one row is put together at run time: 257 bytes, one more than a pack
        // id may have.
        std::string args;
        // The backup command has its own code, UPDATE_BUSY, for the same situation, and gives it
        // even for a status.
        const char* code;
    } cases[] = {
        {"analyze_dorer_local", R"({"rawText":""})", "UPDATE_INSTALLING"},
        {"fast_action", R"({"action":"fast_audit","data":null})", "UPDATE_INSTALLING"},
        {"atlas_region", R"({"assetId":"a","x":0,"y":0,"level":9})", "UPDATE_INSTALLING"},
        {"atlas_pack_backup", R"({"packId":"p"})", "UPDATE_INSTALLING"},
        // A pack id over its byte limit is still refused for the update first.
        {"atlas_pack_backup", R"({"packId":")" + std::string(257, 'a') + R"("})", "UPDATE_INSTALLING"},
        {"atlas_dpi_action", R"({"action":"x","data":null})", "UPDATE_INSTALLING"},
        {"input_action", R"({"action":"save","data":null})", "UPDATE_INSTALLING"},
        {"data_backup_action", R"({"action":"restart","data":null})", "UPDATE_BUSY"},
        {"data_backup_action", R"({"action":"status","data":null})", "UPDATE_BUSY"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell.call(c.command, c.args), error_answer(c.code)) << c.command;

    // Not guarded: the updater itself, sync, feedback and the input runtime's read-only actions.
    EXPECT_EQ(shell.call("updater_action", R"({"action":"ready"})"), ok_answer(R"({"disabled":true})"));
    shell.use(sync_action_command(sync_answering(json::Value(1))));
    EXPECT_EQ(shell.call("sync_action", R"({"action":"status"})"), ok_answer("1"));
    // The owner check's refusal is the sign of success here: the call has got past the point where
    // a guarded command would have stopped.
    EXPECT_EQ(shell.call("repair_feedback_action", R"({"action":"owner_list","data":null})"),
              error_answer("ADMIN_REQUIRED"));
    // What these actions answer is left open, since only the absence of the update's refusal
    // matters.
    for (const char* action : {"get", "cancel", "diagnostics"}) {
        auto answer = shell.call("input_action", std::string(R"({"action":")") + action + R"(","data":null})");
        ASSERT_TRUE(answer);
        EXPECT_NE(*answer, error_answer("UPDATE_INSTALLING")) << action;
    }
}

// The commands that work on the stores are refused while a restore waits for its restart;
// analysis, tiles and the restart itself must still work, or the user could not get out of that
// state.
TEST(DataGate, AStagedRestoreRefusesStoreWorkButNotTheRest) {
    ShellHarness shell{command_list()};
    test_support::ScratchDir scratch;
    test_support::ScopedEnv data_dir("VKR_DORER_PROTOTYPE_DATA_DIR", (scratch / "data").string());
    // Fixed texts, so an answer carrying one shows that the command went through to its service.
    // With fakes in place the test speaks for the commands alone: a gate asked for inside a real
    // service would not show here.
    auto analyse = [](std::string_view, const auto&) -> Result<json::Value> { return json::Value("analysed"); };
    auto region = [](std::string, auto, auto, auto) -> Result<json::Value> { return json::Value("tile"); };
    shell.use(analyze_dorer_local_command({.reader_analyze = analyse}));
    shell.use(atlas_region_command({.atlas_region_worker = region}));
    test_support::StagedRestore staged;
    // No token is sent, and the staged restore is still what the answer names.
    EXPECT_EQ(shell.call("repair_feedback_action", R"({"action":"owner_import","data":{}})"),
              error_answer("RESTORE_RESTART_REQUIRED"));
    EXPECT_EQ(shell.call("prototype_dispatch", R"({"request":{}})"), error_answer("RESTORE_RESTART_REQUIRED"));
    EXPECT_EQ(shell.call("fast_action", R"({"action":"fast_intake","data":{}})"),
              error_answer("RESTORE_RESTART_REQUIRED"));
    EXPECT_EQ(shell.call("atlas_dpi_action", R"({"action":"x","data":null})"), error_answer("RESTORE_RESTART_REQUIRED"));
    // The owner's audit is refused before the gate, whatever waits.
    EXPECT_EQ(shell.call("fast_action", R"({"action":"fast_audit","data":{},"adminToken":"secret"})"),
              error_answer("ADMIN_REQUIRED"));
    EXPECT_EQ(shell.call("analyze_dorer_local", R"({"rawText":"x"})"), ok_answer("\"analysed\""));
    EXPECT_EQ(shell.call("atlas_region", R"({"assetId":"a","x":1,"y":2,"level":3})"), ok_answer("\"tile\""));

    // "restart" asks the application for the restart and never answers.
    test_support::CapturedReply restart;
    // Uses invoke, which hands over a reply and returns; waiting for an answer, as `call` does,
    // would not suit an action that gives none.
    ASSERT_TRUE(shell.invoke("data_backup_action", R"({"action":"restart","data":null})", restart.reply()));
    // The restart is asked for on a worker of its own, which a call made after it may
    // overtake; meanwhile other calls are still answered.
    EXPECT_EQ(shell.call("updater_action", R"({"action":"ready"})"), ok_answer(R"({"disabled":true})"));
    // Has to come before the two checks below: until the worker has run, the count may still be 0
    // and an unsettled reply would prove nothing.
    ASSERT_TRUE(shell.app.wait_for_restarts(1));
    EXPECT_EQ(shell.app.restarts.load(), 1);
    EXPECT_FALSE(restart.settled_now());
}

// An exception thrown in a service must become the command's fixed code. The exception's own text
// does not appear in the answer, and the next call has to work as usual.
TEST(BlockingTasks, AnAbnormalEndIsAnsweredWithTheCommandsCode) {
    ShellHarness shell{command_list()};
    // Read by the fakes through a reference and changed only between calls, after the earlier one
    // has been answered.
    bool fail_next = true;
    auto maybe_throw = [&fail_next]() -> Result<json::Value> {
        if (fail_next) throw std::runtime_error("fault inside the service");
        return json::Value("fine");
    };
    // Takes any number and kind of arguments, so the same fake fits four services whose signatures
    // differ.
    auto any_arguments = [&](auto&&...) { return maybe_throw(); };
    shell.use(sync_action_command({.sync_action_dispatch = any_arguments}));
    shell.use(atlas_region_command({.atlas_region_worker = any_arguments}));
    shell.use(atlas_pack_backup_command({.export_manual_pack_backup = any_arguments}));
    // This is the only member supplied, so the case below has to use an action that leads to it,
    // and "backup" does.
    shell.use(data_backup_action_command({.restore_full_backup = any_arguments}));
    struct Case {
        const char* command;
        const char* args;
        const char* code;
    } cases[] = {
        {"sync_action", R"({"action":"x"})", "SYNC_TASK"},
        {"atlas_region", R"({"assetId":"a","x":0,"y":0,"level":0})", "REGION_WORKER"},
        {"atlas_pack_backup", R"({"packId":"p"})", "BACKUP_WORKER"},
        {"data_backup_action", R"({"action":"backup","data":{}})", "BACKUP_WORKER"},
    };
    for (const auto& c : cases) {
        // Set again on each round, because the round before left it false.
        fail_next = true;
        EXPECT_EQ(shell.call(c.command, c.args), error_answer(c.code)) << c.command;
        // The runtime carries on: the same command then works.
        fail_next = false;
        // The same arguments as in the failed call, so the different answer comes from the service
        // alone.
        EXPECT_EQ(shell.call(c.command, c.args), ok_answer("\"fine\"")) << c.command;
    }
}

}  // namespace
}  // namespace vkr
