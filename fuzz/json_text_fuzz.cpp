// The JSON text reader against arbitrary bytes: it must fail cleanly or give a value
// whose canonical text reads back to the same value and the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/writer.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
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

    const ValueStream stream = read_json_value_stream(text, 2);
    require(stream.values.size() <= 2 && stream.values.size() <= stream.count);
    if (value && !stream.error) require(stream.count >= 1 && stream.values[0] == *value);
    return 0;
}
