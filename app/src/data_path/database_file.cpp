/*
 * Answers questions about databases from file names and leading bytes. Disk reads go through
 * `files::`, and a failure there passes on to the caller as an error.
 */
#include "data_path/database_file.h"

#include <algorithm>

#include "data_path/file_layer.h"
#include "store/side_files.h"

namespace vkr {
namespace {

// SQLite's smallest page: a database file holds whole pages.
constexpr std::uint64_t kSmallestDatabase = 512;

}  // namespace

bool is_own_store(std::string_view relative) { return std::ranges::find(kOwnStoreFiles, relative) != kOwnStoreFiles.end(); }

bool starts_as_database(std::string_view first_bytes) { return first_bytes.starts_with(kDatabaseHeader); }

Result<bool> holds_database(const std::filesystem::path& path, std::uint64_t bytes) {
    if (bytes < kSmallestDatabase) return false;
    UniqueFd file = VKR_TRY(files::open_for_reading(path));
    std::array<char, kDatabaseHeader.size()> start{};
    std::size_t got = 0;
    while (got < start.size()) {
        const std::size_t more = VKR_TRY(files::read_some(file.get(), std::span<char>(start).subspan(got)));
        if (more == 0) break;
        got += more;
    }
    // Only the bytes read are compared: a file ending after the header's 15 visible characters
    // would otherwise match, the array's zero fill supplying the 16th.
    return starts_as_database(std::string_view(start.data(), got));
}

std::optional<std::string_view> side_file_stem(std::string_view name) {
    for (const std::string_view ending : store::kSideFileEndings) {
        // "r.db3-wal" gives "r.db3"; a bare "-wal" has no stem and gives nothing.
        if (name.size() > ending.size() && name.ends_with(ending)) return name.substr(0, name.size() - ending.size());
    }
    return std::nullopt;
}

Result<bool> journal_holds_unfinished_write(const std::filesystem::path& journal) {
    auto opened = files::open_for_reading(journal);
    // The look runs only after a failed open: a missing journal answers false, while an existing
    // one that would not open returns the open's error below.
    if (!opened && !VKR_TRY(files::look(journal))) return false;
    const UniqueFd file = VKR_TRY(std::move(opened));
    std::array<char, 1> first{};
    const std::size_t got = VKR_TRY(files::read_some(file.get(), first));
    return got == 1 && first.front() != 0;
}

}  // namespace vkr
