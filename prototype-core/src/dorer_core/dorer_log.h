#pragma once
// The parsed panic record: what every part of the program knows about one report after
// reading it. Optional texts are absent when the report did not hold them; values are kept
// exactly as the report wrote them.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/enum_functions.h"
#include "json/record.h"

namespace vkr::dorer {

// The report formats (IpsTwoObject: a header object followed by the report body, more
// values ignored; SingleJson: exactly one JSON value and nothing after it; LegacyText: the
// older plain-text report; Unsupported: unreadable after the first value, or no panic
// text found). Unlike the other enumerations of the records, its JSON names are the
// variant names, mixed case.
enum class DorerLogFormat { IpsTwoObject, SingleJson, LegacyText, Unsupported };
constexpr auto json_enum(std::type_identity<DorerLogFormat>) {
    return json::enumeration<DorerLogFormat>("DorerLogFormat", "IpsTwoObject", "SingleJson",
                                             "LegacyText", "Unsupported");
}

VKR_JSON_ENUM_FUNCTIONS(dorer_log_format, DorerLogFormat)

constexpr std::string_view dorer_log_format_name(DorerLogFormat format) { return json::enum_name(format); }

// The `relative_to` of a span whose byte offsets count in the record's `dorer_string`, the
// panic text: every reader of the panic text marks its evidence with it.
inline constexpr std::string_view kRelativeToDorerString = "PARSED_DORER_STRING";

// Loaded-kext names past this many are not kept (`loaded_kexts_limit_reached` says so). An
// iPhone loads a few hundred kernel extensions; a list many times that long is no report.
inline constexpr std::size_t kMaxLoadedKexts = 1024;

struct ParsedDorerLog {
    std::optional<std::string> incident_id;
    std::optional<std::string> bug_type;
    std::optional<std::string> timestamp;
    std::optional<std::string> device_model;       // plain-text reports only
    std::optional<std::string> device_identifier;
    std::optional<std::string> os_version;
    std::string dorer_string;                      // empty when no panic text was found
    std::optional<std::string> dorer_family;
    std::vector<std::string> loaded_kexts;         // at most kMaxLoadedKexts
    std::optional<std::string> source_filename;
    DorerLogFormat format = DorerLogFormat::Unsupported;
    std::vector<std::string> parse_warnings;       // Vietnamese notes, in the order they arose

    // Read from the report body but never written out: a record read back from its JSON
    // form has it absent.
    std::optional<std::string> crash_reporter_key;
    // Whether the report named more kexts than `loaded_kexts` keeps. Not part of the JSON
    // form either; the reader analysis says it beside the list.
    bool loaded_kexts_limit_reached = false;

    friend bool operator==(const ParsedDorerLog&, const ParsedDorerLog&) = default;
};

}  // namespace vkr::dorer
