// The JSON text reader against arbitrary bytes: it must fail cleanly or give a value
// whose canonical text reads back to the same value and the same bytes. The walk over the
// strings of containers takes every container the reader reads, and hands out at least its
// string values (a key written twice keeps one value in the reader's).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/container_strings.h"
#include "json/reader.h"
#include "json/writer.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

std::size_t string_values(const vkr::json::Value& value) {
    std::size_t count = 0;
    std::vector<const vkr::json::Value*> pending{&value};
    while (!pending.empty()) {
        const vkr::json::Value* at = pending.back();
        pending.pop_back();
        if (at->is_string()) ++count;
        if (const vkr::json::Array* items = at->if_array()) {
            for (const vkr::json::Value& item : *items) pending.push_back(&item);
        } else if (const vkr::json::Object* members = at->if_object()) {
            for (const vkr::json::Member& member : *members) pending.push_back(&member.value);
        }
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vkr::json;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const vkr::Result<Value> value = json_value_from_str(text);
    {
        // Skipping accepts everything reading does (it only drops the depth limit).
        TextReader skipper(text);
        const bool skipped = skipper.skip_value() && skipper.finish();
        if (value) require(skipped);
    }
    if (value) {
        const std::string canonical = compact_json_text(*value);
        const vkr::Result<Value> again = json_value_from_str(canonical);
        require(again.has_value());
        require(*again == *value);
        require(compact_json_text(*again) == canonical);
        const vkr::Result<Value> from_pretty = json_value_from_str(pretty_json_text(*value));
        require(from_pretty.has_value() && *from_pretty == *value);
        const Value copy = json_value_to_value(*value);
        require(copy == *value);
    } else {
        require(!value.error().code.empty());
    }

    if (value && (value->is_array() || value->is_object())) {
        std::size_t strings = 0;
        // Each string is also the one found around any of its bytes, without reading what stands
        // before it.
        const WalkEnd end = walk_container_strings(text, [&](const ContainerString& string) {
            const std::size_t begin = static_cast<std::size_t>(string.quoted.data() - text.data()) + 1;
            const std::size_t last = begin + string.quoted.size() - 2;
            for (const std::size_t at : {begin, (begin + last) / 2}) {
                if (at >= last) break;
                const StringSpan around = string_around(text, at);
                require(around.begin == begin && around.end == last);
            }
            return ++strings, true;
        });
        require(end == WalkEnd::whole && strings >= string_values(*value));
    }

    const ValueStream stream = read_json_value_stream(text, 2);
    require(stream.values.size() <= 2 && stream.values.size() <= stream.count);
    if (value && !stream.error) require(stream.count >= 1 && stream.values[0] == *value);
    return 0;
}
