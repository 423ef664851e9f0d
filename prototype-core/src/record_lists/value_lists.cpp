/*
 * Builds plain vectors out of JSON values, a stream of JSON text or an optional value. The two
 * `normalized_value` projections differ in what they do with an unsuitable value: one drops it,
 * the other writes a placeholder. The stream reader alternates between passing over scalars and
 * reading one value until it has enough or the reader stops.
 */
#include <cstddef>

#include "json/reader.h"
#include "json/writer.h"
#include "record_lists/dorer_lists.h"

namespace vkr::records {

std::vector<std::string> collect_normalized_value_texts(std::span<const json::Value> values) {
    std::vector<std::string> texts;
    for (const json::Value& value : values) {
        const json::Value* normalized = value.get("normalized_value");
        // A missing or non-string member adds nothing, so positions in the result need not match
        // positions in `values`.
        if (normalized != nullptr && normalized->is_string()) texts.push_back(normalized->as_string());
    }
    return texts;
}

std::vector<std::string> collect_normalized_values(std::span<const json::Value> values) {
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (const json::Value& value : values) {
        const json::Value* normalized = value.get("normalized_value");
        // One text per value keeps the indexes aligned. A missing member and a JSON null both give
        // "null", and a string keeps its JSON quotes.
        texts.push_back(normalized != nullptr ? json::compact_json_text(*normalized) : std::string("null"));
    }
    return texts;
}

std::vector<json::Value> collect_device_info_values(std::string_view text, const json::ValueSieve* sieve) {
    // Stops after the third value. The scalars between them are notes, which name no device.
    std::vector<json::Value> values;
    json::TextReader reader(text);
    reader.set_sieve(sieve);
    std::size_t notes = 0;
    while (values.size() < kDeviceInfoValueLimit) {
        // Whatever other step the reader reports, the values gathered so far are returned and no
        // error is raised.
        if (reader.pass_over_scalars(notes) != json::TextReader::StreamStep::Value) break;
        json::Value value;
        if (reader.read_stream_value(&value) != json::TextReader::StreamStep::Value) break;
        values.push_back(std::move(value));
    }
    return values;
}

std::vector<json::Value> json_value_option_to_vec(std::optional<json::Value> value) {
    std::vector<json::Value> values;
    if (value) values.push_back(std::move(*value));
    return values;
}

}  // namespace vkr::records
