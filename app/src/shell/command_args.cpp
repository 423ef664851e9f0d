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
        return CommandArgs(std::string(command), std::nullopt, reader.error().display());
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

Result<json::Value*> CommandArgs::member(std::string_view key) {
    if (!arguments_) return fail(invalid_args_text(key, body_problem_));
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
    if (!arguments_) return fail(invalid_args_text(key, body_problem_));
    json::Value* found = arguments_->find(key);
    if (found == nullptr || found->is_null()) return std::optional<json::Value>();
    return std::optional<json::Value>(std::move(*found));
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) {
    if (!arguments_) return fail(invalid_args_text(key, body_problem_));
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
