// The dispatcher on rows made for the test: what a row's outcome and its faults become,
// inline and on the runtime. (The program's own list is tested in command_list_test.)
#include "shell/dispatcher.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/sanitizer_for_tests.h"
#include "platform/body_budget.h"
#include "platform/bridge.h"
#include "platform/freed_memory_for_tests.h"
#include "platform/memory_policy.h"
#include "shell/bridged_shell_for_tests.h"
#include "shell/guards.h"
#include "shell/test_support.h"
#include "sync/data_gate.h"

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

// Heavy calls that fill every worker of their lane hold up no light call: neither a light
// command nor a heavy command's light action in a small body. A heavy inline command runs
// on its lane, not on the delivering thread.
TEST(Dispatcher, LightCallsAreAnsweredWhileHeavyOnesFillTheirLane) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Waits for the release unless it is asked to "peek".
    Handler held = [released](Env&, CommandArgs& args) -> Outcome {
        const std::optional<json::Value> action = VKR_TRY(args.optional_value("action"));
        if (!action || !action->is_string() || action->as_string() != "peek") released.wait();
        return args.value("v");
    };
    static constexpr std::array<std::string_view, 1> kPeek = {"peek"};
    test_support::ShellHarness shell{{
        {"heavy_inline", Runs::Inline, kCommandFaultCode, held, Lane::Heavy},
        {"heavy_async", Runs::Async, kCommandFaultCode, held, Lane::Heavy, kPeek},
        {"light_async", Runs::Async, kCommandFaultCode, answers_its_argument},
        {"light_inline", Runs::Inline, kCommandFaultCode, answers_its_argument},
    }};
    // The harness's heavy lane has two workers: both held, and one more call waiting.
    test_support::CapturedReply first, second, waiting, large_peek;
    ASSERT_TRUE(shell.invoke("heavy_inline", R"({"v":1})", first.reply()));
    EXPECT_FALSE(first.settled_now()) << "not run on the delivering thread";
    ASSERT_TRUE(shell.invoke("heavy_async", R"({"action":"work","v":2})", second.reply()));
    ASSERT_TRUE(shell.invoke("heavy_async", R"({"action":"work","v":3})", waiting.reply()));
    const std::string padding(kLightCallBytes, 'p');
    ASSERT_TRUE(shell.invoke("heavy_async", R"({"action":"peek","v":")" + padding + "\"}", large_peek.reply()));

    EXPECT_EQ(shell.call("light_async", R"({"v":4})"), ok_answer("4"));
    EXPECT_EQ(shell.call("light_inline", R"({"v":5})"), ok_answer("5"));
    EXPECT_EQ(shell.call("heavy_async", R"({"action":"peek","v":6})"), ok_answer("6"));
    EXPECT_FALSE(first.settled_now() || second.settled_now() || waiting.settled_now() || large_peek.settled_now())
        << "a large call is heavy whatever it asks";

    release.set_value();
    EXPECT_EQ(first.wait(), ok_answer("1"));
    EXPECT_EQ(second.wait(), ok_answer("2"));
    EXPECT_EQ(waiting.wait(), ok_answer("3"));
    EXPECT_EQ(large_peek.wait(), ok_answer("\"" + padding + "\""));
}

