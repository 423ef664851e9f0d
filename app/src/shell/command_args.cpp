#include "shell/command_args.h"

#include <limits>

#include "json/reader.h"
#include "json/writer.h"

namespace vkr::shell {
namespace {

// What was found, as the JSON reader names it, with a long string cut to its first bytes
// (escaped as in JSON, so the text stays one line) and its length.
std::string describe_found_briefly(const json::Value& found) {
    const auto* text = found.if_string();
    const std::size_t cut = text != nullptr ? quoted_prefix_length(*text) : 0;
    if (text == nullptr || cut == text->size()) return json::describe_found(found);
    std::string out = "string ";
    json::json_write_string(out, std::string_view(*text).substr(0, cut));
    out += "... (" + std::to_string(text->size()) + " bytes)";
    return out;
}

// Reads the members of the object under the cursor, descending into members whose values
// are objects, and answers the dotted keys of the member inside whose value the text first
// fails to read; nothing when the failure lies outside every member (a broken key or
// separator, the end of the text) or the path grows past what a framework text quotes.
// Each value is checked under every rule of the first reading (numbers in range, the
// nesting limit), so whatever failed there fails here, in the same member.
std::optional<std::string> failing_member(json::TextReader& reader, const std::string& outer) {
    for (bool first = true;; first = false) {
        std::string_view key;
        // The end of the object, or a failure outside every member of it.
        if (!reader.next_key(first, key)) return std::nullopt;
        const std::string path = outer.empty() ? std::string(key) : outer + "." + std::string(key);
        if (!reader.read_colon()) return std::nullopt;
        // A name too long to quote is left to the member around it.
        const bool nameable = path.size() <= kQuotedPrefixBytes;
        if (nameable && reader.peek() == '{') {
            if (!reader.begin_map()) return path;
            std::optional<std::string> inner = failing_member(reader, path);
            if (inner) return inner;
            if (!reader.ok()) return path;
        } else if (!reader.check_value()) {
            return nameable ? std::optional<std::string>(path) : std::nullopt;
        }
    }
}

// The member a body that did not read fails in ("data.text"), found by reading it again;
// the failure itself is the first reading's.
std::optional<std::string> failing_member(std::string_view body) {
    json::TextReader reader(body);
    if (reader.peek() != '{' || !reader.begin_map()) return std::nullopt;
    return failing_member(reader, {});
}

}  // namespace

std::size_t quoted_prefix_length(std::string_view text) {
    if (text.size() <= kQuotedPrefixBytes) return text.size();
    std::size_t cut = kQuotedPrefixBytes;
    // Not inside a character: back up over UTF-8 continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

std::optional<CommandArgs> CommandArgs::parse(std::string_view command, std::string_view args_json,
                                              std::size_t allowance, json::MemorySource* more) {
    json::TextReader reader(args_json);
    reader.limit_memory(allowance, more);
    json::Value parsed;
    if (!reader.read_value(parsed) || !reader.finish()) {
        if (reader.error().over_allowance) return std::nullopt;
        return CommandArgs(std::string(command), std::nullopt, reader.error().display(), failing_member(args_json));
    }
    if (json::Object* object = parsed.if_object()) {
        return CommandArgs(std::string(command), std::move(*object), {});
    }
    return CommandArgs(std::string(command), std::nullopt,
                       "invalid type: " + describe_found_briefly(parsed) + ", expected a map");
}

CommandArgs CommandArgs::from_object(std::string_view command, json::Object arguments) {
    return CommandArgs(std::string(command), std::move(arguments), {});
}

std::string CommandArgs::invalid_args_text(std::string_view key, std::string_view reason) const {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += command_;
    text += "`: ";
    text += reason;
    return text;
}

std::string CommandArgs::state_not_managed_text(std::string_view key) const {
    std::string text = "state not managed for field `";
    text += key;
    text += "` on command `";
    text += command_;
    text += "`";
    return text;
}

std::unexpected<Error> CommandArgs::unreadable_body(std::string_view key) const {
    // A failure inside one member is that member's, whichever argument is read first.
    return fail(invalid_args_text(body_problem_member_ ? std::string_view(*body_problem_member_) : key, body_problem_));
}

Result<json::Value*> CommandArgs::member(std::string_view key) {
    if (!arguments_) return unreadable_body(key);
    json::Value* found = arguments_->find(key);
    if (found == nullptr) return fail(invalid_args_text(key, "missing required key " + std::string(key)));
    return found;
}

Result<std::string> CommandArgs::text(std::string_view key) {
    json::Value* found = VKR_TRY(member(key));
    if (const auto* text = found->if_string()) return text->str();
    return fail(invalid_args_text(key, "invalid type: " + describe_found_briefly(*found) + ", expected a string"));
}

Result<json::Value> CommandArgs::value(std::string_view key) {
    json::Value* found = VKR_TRY(member(key));
    return std::move(*found);
}

Result<std::optional<json::Value>> CommandArgs::optional_value(std::string_view key) {
    if (!arguments_) return unreadable_body(key);
    json::Value* found = arguments_->find(key);
    if (found == nullptr || found->is_null()) return std::optional<json::Value>();
    return std::optional<json::Value>(std::move(*found));
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) {
    if (!arguments_) return unreadable_body(key);
    json::Value* found = arguments_->find(key);
    if (found == nullptr || found->is_null()) return std::optional<std::string>();
    if (const auto* text = found->if_string()) return std::optional<std::string>(text->str());
    return fail(invalid_args_text(key, "invalid type: " + describe_found_briefly(*found) + ", expected a string"));
}

Result<std::uint32_t> CommandArgs::u32(std::string_view key) {
    json::Value* found = VKR_TRY(member(key));
    constexpr std::string_view kExpected = "an unsigned 32-bit integer";
    if (found->is_unsigned()) {
        if (found->unsigned_value() <= std::numeric_limits<std::uint32_t>::max()) {
            return static_cast<std::uint32_t>(found->unsigned_value());
        }
        return fail(invalid_args_text(key, "invalid value: " + describe_found_briefly(*found) + ", expected " +
                                               std::string(kExpected)));
    }
    if (found->is_negative()) {
        return fail(invalid_args_text(key, "invalid value: " + describe_found_briefly(*found) + ", expected " +
                                               std::string(kExpected)));
    }
    // A float is refused even when whole (1.0, 1e3): the page sends integers as integers.
    return fail(invalid_args_text(key, "invalid type: " + describe_found_briefly(*found) + ", expected " +
                                           std::string(kExpected)));
}

}  // namespace vkr::shell
