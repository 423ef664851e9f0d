#include "shell/command_args.h"

#include <limits>

#include "json/reader.h"

namespace vkr::shell {

CommandArgs CommandArgs::parse(std::string_view command, std::string_view args_json) {
    auto parsed = json::json_value_from_str(args_json);
    if (!parsed) return CommandArgs(std::string(command), std::nullopt, parsed.error().code);
    if (json::Object* object = parsed->if_object()) {
        return CommandArgs(std::string(command), std::move(*object), {});
    }
    return CommandArgs(std::string(command), std::nullopt,
                       "invalid type: " + json::describe_found(*parsed) + ", expected a map");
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
    if (std::string* text = found->if_string()) return std::move(*text);
    return fail(invalid_args_text(key, "invalid type: " + json::describe_found(*found) + ", expected a string"));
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
    if (std::string* text = found->if_string()) return std::optional<std::string>(std::move(*text));
    return fail(invalid_args_text(key, "invalid type: " + json::describe_found(*found) + ", expected a string"));
}

Result<std::uint32_t> CommandArgs::u32(std::string_view key) {
    json::Value* found = VKR_TRY(member(key));
    constexpr std::string_view kExpected = "an unsigned 32-bit integer";
    if (found->is_unsigned()) {
        if (found->unsigned_value() <= std::numeric_limits<std::uint32_t>::max()) {
            return static_cast<std::uint32_t>(found->unsigned_value());
        }
        return fail(invalid_args_text(key, "invalid value: " + json::describe_found(*found) + ", expected " +
                                               std::string(kExpected)));
    }
    if (found->is_negative()) {
        return fail(invalid_args_text(key, "invalid value: " + json::describe_found(*found) + ", expected " +
                                               std::string(kExpected)));
    }
    // A float is refused even when whole (1.0, 1e3): the page sends integers as integers.
    return fail(invalid_args_text(key, "invalid type: " + json::describe_found(*found) + ", expected " +
                                           std::string(kExpected)));
}

}  // namespace vkr::shell