// Counts the calls that came; a test waits until so many did. The wait is bounded only so
// that calls that never come fail the test instead of hanging it.
class Arrivals {
public:
    void add() {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return count_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t count_ = 0;
};

// Calls that wait for the data gate, as many as the light lane has threads and more, hold
// up no call that needs no gate; once the gate is let go of, each is answered.
TEST(Dispatcher, ALightCallIsAnsweredWhileGatedCallsWaitForTheDataGate) {
    for (const std::size_t gated : {kDefaultLightThreads, 3 * kDefaultLightThreads}) {
        SCOPED_TRACE(std::to_string(gated) + " calls wait for the gate");
        Arrivals at_the_gate;
        Handler gated_value = [&at_the_gate](Env&, CommandArgs& args) -> Outcome {
            json::Value value = VKR_TRY(args.value("v"));
            at_the_gate.add();
            return with_data_gate([&]() -> Result<json::Value> { return value; });
        };
        // Declared before the shell: its calls answer into them until the runtime stops.
        std::vector<test_support::CapturedReply> waiting(gated);
        test_support::CapturedReply light;
        test_support::ShellHarness shell{{
            {"gated", Runs::Async, kCommandFaultCode, gated_value},
            {"light", Runs::Async, kCommandFaultCode, answers_its_argument},
        }};
        auto holder = sync::acquire_data_gate();
        ASSERT_TRUE(holder.has_value());
        for (std::size_t i = 0; i < gated; ++i) {
            ASSERT_TRUE(shell.invoke("gated", R"({"v":)" + std::to_string(i) + "}", waiting[i].reply()));
        }
        ASSERT_TRUE(at_the_gate.wait_for(gated)) << "the gated calls did not all reach the gate";

        ASSERT_TRUE(shell.invoke("light", R"({"v":"at once"})", light.reply()));
        EXPECT_EQ(light.wait(), ok_answer(R"("at once")"));
        for (test_support::CapturedReply& reply : waiting) EXPECT_FALSE(reply.settled_now()) << "passed the held gate";

        holder = fail("released");
        for (std::size_t i = 0; i < gated; ++i) EXPECT_EQ(waiting[i].wait(), ok_answer(std::to_string(i)));
    }
}

// A call's body is handed to its command, not copied: its count against what the bridge's
// bodies may hold stays while the call waits for a worker and while the command runs with
// the arguments read from it (they take about as much as the body), and goes with them.
TEST(Dispatcher, ACallKeepsItsBodysCountUntilItsArgumentsAreGone) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto budget = std::make_shared<platform::BodyBudget>(platform::kHeldBodiesCap);
    const auto count_gone = [&] { return budget->held() == 0; };
    std::atomic<int> gone_when_run{-1};
    Handler waits = [released](Env&, CommandArgs& args) -> Outcome {
        released.wait();
        return args.value("v");
    };
    Handler looks = [&](Env&, CommandArgs& args) -> Outcome {
        gone_when_run = count_gone() ? 1 : 0;
        return args.value("v");
    };
    test_support::ShellHarness shell{{
        {"waits", Runs::Async, kCommandFaultCode, waits, Lane::Heavy},
        {"async_looks", Runs::Async, kCommandFaultCode, looks, Lane::Heavy},
        {"inline_looks", Runs::Inline, kCommandFaultCode, looks},
    }};
    // Counted as the bridge counts a body it hands on.
    const auto body = [&](std::string json) {
        const std::size_t bytes = json.size();
        EXPECT_TRUE(budget->take(bytes, false));
        return platform::CallBody(std::move(json), std::make_shared<platform::BodyCount>(budget, bytes, 0, false));
    };

    test_support::CapturedReply inline_reply;
    ASSERT_TRUE(invoke_dispatcher(shell.commands, shell.env, "inline_looks", body(R"({"v":1})"), inline_reply.reply()));
    EXPECT_EQ(inline_reply.wait(), ok_answer("1"));
    EXPECT_EQ(gone_when_run, 0) << "inline: the count went before the command was done with its arguments";
    EXPECT_TRUE(count_gone()) << "inline: the count outlived the call";

    // The harness's heavy lane has two workers: both held, and the call waits behind them.
    test_support::CapturedReply first, second, waiting;
    ASSERT_TRUE(shell.invoke("waits", R"({"v":2})", first.reply()));
    ASSERT_TRUE(shell.invoke("waits", R"({"v":3})", second.reply()));
    ASSERT_TRUE(invoke_dispatcher(shell.commands, shell.env, "async_looks", body(R"({"v":4})"), waiting.reply()));
    EXPECT_FALSE(count_gone()) << "the count went while its call waited for a worker";
    release.set_value();
    EXPECT_EQ(waiting.wait(), ok_answer("4"));
    EXPECT_EQ(gone_when_run, 0) << "async: the count went before the command was done with its arguments";
    EXPECT_TRUE(count_gone()) << "async: the count outlived the call";
    EXPECT_EQ(first.wait(), ok_answer("2"));
    EXPECT_EQ(second.wait(), ok_answer("3"));
}

