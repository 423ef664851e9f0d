#pragma once
// The longest request body each page command can be sent: what its arguments may hold at
// their longest, every text in them escaped as far as JSON allows. The bridge refuses a
// longer body from its declared length, before any of it is read; otherwise a body far
// beyond what its command can accept (a 128 MiB text for a command that takes 2 MiB) would
// be held whole and then parsed into copies of its own before the command refused it.
#include <cstddef>
#include <span>
#include <string_view>

namespace vkr {

struct CommandBodyLimit {
    std::string_view command;
    std::size_t largest_body;  // bytes
};

// One row per command of the command list, in its order.
std::span<const CommandBodyLimit> command_body_limits();

// The row's bound for `command`; the bridge's general cap for a name that is no command
// (its body still has to be read for the not-found answer, and is never parsed).
std::size_t largest_body_of(std::string_view command);

// The body of `text_bytes` bytes of text at its longest: a byte may come as "\u00XX" (a
// control character must), and no character comes longer than six bytes a byte ("\uXXXX"
// for two or three bytes, two of them for four).
constexpr std::size_t escaped_at_most(std::size_t text_bytes) { return 6 * text_bytes; }

}  // namespace vkr
