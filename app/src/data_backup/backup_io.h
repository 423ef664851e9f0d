#pragma once
// Every file-system or SQLite failure of the backup code reaches the page as one code,
// "BACKUP_IO"; what actually failed stays in the detail for the log.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace vkr::data_backup {

template <class T>
std::expected<T, Error> backup_io(std::expected<T, Error> result) {
    if (!result) return std::unexpected(Error("BACKUP_IO", result.error().code + ": " + result.error().detail));
    return result;
}

// The same failure under the code a step answers in its place.
template <class T>
std::expected<T, Error> answer_as(std::string code, std::expected<T, Error> result) {
    if (!result) return std::unexpected(Error(std::move(code), result.error().code + ": " + result.error().detail));
    return result;
}

// The failure with the entry it lies in named first (its path in the data folder or the
// backup, empty for the folder itself), so that the user learns what to move and not only
// that the backup or restore failed.
template <class T>
std::expected<T, Error> named(std::string_view relative, std::expected<T, Error> result) {
    if (!result) {
        Error& error = result.error();
        error.detail = (relative.empty() ? std::string("the data folder") : std::string(relative)) + ": " + error.detail;
    }
    return result;
}

}  // namespace vkr::data_backup