// A whole body counts twice against what the bridge's bodies may hold, its bytes and the
// arguments read from them, until its command is done with those arguments: while a call
// works on the arguments of a body near half of that, a second such body is refused 503
// before it is read whole (it would otherwise be held and parsed beside them); once the
// first is answered, it is admitted.
TEST(Dispatcher, AWholeBodyCountsWithItsArgumentsUntilTheCommandIsDoneWithThem) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    std::promise<void> working;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> worked{false};
    Handler works = [&](Env&, CommandArgs& args) -> Outcome {
        const json::Value text = VKR_TRY(args.value("v"));
        if (!worked.exchange(true)) working.set_value();
        released.wait();
        return Result<json::Value>(json::Value(text.as_string().size()));
    };
    platform::BridgeOptions options;
    options.limits.held_bodies_cap = 8 * kMiB;
    test_support::BridgedShell program{{{"works", Runs::Async, kCommandFaultCode, works, Lane::Heavy},
                                        {"echo", Runs::Inline, kCommandFaultCode, answers_its_argument}},
                                       std::move(options)};
    const std::string whole = R"({"v":")" + std::string(3 * kMiB, 'w') + "\"}";

    auto first = std::async(std::launch::async, [&] { return program.call("works", whole); });
    // Let go of on every way out, before the first call is waited for.
    std::shared_ptr<void> releasing(nullptr, [&](void*) { release.set_value(); });
    ASSERT_EQ(working.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto second = program.call("echo", whole);
    ASSERT_TRUE(second) << httplib::to_string(second.error());
    EXPECT_EQ(second->status, 503) << "admitted beside the arguments of another whole body";

    releasing.reset();
    auto answered = first.get();
    ASSERT_TRUE(answered) << httplib::to_string(answered.error());
    EXPECT_EQ(answered->body, R"({"ok":true,"value":3145728})");
    auto again = program.call("echo", whole);
    ASSERT_TRUE(again) << httplib::to_string(again.error());
    EXPECT_EQ(again->status, 200) << "the count outlived the arguments";
    EXPECT_EQ(program.reached(), 2) << "the refused body reached its command";
}

std::string list_body(std::string_view element, std::size_t bytes) {
    return test_support::arguments_with_list(R"({"data":)", element, bytes);
}

// How many values `data` holds, its elements or its members.
Outcome counts_its_data(std::atomic<int>& handled, CommandArgs& args) {
    ++handled;
    const json::Value data = VKR_TRY(args.value("data"));
    const std::size_t count = data.is_array() ? data.as_array().size() : data.as_object().size();
    return Result<json::Value>(json::Value(count));
}

// Arguments read into more than their body: a little more in a small call of many numbers,
// about 2.3 times in records such as a journal's, many times in bodies of small strings,
// numbers or keys, 24 times in an array of zeros. Whatever they take beyond the body's own
// count comes out of what the bridge's bodies may hold together: a call alone whose
// arguments fit that is answered, inline and on a worker, however dense its body.
TEST(Dispatcher, ValueDenseBodiesWithinTheCapAreAnswered) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    std::atomic<int> handled{0};
    Handler counts = [&](Env&, CommandArgs& args) { return counts_its_data(handled, args); };
    const std::string record =
        R"({"id":"4f7c2a9e-1b3d-4e5f-8a6b-7c9d0e1f2a3b","at":"2026-12-04T00:44:15.334Z","model":"iPhone14,2",)"
        R"("family":"SMC","rules":["VKR-CASE-004","VKR-CASE-011"],"tokens":["SENSOR_INDEX_1:0x800"],)"
        R"("component":"CHARGING_FLEX","outcome":"RESOLVED","note":"Thay cáp sạc, kiểm tra lại cảm biến"})";
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"a small call of many numbers", list_body("0", 60 * 1024)},
        {"8 MiB of a journal's records", list_body(record, 8 * kMiB)},
        {"8 MiB of short strings", list_body(R"("s")", 8 * kMiB)},
        {"8 MiB of 13-digit numbers", list_body("1735689600123", 8 * kMiB)},
        {"12.4 MiB of small keys", test_support::arguments_with_small_keys(R"({"data":)", 12 * kMiB + 400 * 1024)},
        {"2 MiB of zeros", list_body("0", 2 * kMiB)},
    };
    test_support::BridgedShell program{{{"inline_counts", Runs::Inline, kCommandFaultCode, counts},
                                        {"async_counts", Runs::Async, kCommandFaultCode, counts, Lane::Heavy}},
                                       platform::BridgeOptions{}};
    for (const char* command : {"inline_counts", "async_counts"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(command) + ": " + c.name);
            const int before = handled.load();
            auto answer = program.call(command, c.body);
            ASSERT_TRUE(answer) << httplib::to_string(answer.error());
            EXPECT_EQ(answer->status, 200) << answer->body.substr(0, 200);
            EXPECT_TRUE(answer->body.starts_with(R"({"ok":true,"value":)")) << answer->body.substr(0, 200);
            EXPECT_EQ(handled.load(), before + 1);
        }
    }
}

