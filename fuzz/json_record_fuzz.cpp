// Record readers against arbitrary bytes, from text and from values: a record that reads
// must write a text that reads back to a record writing the same bytes, and its value form
// must read back too.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostic/diagnostic_enums.h"
#include "json/record.h"

namespace fuzz_records {

using namespace vkr;

struct Device {
    std::string model;
    bool boardview_available = false;
    std::optional<std::string> net_mapping_version;
};
// The tag carries only the type, so overload resolution picks this description without a Device
// being built. Device passes Refuse while Session, which contains it, passes Skip, so one input
// meets both policies.
constexpr auto json_record(std::type_identity<Device>) {
    return json::record<Device>("Device", json::UnknownKeys::Refuse, json::field("model", &Device::model),
                                json::field("boardview_available", &Device::boardview_available),
                                json::field("net_mapping_version", &Device::net_mapping_version));
}

struct Audit {
    std::uint64_t sequence = 0;
    std::int64_t at = 0;
    // Holds an arbitrary JSON value, so an Audit brings nesting of its own on top of the levels of
    // the record around it.
    json::Value detail;
    diagnostic::Tev tev{};
};
constexpr auto json_record(std::type_identity<Audit>) {
    return json::record<Audit>("Audit", json::UnknownKeys::Skip, json::field("sequence", &Audit::sequence),
                               json::field("at", &Audit::at), json::field("detail", &Audit::detail),
                               json::field("tev", &Audit::tev, json::kDefaulted));
}

struct Session {
    std::string session_id;
    std::uint32_t max_retries = 0;
    Device device;
    std::vector<Audit> audit;
    // The set and the map below keep their keys unique and sorted, whatever order they were filled
    // in, so their order does not disturb a byte-for-byte comparison of written texts.
    std::set<std::string> declined_tests;
    std::map<std::string, std::uint32_t> retry_counters;
    std::optional<Audit> pending;
    std::vector<diagnostic::Outcome> outcomes;
    std::string fault_domain = "unknown";
};
constexpr auto json_record(std::type_identity<Session>) {
    using json::field;
    return json::record<Session>(
        "Session", json::UnknownKeys::Skip, field("session_id", &Session::session_id),
        field("max_retries", &Session::max_retries), field("device", &Session::device),
        field("audit", &Session::audit), field("declined_tests", &Session::declined_tests),
        field("retry_counters", &Session::retry_counters),
        field("pending", &Session::pending, json::kNoneWhenArrayEnds | json::kOmitWhenNone),
        field("outcomes", &Session::outcomes, json::kDefaulted),
        field("fault_domain", &Session::fault_domain, json::kDefaulted));
}

}  // namespace fuzz_records

namespace {

// Traps rather than using assert, which NDEBUG would compile out, so a broken rule still stops the
// process and the fuzzer sees a crash.
void require(bool condition) {
    if (!condition) __builtin_trap();
}

// A record read from a value may hold a value nested to the limit inside its own levels,
// so only a record read from text is sure to read back from its text.
template <class T>
void check_round_trip(const T& record, bool text_must_read) {
    using namespace vkr::json;
    // The record's own text is the reference, not the fuzzer's input, which may differ in spacing
    // or hold keys that a Skip record drops.
    const std::string text = to_json_text(record);
    const vkr::Result<T> back = from_json_text<T>(text);
    require(back.has_value() || !text_must_read);
    // Even where reading back may fail, a text that does read must give the same bytes. Comparing
    // texts also spares the records an equality operator.
    if (back) require(to_json_text(*back) == text);
    // This route parses no text, so it has to succeed whatever text_must_read says.
    const vkr::Result<T> from_value = from_json_value<T>(to_json_value(record));
    require(from_value.has_value());
    require(to_json_text(*from_value) == text);
}

template <class T>
void check(std::string_view text, const vkr::Result<vkr::json::Value>& value) {
    using namespace vkr::json;
    // The text route and the value route are tried independently: one may refuse what the other
    // accepts, and only the records that come out are checked.
    const vkr::Result<T> from_text = from_json_text<T>(text);
    if (from_text) check_round_trip(*from_text, true);
    if (value) {
        const vkr::Result<T> from_value = from_json_value<T>(*value);
        if (from_value) check_round_trip(*from_value, false);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Parsed once and shared by the four checks below. A failure does not end the run, since the
    // text route still has to cope with the same bytes.
    const vkr::Result<vkr::json::Value> value = vkr::json::json_value_from_str(text);
    check<fuzz_records::Session>(text, value);
    check<fuzz_records::Device>(text, value);
    check<std::vector<fuzz_records::Audit>>(text, value);
    check<vkr::diagnostic::State>(text, value);
    return 0;
}
