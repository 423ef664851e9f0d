#include "store/failure.h"

#include <sqlite3.h>

#include <array>
#include <charconv>
#include <string>

#include "store/side_files.h"

namespace vkr::store {
namespace {

struct MappedCondition {
    int primary_code;
    std::string_view code;
};

// Conditions that callers turn into codes of their own; they override the step's code so a
// busy database reads the same whether BEGIN, a step or a backup ran into it.
constexpr std::array kMappedConditions = {
    MappedCondition{SQLITE_BUSY, "SQLITE_BUSY"},
    MappedCondition{SQLITE_LOCKED, "SQLITE_LOCKED"},
    MappedCondition{SQLITE_READONLY, "SQLITE_READONLY"},
    MappedCondition{SQLITE_CORRUPT, "SQLITE_CORRUPT"},
    MappedCondition{SQLITE_FULL, "SQLITE_FULL"},
    MappedCondition{SQLITE_CONSTRAINT, "SQLITE_CONSTRAINT"},
    MappedCondition{SQLITE_NOTADB, "SQLITE_NOTADB"},
};

}  // namespace

Error sqlite_error(std::string_view step_code, int extended_code, std::string_view message) {
    std::string_view code = step_code;
    for (const auto& condition : kMappedConditions) {
        if ((extended_code & 0xff) == condition.primary_code) {
            code = condition.code;
            break;
        }
    }
    // Detail form: the extended code in decimal, one space, then the message unchanged,
    // and on a line of its own the side file refused on the way, when one was: SQLite says
    // only that it could not open a file, or makes another failure of it.
    std::string detail = std::to_string(extended_code);
    detail += ' ';
    detail += message;
    if (const std::optional<OddSideFile> refused = take_refused_side_file()) {
        detail += '\n';
        detail += odd_side_file_text(*refused);
    }
    return Error(std::string(code), std::move(detail));
}

std::optional<SqliteFailure> sqlite_failure(const Error& error) {
    if (!error.code.starts_with("SQLITE_")) return std::nullopt;
    std::string_view detail = error.detail;
    const auto space = detail.find(' ');
    if (space == std::string_view::npos || space == 0) return std::nullopt;
    int extended_code = 0;
    const auto [end, ec] = std::from_chars(detail.data(), detail.data() + space, extended_code);
    if (ec != std::errc{} || end != detail.data() + space) return std::nullopt;
    const std::string_view said = detail.substr(space + 1);
    return SqliteFailure{extended_code, said.substr(0, said.find('\n'))};
}

}  // namespace vkr::store
