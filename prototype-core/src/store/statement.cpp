/*
 * Runs one prepared statement and turns SQLite's result codes into Status or Result values. Values
 * go in through the by-index binds, which the by-name binds reach after a lookup; step() then
 * moves to a row and sets has_row_, and the column readers go through check_column() before they
 * touch SQLite. A null statement_ marks an object that was moved from: binds, steps and column
 * readers then fail with statement_closed(), while reset() and clear_bindings() do nothing. SQLite
 * refuses a bind on a statement that has run and not been reset, so reuse goes reset, bind, step.
 */
#include "store/statement.h"

#include <sqlite3.h>

#include <string>

#include "store/failure.h"

namespace vkr::store {
namespace {

const char* type_name(ColumnType type) {
    switch (type) {
        case ColumnType::Integer: return "INTEGER";
        case ColumnType::Float: return "REAL";
        case ColumnType::Text: return "TEXT";
        case ColumnType::Blob: return "BLOB";
        case ColumnType::Null: return "NULL";
    }
    return "NULL";
}

// SQLITE_NULL takes the default branch.
ColumnType column_type_of(int sqlite_type) {
    switch (sqlite_type) {
        case SQLITE_INTEGER: return ColumnType::Integer;
        case SQLITE_FLOAT: return ColumnType::Float;
        case SQLITE_TEXT: return ColumnType::Text;
        case SQLITE_BLOB: return ColumnType::Blob;
        default: return ColumnType::Null;
    }
}

// With no statement there is no connection to ask for an error, so the code and the text are fixed
// here.
std::unexpected<Error> statement_closed() {
    return std::unexpected(sqlite_error(kClosed, SQLITE_MISUSE, "statement is finalized"));
}

// A NULL pointer makes SQLite bind NULL instead of an empty value, so an empty text or blob
// must still hand over a real address.
constexpr char kEmpty[1] = {};

}  // namespace

// The source is left null and without a row, so exactly one object finalizes the statement.
Statement::Statement(Statement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)),
      has_row_(std::exchange(other.has_row_, false)) {}

// The old statement is finalized before the new one is taken over. Without the self check, a
// self-move would finalize the very statement it goes on holding.
Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(statement_);
        statement_ = std::exchange(other.statement_, nullptr);
        has_row_ = std::exchange(other.has_row_, false);
    }
    return *this;
}

// sqlite3_finalize does nothing on null, which is what an object that was moved from holds.
Statement::~Statement() { sqlite3_finalize(statement_); }

// Call this straight after the bind, with statement_ not null: the error is read from the
// connection, where a later call may replace it.
Status Statement::check_bind(int rc) {
    if (rc == SQLITE_OK) return ok();
    sqlite3* db = sqlite3_db_handle(statement_);
    return std::unexpected(sqlite_error(kBindFailed, sqlite3_extended_errcode(db), sqlite3_errmsg(db)));
}

// Made without asking SQLite, because the value never gets there: cast to a signed integer, 2^63
// would be stored as INT64_MIN.
Status Statement::integer_out_of_range(int index) {
    return std::unexpected(sqlite_error(
        kBindFailed, SQLITE_RANGE, "integer for parameter " + std::to_string(index) + " is above INT64_MAX"));
}

Status Statement::bind_null(int index) {
    if (!statement_) return statement_closed();
    return check_bind(sqlite3_bind_null(statement_, index));
}

Status Statement::bind_int64(int index, std::int64_t value) {
    if (!statement_) return statement_closed();
    return check_bind(sqlite3_bind_int64(statement_, index, value));
}

Status Statement::bind_double(int index, double value) {
    if (!statement_) return statement_closed();
    return check_bind(sqlite3_bind_double(statement_, index, value));
}

