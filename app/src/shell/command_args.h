#pragma once
// Reading a call's named arguments the way the page's command bridge promises: one by one,
// by key, in the command's order; the first that cannot be read ends the call with the
// invalid-arguments text, before any of the command runs.
//
// The texts (the page shows them; tests compare them whole):
//   invalid args `KEY` for command `COMMAND`: missing required key KEY
//   invalid args `KEY` for command `COMMAND`: invalid type: FOUND, expected EXPECTED
//   invalid args `KEY` for command `COMMAND`: invalid value: FOUND, expected EXPECTED
//   state not managed for field `KEY` on command `COMMAND`
// An Error from these readers carries the whole text as its code. A string that FOUND
// quotes is cut to a short prefix (see quoted_prefix_length).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"

namespace vkr::json {
class MemorySource;
}

namespace vkr::shell {

// A framework text quotes at most this much of outside text (a refused value, an unknown
// command name): the page only shows the text, and a 10 MiB string must not come back as
// a 10 MB reply.
inline constexpr std::size_t kQuotedPrefixBytes = 48;

// How much of `text` a framework text quotes: all of it up to the limit, else the longest
// prefix within the limit that does not end inside a UTF-8 character.
std::size_t quoted_prefix_length(std::string_view text);

class CommandArgs {
public:
    // `args_json` is the call's body as sent. A body that is not one JSON object makes
    // every page argument unreadable (the first one read names the problem). Nothing when
    // its values would take more than `allowance` bytes of memory and whatever `more`
    // grants beside them (json::TextReader's limit_memory).
    static std::optional<CommandArgs> parse(std::string_view command, std::string_view args_json,
                                            std::size_t allowance, json::MemorySource* more = nullptr);
    static CommandArgs from_object(std::string_view command, json::Object arguments);

    const std::string& command() const { return command_; }

    // A JSON string.
    Result<std::string> text(std::string_view key);
    // Any JSON value, null included; the key must be present.
    Result<json::Value> value(std::string_view key);
    // Any JSON value; a missing key and null are both nothing.
    Result<std::optional<json::Value>> optional_value(std::string_view key);
    // A JSON string; a missing key and null are both nothing.
    Result<std::optional<std::string>> optional_text(std::string_view key);
    // A whole number from 0 to 4,294,967,295 written without fraction or exponent.
    Result<std::uint32_t> u32(std::string_view key);

    // A managed state: the registered object, or the "state not managed" text.
    template <typename State>
    Result<State*> state(std::string_view key, State* registered) const {
        if (registered == nullptr) return fail(state_not_managed_text(key));
        return registered;
    }

    std::string invalid_args_text(std::string_view key, std::string_view reason) const;
    std::string state_not_managed_text(std::string_view key) const;

private:
    CommandArgs(std::string command, std::optional<json::Object> arguments, std::string body_problem,
                std::optional<std::string> body_problem_member = std::nullopt)
        : command_(std::move(command)),
          arguments_(std::move(arguments)),
          body_problem_(std::move(body_problem)),
          body_problem_member_(std::move(body_problem_member)) {}

    // The text for `key` of a body that did not read.
    std::unexpected<Error> unreadable_body(std::string_view key) const;

    // The member under `key`, or the failure for a missing key / unreadable body.
    Result<json::Value*> member(std::string_view key);

    std::string command_;
    std::optional<json::Object> arguments_;
    std::string body_problem_;
    // The member whose value the body failed in, when it failed inside one.
    std::optional<std::string> body_problem_member_;
};

}  // namespace vkr::shell
