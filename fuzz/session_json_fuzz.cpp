// Stored session payloads against arbitrary bytes. A text that reads as a session must
// write a payload that reads back and writes the same bytes again (the journal re-hashes
// what it rebuilt), and its value form must read back to an equal session.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "diagnostic/session.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vkr::diagnostic;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const vkr::Result<Session> session = session_from_json_str(text);
    if (!session) return 0;
    std::string first;
    write_session_json(first, *session);
    const vkr::Result<Session> again = session_from_json_str(first);
    require(again.has_value());
    std::string second;
    write_session_json(second, *again);
    require(second == first);
    const vkr::Result<Session> from_value = session_from_json_value(session_to_json_value(*again));
    require(from_value.has_value() && *from_value == *again);
    return 0;
}
