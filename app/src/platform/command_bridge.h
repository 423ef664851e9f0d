#pragma once
// What the loopback bridge hands to the command dispatcher, and how a command answers.
// The bridge knows nothing of commands; the dispatcher knows nothing of HTTP.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vkr::platform {

// The answer of one page call. Exactly one of resolve/reject takes effect, from any thread;
// later calls are ignored. Each argument is a complete JSON text: the command's value, or
// the error (a JSON string: an upper-case code, or the framework's own message).
class ReplyChannel {
public:
    struct State;
    explicit ReplyChannel(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void resolve(std::string value_json) const;
    void reject(std::string error_json) const;

private:
    std::shared_ptr<State> state_;
};

// The application as a command sees it: the one thing a command may ask of the window
// process is a restart (after its reply has been sent).
class AppHandle {
public:
    virtual ~AppHandle() = default;
    virtual void request_restart() = 0;
};

// Called once per page call on a bridge thread. `args_json` is the request body as sent
// (the arguments object); the handler checks it. The handler may answer before it returns
// (inline commands) or later from another thread (asynchronous commands).
using CommandHandler =
    std::function<void(std::string_view command, std::string_view args_json, ReplyChannel reply)>;

}  // namespace vkr::platform
