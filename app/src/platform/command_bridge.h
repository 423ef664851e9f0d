#pragma once
// What the loopback bridge hands to the command dispatcher, and how a command answers.
// The bridge knows nothing of commands; the dispatcher knows nothing of HTTP.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/body_budget.h"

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
    // Refuses the call as the bridge refuses a body while the bodies fill what they may hold
    // (503, the server's busy answer), in place of an answer: what the body is read into
    // found no room beside them.
    void refuse_as_busy() const;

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

// The arguments of one page call: the request body as sent (the arguments object as JSON),
// handed over rather than copied. Its bytes count against what the bridge's request bodies
// may hold together for as long as it lives, so a call that waits for a worker still
// counts, and a command lets it go as soon as it has read it. A body made in the process
// itself (tests) has no count: nothing shares a budget with it.
class CallBody {
public:
    CallBody() = default;
    CallBody(std::string json, std::shared_ptr<BodyCount> hold = {}) : hold_(std::move(hold)), json_(std::move(json)) {}

    const std::string& json() const { return json_; }
    operator std::string_view() const { return json_; }

    // The count of the bytes, for whoever reads them to count what they are read into and
    // to keep until what was read from them is gone too: the bytes may go first, their
    // count goes with the last holder. Null for a body with no budget behind it.
    std::shared_ptr<BodyCount> count() const { return hold_; }

    // Lets go of the bytes and of their count. (Assigning an empty string would keep the
    // storage: a string moved from a short one keeps its own.)
    void release() {
        std::string().swap(json_);
        hold_.reset();
    }

private:
    std::shared_ptr<BodyCount> hold_;  // declared first, so that it goes after the bytes
    std::string json_;
};

// Called once per page call on a bridge thread. `args` is the request body as sent; the
// handler checks it. The handler may answer before it returns (inline commands) or later
// from another thread (asynchronous commands).
using CommandHandler = std::function<void(std::string_view command, CallBody args, ReplyChannel reply)>;

}  // namespace vkr::platform