Status Statement::bind_text(int index, std::string_view text) {
    if (!statement_) return statement_closed();
    const char* data = text.empty() ? kEmpty : text.data();
    // The explicit size keeps a NUL inside the text: "a\0b" binds three bytes, not one.
    return check_bind(sqlite3_bind_text64(statement_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind_blob(int index, std::span<const std::byte> bytes) {
    if (!statement_) return statement_closed();
    const void* data = bytes.empty() ? static_cast<const void*>(kEmpty) : bytes.data();
    return check_bind(sqlite3_bind_blob64(statement_, index, data, bytes.size(), SQLITE_TRANSIENT));
}

Status Statement::bind_blob(int index, std::string_view bytes) {
    return bind_blob(index, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

Result<int> Statement::parameter_index(std::string_view name) {
    if (!statement_) return statement_closed();
    // SQLite reads the name up to a NUL, which a string_view need not have at its end.
    const std::string terminated(name);
    // A NUL inside the name would cut it short into another parameter's name.
    const int index = name.find('\0') == std::string_view::npos
                          ? sqlite3_bind_parameter_index(statement_, terminated.c_str())
                          : 0;
    // Parameters count from 1, so 0 means no such name. SQLITE_RANGE is also what SQLite gives for
    // a bad index, so both ways of binding fail alike.
    if (index == 0) {
        return std::unexpected(sqlite_error(kBindFailed, SQLITE_RANGE, "no parameter named " + terminated));
    }
    return index;
}

Status Statement::bind_null(std::string_view name) {
    return bind_null(VKR_TRY(parameter_index(name)));
}

Status Statement::bind_int64(std::string_view name, std::int64_t value) {
    return bind_int64(VKR_TRY(parameter_index(name)), value);
}

Status Statement::bind_double(std::string_view name, double value) {
    return bind_double(VKR_TRY(parameter_index(name)), value);
}

Status Statement::bind_text(std::string_view name, std::string_view text) {
    return bind_text(VKR_TRY(parameter_index(name)), text);
}

Status Statement::bind_blob(std::string_view name, std::span<const std::byte> bytes) {
    return bind_blob(VKR_TRY(parameter_index(name)), bytes);
}

Status Statement::bind_blob(std::string_view name, std::string_view bytes) {
    return bind_blob(VKR_TRY(parameter_index(name)), bytes);
}

// After false the statement is not reset: another step() runs it again from the start, which for
// an INSERT means inserting again. After a failure it is reset already, with its bindings kept.
Result<bool> Statement::step() {
    if (!statement_) return statement_closed();
    // Cleared before the call, so that after completion or a failure the column readers refuse
    // instead of reading a row that is gone.
    has_row_ = false;
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) {
        has_row_ = true;
        return true;
    }
    if (rc == SQLITE_DONE) return false;
    // Read the message before reset: resetting may replace the connection's error state.
    sqlite3* db = sqlite3_db_handle(statement_);
    Error error = sqlite_error(kStepFailed, sqlite3_extended_errcode(db), sqlite3_errmsg(db));
    sqlite3_reset(statement_);
    return std::unexpected(std::move(error));
}

// Success leaves the statement run but not reset, so call reset() before binding again.
Status Statement::run() {
    for (;;) {
        const bool has_row = VKR_TRY(step());
        if (!has_row) return ok();
    }
}

void Statement::reset() {
    has_row_ = false;
    if (statement_) sqlite3_reset(statement_);
}

// Bindings outlive a reset, so without this a parameter that is not bound again keeps the value of
// the previous run.
void Statement::clear_bindings() {
    if (statement_) sqlite3_clear_bindings(statement_);
}

int Statement::column_count() const { return statement_ ? sqlite3_column_count(statement_) : 0; }

// SQLite leaves the result undefined without a current row or for a bad index, so both are ruled
// out first. A stored NULL gives the same answer as a missing row; check_column() tells them
// apart.
ColumnType Statement::column_type(int index) const {
    if (!has_row_ || index < 0 || index >= column_count()) return ColumnType::Null;
    return column_type_of(sqlite3_column_type(statement_, index));
}

Status Statement::check_column(int index, ColumnType wanted) const {
    if (!statement_) return statement_closed();
    if (!has_row_) {
        return std::unexpected(sqlite_error(kColumnFailed, SQLITE_MISUSE, "no current row"));
    }
    if (index < 0 || index >= column_count()) {
        return std::unexpected(sqlite_error(kColumnFailed, SQLITE_RANGE,
                                            "column index " + std::to_string(index) + " out of range"));
    }
    const ColumnType found = column_type(index);
    // An integer 7 reads as 7.0, but 2.5 is not read as an integer, since that would drop the
    // fraction.
    if (found == wanted || (wanted == ColumnType::Float && found == ColumnType::Integer)) return ok();
    return std::unexpected(sqlite_error(kColumnFailed, SQLITE_MISMATCH,
                                        "column " + std::to_string(index) + " holds " + type_name(found) +
                                            ", not " + type_name(wanted)));
}

Result<std::int64_t> Statement::column_int64(int index) const {
    VKR_TRY(check_column(index, ColumnType::Integer));
    return sqlite3_column_int64(statement_, index);
}

Result<double> Statement::column_double(int index) const {
    VKR_TRY(check_column(index, ColumnType::Float));
    return sqlite3_column_double(statement_, index);
}

Result<std::string_view> Statement::column_text_view(int index) const {
    VKR_TRY(check_column(index, ColumnType::Text));
    // Text before length: SQLite's documented order, so the length is that of the UTF-8 form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
    const int size = sqlite3_column_bytes(statement_, index);
    // Size is tested before the pointer, so an empty text is a value and not a failure.
    if (size == 0) return std::string_view();
    if (!text) {
        return std::unexpected(sqlite_error(kColumnFailed, SQLITE_NOMEM, "out of memory reading text"));
    }
    return std::string_view(text, static_cast<size_t>(size));
}

Result<std::string> Statement::column_text(int index) const {
    return std::string(VKR_TRY(column_text_view(index)));
}

Result<std::span<const std::byte>> Statement::column_blob_view(int index) const {
    VKR_TRY(check_column(index, ColumnType::Blob));
    const void* bytes = sqlite3_column_blob(statement_, index);
    const int size = sqlite3_column_bytes(statement_, index);
    // SQLite gives a null pointer for a blob of no bytes, so testing the pointer first would
    // report an empty blob as out of memory.
    if (size == 0) return std::span<const std::byte>();
    if (!bytes) {
        return std::unexpected(sqlite_error(kColumnFailed, SQLITE_NOMEM, "out of memory reading blob"));
    }
    return std::span(static_cast<const std::byte*>(bytes), static_cast<size_t>(size));
}

Result<std::vector<std::byte>> Statement::column_blob(int index) const {
    const std::span<const std::byte> bytes = VKR_TRY(column_blob_view(index));
    return std::vector<std::byte>(bytes.begin(), bytes.end());
}

// The text belongs to the statement and the view ends with it. Parameters show as written, such as
// "?1", not as their bound values.
std::string_view Statement::sql() const {
    const char* text = statement_ ? sqlite3_sql(statement_) : nullptr;
    return text ? std::string_view(text) : std::string_view();
}

}  // namespace vkr::store
