#pragma once
// One prepared SQL statement. Move-only; finalized when destroyed. A statement may outlive
// the Connection object it came from: connections close with sqlite3_close_v2, which keeps
// the database handle alive until its last statement is finalized.
//
// Binding copies its text and blob arguments (SQLITE_TRANSIENT), so a caller may bind a
// temporary and step later. Column readers are strict: a reader fails, as a value, when there
// is no current row, the index is out of range or the stored type is not the one asked for,
// because a journal row of the wrong type means the store was altered. Views returned by the
// *_view readers stay valid until the next step, reset or destruction of the statement.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"

struct sqlite3_stmt;

namespace vkr::store {

class Connection;

enum class ColumnType { Integer, Float, Text, Blob, Null };

class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters by 1-based index.
    Status bind_null(int index);
    Status bind_int64(int index, std::int64_t value);
    Status bind_double(int index, double value);
    Status bind_text(int index, std::string_view text);
    Status bind_blob(int index, std::span<const std::byte> bytes);
    Status bind_blob(int index, std::string_view bytes);

    // Parameters by name, written with their prefix as in the SQL (":id", "@id", "$id", "?1").
    Status bind_null(std::string_view name);
    Status bind_int64(std::string_view name, std::int64_t value);
    Status bind_double(std::string_view name, double value);
    Status bind_text(std::string_view name, std::string_view text);
    Status bind_blob(std::string_view name, std::span<const std::byte> bytes);
    Status bind_blob(std::string_view name, std::string_view bytes);

    // Binds the values to parameters 1, 2, ... in order: integers (an unsigned value above
    // INT64_MAX fails), floating point, anything that reads as a string_view (as text), byte
    // spans and vectors (as blob), nullptr and empty optionals (as NULL). Parameters after the
    // last value keep what they held.
    template <typename... Values>
    Status bind_all(const Values&... values) {
        int index = 0;
        Status status = ok();
        ((status = status ? bind_value(++index, values) : status), ...);
        (void)index;
        return status;
    }

    // Next row: true when a row is ready, false when the statement has run to completion.
    Result<bool> step();
    // Runs to completion, discarding any rows (inserts, pragmas that answer a row).
    Status run();
    // Calls `on_row(*this)` for each row; an on_row that returns a failed Status stops the
    // walk with that failure.
    template <typename OnRow>
    Status for_each_row(OnRow&& on_row) {
        for (;;) {
            const Result<bool> has_row = step();
            if (!has_row) return std::unexpected(has_row.error());
            if (!*has_row) return ok();
            if constexpr (std::is_same_v<std::invoke_result_t<OnRow&, Statement&>, void>) {
                on_row(*this);
            } else {
                Status status = on_row(*this);
                if (!status) {
                    reset();
                    return status;
                }
            }
        }
    }

    // Back to before the first step; bindings stay.
    void reset();
    // Every parameter back to NULL.
    void clear_bindings();

    int column_count() const;
    // Null when there is no current row or the index is out of range.
    ColumnType column_type(int index) const;
    bool is_null(int index) const { return column_type(index) == ColumnType::Null; }

    Result<std::int64_t> column_int64(int index) const;
    // Accepts integers too: SQLite stores a whole REAL value as an integer.
    Result<double> column_double(int index) const;
    Result<std::string> column_text(int index) const;
    Result<std::string_view> column_text_view(int index) const;
    Result<std::vector<std::byte>> column_blob(int index) const;
    Result<std::span<const std::byte>> column_blob_view(int index) const;

    // The SQL text as prepared, for logs.
    std::string_view sql() const;

private:
    friend class Connection;
    explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}

    template <typename T>
    Status bind_value(int index, const T& value) {
        using V = std::remove_cvref_t<T>;
        static_assert(!std::is_same_v<V, bool>, "bind a bool explicitly as 0 or 1");
        if constexpr (std::is_same_v<V, std::nullptr_t> || std::is_same_v<V, std::nullopt_t>) {
            return bind_null(index);
        } else if constexpr (requires { typename V::value_type; value.has_value(); *value; }) {
            return value ? bind_value(index, *value) : bind_null(index);
        } else if constexpr (std::is_integral_v<V>) {
            if constexpr (std::is_unsigned_v<V> && sizeof(V) >= sizeof(std::int64_t)) {
                if (value > static_cast<V>(std::numeric_limits<std::int64_t>::max())) {
                    return integer_out_of_range(index);
                }
            }
            return bind_int64(index, static_cast<std::int64_t>(value));
        } else if constexpr (std::is_floating_point_v<V>) {
            return bind_double(index, static_cast<double>(value));
        } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
            return bind_text(index, std::string_view(value));
        } else if constexpr (std::is_convertible_v<const V&, std::span<const std::byte>>) {
            return bind_blob(index, std::span<const std::byte>(value));
        } else {
            static_assert(sizeof(V) == 0, "no SQLite type for this value");
        }
    }

    Status integer_out_of_range(int index);
    Result<int> parameter_index(std::string_view name);
    Status check_bind(int rc);
    Status check_column(int index, ColumnType wanted) const;

    sqlite3_stmt* statement_ = nullptr;
    bool has_row_ = false;
};

}  // namespace vkr::store
