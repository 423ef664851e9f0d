#pragma once
// Key matchers: the index of an object key among a record's fields, in declared order,
// compared whole and byte for byte (no aliases). The readers themselves walk the record
// tables; these are for code that looks at one key of a request or payload on its own.
// A record that skips unknown keys gives its field count (the ignore index) for any other
// key; one that refuses them fails with the reader's unknown-field description.
#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "diagnostic/audit_records.h"
#include "diagnostic/fast_requests.h"
#include "diagnostic/hypothesis_records.h"
#include "diagnostic/session.h"
#include "diagnostic/start_request.h"
#include "diagnostic/test_records.h"
#include "json/record.h"

namespace vkr::diagnostic {

template <json::JsonRecord R>
constexpr std::size_t field_index_or_ignore(std::string_view key) {
    static_assert(json::record_table<R>.unknown_keys == json::UnknownKeys::Skip);
    const auto& names = json::record_table<R>.names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == key) return i;
    }
    return names.size();
}

template <json::JsonRecord R>
Result<std::size_t> field_index_or_refuse(std::string_view key) {
    static_assert(json::record_table<R>.unknown_keys == json::UnknownKeys::Refuse);
    const auto& names = json::record_table<R>.names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == key) return i;
    }
    return fail(json::detail::unknown_field(key, names));
}

// 0 (`session_id`) to 26 (`migration_record`); 27 for any other key.
constexpr std::size_t match_session_field_name(std::string_view key) { return field_index_or_ignore<Session>(key); }
// 0 to 5; 6 for any other key.
constexpr std::size_t match_execution_field_name(std::string_view key) {
    return field_index_or_ignore<Execution>(key);
}
// 0 to 6; 7 for any other key.
constexpr std::size_t match_migration_field_name(std::string_view key) {
    return field_index_or_ignore<Migration>(key);
}
inline Result<std::size_t> match_device_field_name(std::string_view key) { return field_index_or_refuse<Device>(key); }
inline Result<std::size_t> match_definition_field_name(std::string_view key) {
    return field_index_or_refuse<Definition>(key);
}
inline Result<std::size_t> match_evidence_field_name(std::string_view key) {
    return field_index_or_refuse<Evidence>(key);
}
inline Result<std::size_t> match_start_field_name(std::string_view key) { return field_index_or_refuse<Start>(key); }
inline Result<std::size_t> match_intake_field_name(std::string_view key) { return field_index_or_refuse<Intake>(key); }
inline Result<std::size_t> match_submission_field_name(std::string_view key) {
    return field_index_or_refuse<Submission>(key);
}

}  // namespace vkr::diagnostic
