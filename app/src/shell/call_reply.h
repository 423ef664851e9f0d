#pragma once
// How a command settles its page call: exactly once, with a JSON value on success or a JSON
// string (an error code, or the bridge's own message) on failure.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "platform/command_bridge.h"
#include "shell/outcome.h"

namespace vkr::shell {

class CallReply {
public:
    enum class Settled { Value, Error, Busy };
    // Receives the outcome once: how the call was settled and the complete JSON text (none
    // for Busy).
    using Sink = std::function<void(Settled how, std::string json_text)>;

    explicit CallReply(Sink sink);
    static CallReply from_channel(platform::ReplyChannel channel);

    // Only the first of these takes effect; later ones are ignored, so a fault handler can
    // always try to answer without checking whether the command already did.
    void resolve(const json::Value& value) const;
    // The same for a value the caller is done with: its strings go as they are written, so a
    // large reply is not held twice over, as a value and as its text.
    void resolve(json::Value&& value) const;
    void reject(std::string_view error_text) const;
    // Refuses the call as the bridge refuses a body while the bodies fill what they may
    // hold, in place of any answer of the command's.
    void refuse_as_busy() const;
    void settle(const Result<json::Value>& answer) const;
    void settle(Result<json::Value>&& answer) const;
    // Settles with the outcome's answer; a restart leaves the call unanswered for good.
    void settle(const Outcome& outcome) const;
    void settle(Outcome&& outcome) const;

    // The size of the JSON text the call was settled with; 0 while it is unsettled.
    std::size_t reply_bytes() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// The error text as the JSON string the page receives as its call's reason.
std::string error_string_to_invoke_error(std::string_view error_text);

}  // namespace vkr::shell
