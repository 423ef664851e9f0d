#pragma once
// Pieces the command tests share: a scratch folder, an environment variable set for one
// test, a reply that the test can wait for, and a shell with its states, runtime and a list
// of commands whose services a test may replace.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/scratch_dir_for_tests.h"
#include "base/stop_test_for_tests.h"
#include "json/reader.h"
#include "json/writer.h"
#include "shell/call_reply.h"
#include "shell/command.h"
#include "shell/command_runtime.h"
#include "shell/dispatcher.h"
#include "shell/managed_states.h"
#include "sync/data_gate.h"

namespace vkr::test_support {

// Sets (or, with nullopt, removes) a variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) previous_ = old;
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ~ScopedEnv() {
        if (previous_) {
            ::setenv(name_.c_str(), previous_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

struct Answer {
    bool ok = false;
    std::string json;  // the value, or the error as a JSON string
    bool busy = false;  // refused as the bridge refuses a body that finds no room, without an answer
    friend bool operator==(const Answer&, const Answer&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Answer& answer) {
    if (answer.busy) return out << "refused as busy";
    return out << (answer.ok ? "ok " : "error ") << answer.json;
}

inline Answer ok_answer(std::string json) { return {true, std::move(json)}; }
inline Answer error_answer(std::string_view text) { return {false, shell::error_string_to_invoke_error(text)}; }

// A reply whose answer the test waits for. Waiting has a generous bound only so that a
// call that never settles fails the test instead of hanging it.
class CapturedReply {
public:
    CapturedReply() : answered_(promise_.get_future()) {}
    shell::CallReply reply() {
        return shell::CallReply([this](shell::CallReply::Settled how, std::string json) {
            using Settled = shell::CallReply::Settled;
            promise_.set_value(Answer{how == Settled::Value, std::move(json), how == Settled::Busy});
        });
    }
    std::optional<Answer> wait() {
        if (answered_.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return std::nullopt;
        return answered_.get();
    }
    bool settled_now() { return answered_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

private:
    std::promise<Answer> promise_;
    std::future<Answer> answered_;
};

class FakeApp : public platform::AppHandle {
public:
    void request_restart() override { restarts.fetch_add(1); }
    // Waits until `count` restarts were asked for. Bounded, so that a restart never asked
    // for fails the test instead of hanging it.
    bool wait_for_restarts(int count) const {
        for (int waited_ms = 0; restarts.load() < count; ++waited_ms) {
            if (waited_ms == 60'000) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    std::atomic<int> restarts{0};
};

// A restore staged for the life of the object: the gate refuses store work meanwhile.
class StagedRestore {
public:
    StagedRestore() {
        auto gate = sync::acquire_data_gate();
        EXPECT_TRUE(gate.has_value());
        if (gate) gate->set_restart_required(true);
    }
    ~StagedRestore() { sync::data_gate().clear_restart_required_at_startup(); }
};

// The shell as the bridge sees it, with small pools and the given commands.
struct ShellHarness {
    explicit ShellHarness(std::vector<shell::Command> rows) : commands(std::move(rows)) {}
    ~ShellHarness() { runtime.stop(); }

    shell::ManagedStates states = shell::register_managed_states();
    shell::CommandRuntime runtime{2, 2};
    FakeApp app;
    shell::Env env{states, runtime, app};
    std::vector<shell::Command> commands;

    // From here on the command of the row's name is this row (typically the module's own
    // row with a fake service bound in). Call it between calls, never during one.
    void use(shell::Command row) {
        for (shell::Command& command : commands) {
            if (command.name == row.name) {
                command = std::move(row);
                return;
            }
        }
        ADD_FAILURE() << "no command " << row.name << " to replace";
    }

    bool invoke(std::string_view name, std::string_view args_json, const shell::CallReply& reply) {
        return shell::invoke_dispatcher(commands, env, name, platform::CallBody(std::string(args_json)), reply);
    }

    // Dispatches and waits for the answer; nullopt when the name was not handled.
    std::optional<Answer> call(std::string_view name, std::string_view args_json) {
        CapturedReply captured;
        if (!invoke(name, args_json, captured.reply())) return std::nullopt;
        auto answer = captured.wait();
        EXPECT_TRUE(answer.has_value()) << name << " never answered";
        return answer;
    }
};

// The value of a JSON text; a text that is no JSON stops the test.
inline json::Value parse(std::string_view text) {
    auto value = json::json_value_from_str(text);
    if (!value) stop_test("no JSON (" + value.error().code + "): " + std::string(text.substr(0, 300)));
    return std::move(*value);
}

// The compact text of the member at `path`, or "<absent>".
inline std::string text_at(const json::Value& value, std::initializer_list<std::string_view> path) {
    const json::Value* at = &value;
    for (std::string_view key : path) at = at ? at->get(key) : nullptr;
    return at ? json::compact_json_text(*at) : "<absent>";
}

// Arguments dense with values, of about `bytes`: `prefix` (the object's opening up to the
// value), then a list of `element`s, then the object's close.
inline std::string arguments_with_list(std::string_view prefix, std::string_view element, std::size_t bytes) {
    std::string body(prefix);
    body.append("[").append(element);
    while (body.size() + element.size() + 3 < bytes) body.append(",").append(element);
    return body + "]}";
}

// The same with an object of small keys: {"k0":0,"k1":0,...}.
inline std::string arguments_with_small_keys(std::string_view prefix, std::size_t bytes) {
    std::string body(prefix);
    body.append(R"({"k0":0)");
    for (std::size_t i = 1; body.size() + 16 < bytes; ++i) body.append(",\"k").append(std::to_string(i)).append("\":0");
    return body + "}}";
}

}  // namespace vkr::test_support
