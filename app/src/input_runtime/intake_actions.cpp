// The intake actions of input_action. A key an action reads that is absent counts as null;
// when `data` is no object, every key is absent.
#include <string>

#include "input_runtime/actions.h"
#include "input_runtime/classification.h"
#include "input_runtime/input_file.h"
#include "input_runtime/input_store.h"
#include "input_runtime/input_text.h"
#include "input_runtime/limits.h"
#include "input_runtime/members.h"
#include "json/writer.h"
#include "ocr_observation/incident_identity.h"
#include "ocr_observation/pass_observation.h"
#include "reader_analysis/reader_dorer_text.h"
#include "shell/record_read.h"
#include "text/base64.h"

namespace vkr::input {
namespace {

constexpr std::string_view kInputLimit = "INPUT_LIMIT";

// The string under `key` if it is one of at most `max_bytes`; else "INPUT_LIMIT", which is
// also the answer for a missing or mistyped key.
Result<std::string_view> limited_text(const json::Value& data, std::string_view key, std::size_t max_bytes) {
    const json::Value* member = data.get(key);
    if (!member || !member->is_string()) return fail(std::string(kInputLimit), std::string(key) + " missing");
    if (member->as_string().size() > max_bytes) return fail(std::string(kInputLimit), std::string(key));
    return std::string_view(member->as_string());
}

std::string_view text_or(const json::Value& data, std::string_view key, std::string_view fallback) {
    const json::Value* member = data.get(key);
    return member && member->is_string() ? std::string_view(member->as_string()) : fallback;
}

Result<std::string> decoded_base64(std::string_view text) {
    auto bytes = text::base64_decode(text);
    if (!bytes) return fail("INPUT_ENCODING", bytes.error().detail);
    return bytes;
}

}  // namespace

Result<json::Value> get_action(ActionCall& call) {
    const std::filesystem::path store = VKR_TRY(input_store_path());
    const json::Value* id = call.data.get("id");
    if (!id || !id->is_string()) return fail("INPUT_BUNDLE_NOT_FOUND", "id");
    return read_input_bundle(store, id->as_string());
}

Result<json::Value> decode_action(ActionCall& call) {
    const std::string_view base64 = VKR_TRY(limited_text(call.data, "base64", kMaxDecodeBase64Bytes));
    const std::string bytes = VKR_TRY(decoded_base64(base64));
    DecodedText decoded = VKR_TRY(decode_input_text(bytes));
    return json::Value(json::Object{{"encoding", decoded.encoding}, {"text", std::move(decoded.text)}});
}

Result<json::Value> classify_action(ActionCall& call) {
    const std::string_view base64 = VKR_TRY(limited_text(call.data, "base64", kMaxFileBase64Bytes));
    const std::string bytes = VKR_TRY(decoded_base64(base64));
    return detect_input_mime(bytes, text_or(call.data, "name", "input"));
}

Result<json::Value> parse_ocr_action(ActionCall& call) {
    const std::string_view text = VKR_TRY(limited_text(call.data, "text", kMaxTextBytes));
    // The screenshots' text reads what it would read pasted, where no panic header stands in it.
    const dorer::ReaderDorerText reader(call.packs);
    json::Value observation = VKR_TRY(ocr::ocr_observe_passes(text, member_or_null(call.data, "ocr"), call.packs, &reader));
    // The page reads the parsed report with the observation's device facts, watchdog fields
    // and triage beside it, and the whole observation under `ocr_observation`.
    json::Value reading = member_or_null(observation, "parsed");
    if (!reading.is_object()) reading = json::Value::empty_object();
    json::Object& fields = reading.as_object();
    for (std::string_view key : {"device_info", "watchdog", "smart_triage"}) {
        fields.insert(std::string(key), member_or_null(observation, key));
    }
    fields.insert("ocr_observation", std::move(observation));
    return reading;
}

Result<json::Value> image_group_action(ActionCall& call) {
    const json::Value* images = call.data.get("images");
    if (!images || !images->is_array() || images->as_array().empty() || images->as_array().size() > kMaxImages) {
        return fail(std::string(kInputLimit), "images");
    }
    if (json::compact_json_text(*images).size() > kMaxImageGroupJsonBytes) {
        return fail(std::string(kInputLimit), "images bytes");
    }
    return ocr::ocr_incident_identity(*images, call.packs);
}

Result<json::Value> save_action(ActionCall& call) {
    auto draft = shell::read_record<Draft>(call.data);
    if (!draft) return fail("INPUT_INVALID", draft.error().detail);
    // The draft has taken its own copy; the argument's screenshots need not stay twice.
    call.data = json::Value();
    const std::filesystem::path store = VKR_TRY(input_store_path());
    return write_input_bundle(store, std::move(*draft), call.packs);
}

Result<json::Value> validate_action(ActionCall& call) {
    const json::Value* text = call.data.get("text");
    if (!text || !text->is_string()) return fail("INPUT_INVALID", "text");
    if (text->as_string().size() > kMaxTextBytes) return fail(std::string(kInputLimit), "text");
    return classify_log_input(text->as_string(), text_or(call.data, "method", kMethodPaste), call.packs);
}

Result<json::Value> read_file_action(ActionCall& call) {
    const json::Value* path = call.data.get("path");
    if (!path || !path->is_string()) return fail("FILE_UNAVAILABLE", "path");
    const InputFile file = VKR_TRY(read_input_file(path->as_string()));
    return detect_input_mime(file.bytes, file.name);
}

}  // namespace vkr::input