// While other calls work on the arguments of their bodies, a value-dense body whose
// arguments would take more than what the bridge's bodies may still hold is refused busy
// (503), as a body that finds no room is: it reaches the dispatcher, but its command never
// runs. Alone, the same body is answered. A small body is admitted whatever the bodies hold,
// and so is what it is read into: large calls never lock the page's everyday calls out.
TEST(Dispatcher, ArgumentsThatFindNoRoomBesideOtherCallsAreRefusedBusy) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    std::atomic<int> handled{0};
    Handler counts = [&](Env&, CommandArgs& args) { return counts_its_data(handled, args); };
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> holding{0};
    Handler holds = [&, released](Env&, CommandArgs& args) -> Outcome {
        const json::Value text = VKR_TRY(args.value("v"));
        ++holding;
        released.wait();
        return Result<json::Value>(json::Value(text.as_string().size()));
    };
    platform::BridgeOptions options;
    options.limits.held_bodies_cap = 64 * kMiB;
    test_support::BridgedShell program{{{"holds", Runs::Async, kCommandFaultCode, holds},
                                        {"inline_counts", Runs::Inline, kCommandFaultCode, counts},
                                        {"async_counts", Runs::Async, kCommandFaultCode, counts, Lane::Heavy}},
                                       std::move(options)};
    std::vector<std::future<httplib::Result>> held;
    // Let go of on every way out, before the held calls are waited for.
    std::shared_ptr<void> releasing(nullptr, [&](void*) { release.set_value(); });
    // A call whose command holds its body's count (its bytes and its arguments, twice its size).
    const auto hold = [&](std::size_t bytes) {
        const int before = holding.load();
        held.push_back(std::async(std::launch::async, [&program, bytes] {
            return program.call("holds", R"({"v":")" + std::string(bytes, 'h') + "\"}");
        }));
        for (int waited = 0; holding.load() == before && waited < 60'000; waited += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GT(holding.load(), before) << "the held call never ran";
    };
    const std::string zeros = list_body("0", 2 * kMiB);  // arguments of some 48 MiB
    const std::string small = list_body("0", 60 * 1024);  // some 1.4 MiB

    // 24 MiB held, and a step of room for what its arguments take beyond that: the zeros'
    // body fits what is left, their arguments do not.
    hold(12 * kMiB);
    for (const char* command : {"inline_counts", "async_counts"}) {
        SCOPED_TRACE(command);
        const int reached = program.reached();
        auto refused = program.call(command, zeros);
        ASSERT_TRUE(refused) << httplib::to_string(refused.error());
        EXPECT_EQ(refused->status, 503);
        EXPECT_EQ(refused->body, "The server is busy; try again shortly\n");
        EXPECT_EQ(program.reached(), reached + 1) << "refused before its body was whole";
        EXPECT_EQ(handled.load(), 0) << "its command ran";
    }
    // 38.5 MiB more held: less than half a MiB left, no room for what the small body is
    // read into.
    hold(19 * kMiB + 256 * 1024);
    for (const char* command : {"inline_counts", "async_counts"}) {
        SCOPED_TRACE(command);
        auto answered = program.call(command, small);
        ASSERT_TRUE(answered) << httplib::to_string(answered.error());
        EXPECT_EQ(answered->status, 200) << answered->body.substr(0, 200);
    }

    releasing.reset();
    for (auto& call : held) {
        auto answered = call.get();
        ASSERT_TRUE(answered) << httplib::to_string(answered.error());
        EXPECT_EQ(answered->status, 200);
    }
    for (const char* command : {"inline_counts", "async_counts"}) {
        SCOPED_TRACE(std::string(command) + " alone");
        auto alone = program.call(command, zeros);
        ASSERT_TRUE(alone) << httplib::to_string(alone.error());
        EXPECT_EQ(alone->status, 200) << alone->body.substr(0, 200);
    }
    // Alone, one text as long as a body may be while the budget holds it twice: its count
    // fills the budget, and what the reader takes beside the text must not refuse it.
    const std::string whole = R"({"v":")" + std::string(32 * kMiB - 8, 'w') + "\"}";
    ASSERT_EQ(whole.size(), 32 * kMiB);
    auto answered = program.call("holds", whole);
    ASSERT_TRUE(answered) << httplib::to_string(answered.error());
    EXPECT_EQ(answered->status, 200) << answered->body.substr(0, 200);
}

// One call of a command that leaves 32 MiB freed in its worker's heap. Exits 0 when the
// process then holds what `given_back` says (2 when the heap gave the memory back by
// itself, so that nothing was shown).
[[noreturn]] void call_leaving_freed_memory(std::size_t argument_bytes, std::size_t reply_bytes, bool given_back) {
    using test_support::kMiB;
    using test_support::resident_bytes;
    std::unique_ptr<test_support::FreedPieces> freed;
    std::size_t held = 0;
    Handler frees_memory = [&](Env&, CommandArgs&) -> Outcome {
        freed = std::make_unique<test_support::FreedPieces>(32);
        held = resident_bytes();
        return Result<json::Value>(json::Value(std::string(reply_bytes, 'r')));
    };
    const std::string args = R"({"v":")" + std::string(argument_bytes, 'a') + "\"}";
    const std::size_t before = resident_bytes();
    {
        test_support::ShellHarness shell{{{"frees", Runs::Async, kCommandFaultCode, frees_memory, Lane::Heavy}}};
        const std::optional<Answer> answer = shell.call("frees", args);
        if (!answer || !answer->ok) std::_Exit(3);
        shell.runtime.stop();  // the worker is done with the call
    }
    if (held < before + 24 * kMiB) std::_Exit(2);
    const bool released = resident_bytes() < before + 8 * kMiB;
    std::_Exit(released == given_back ? 0 : 1);
}

// Once a call with large arguments or a large reply is answered, what it freed leaves the
// process; after the page's everyday calls the heaps keep it, warm for the next call. Each
// case runs in a process of its own, where no earlier test has shaped the heaps.
TEST(Dispatcher, ALargeCallGivesBackWhatItFreed) {
    VKR_SKIP_UNDER_SANITIZER(test_support::kNotTheLibrarysHeap);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* call;
        std::size_t argument_bytes;
        std::size_t reply_bytes;
        bool given_back;
    } cases[] = {
        {"large arguments", platform::kLargeCallBytes, 4, true},
        {"large reply", 4, platform::kLargeCallBytes, true},
        {"everyday call", 4, 4, false},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(call_leaving_freed_memory(c.argument_bytes, c.reply_bytes, c.given_back),
                    ::testing::ExitedWithCode(0), "")
            << c.call;
    }
}

// Exits 0 when, after a call whose command threw, what a call frees after a large call
// ended leaves the process as it ends, the last call running: the call that threw no longer
// counts as running (1 when it does; 2 when nothing was shown).
[[noreturn]] void free_after_a_throwing_call(const char* command) {
    // The shell on a thread of its own: the small blocks it frees stay in that thread's
    // heap, where they cannot take the place of the walls between the freed pieces.
    bool answered = false;
    std::thread([&] {
        test_support::ShellHarness shell{rows()};
        answered = shell.call(command, "{}").has_value();
        shell.runtime.stop();  // the worker is done with the call
    }).join();
    if (!answered) std::_Exit(3);
    std::_Exit(test_support::freed_after_another_call_ended_leaves(true) ? 0 : 1);
}

// A command that throws, inline or on a worker, counts its call down all the same.
TEST(Dispatcher, ACallWhoseCommandThrowsCountsItselfDown) {
    VKR_SKIP_UNDER_SANITIZER(test_support::kNotTheLibrarysHeap);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* command : {"inline_fault", "async_fault"}) {
        EXPECT_EXIT(free_after_a_throwing_call(command), ::testing::ExitedWithCode(0), "") << command;
    }
}

TEST(Dispatcher, TheLaneOfACall) {
    static constexpr std::array<std::string_view, 2> kLight = {"status", "get"};
    const Command heavy{"c", Runs::Async, kCommandFaultCode, answers_its_argument, Lane::Heavy, kLight};
    const Command light{"c", Runs::Async, kCommandFaultCode, answers_its_argument};
    const struct {
        const Command* command;
        std::string args;
        Lane lane;
    } cases[] = {
        {&light, R"({"action":"work"})", Lane::Light},
        {&heavy, R"({"action":"work"})", Lane::Heavy},
        {&heavy, R"({"action":"status","data":{}})", Lane::Light},
        {&heavy, R"({"data":{},"action":"get"})", Lane::Light},
        {&heavy, R"({"action":"Status"})", Lane::Heavy},
        {&heavy, R"({"action":["status"]})", Lane::Heavy},
        {&heavy, R"({"action":"status")", Lane::Heavy},  // not JSON
        {&heavy, "", Lane::Heavy},
        {&heavy, R"({"action":"status","data":")" + std::string(kLightCallBytes, 'x') + "\"}", Lane::Heavy},
    };
    for (const auto& c : cases) EXPECT_EQ(lane_of_call(*c.command, c.args), c.lane) << c.args.substr(0, 40);
}

}  // namespace
}  // namespace vkr::shell
