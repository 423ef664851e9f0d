#include "online_sync/sync_store.h"

#include <charconv>
#include <limits>
#include <system_error>

#include "json/reader.h"

namespace vkr::online_sync {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAccessFolder = "access";
constexpr std::string_view kCredentialFile = "sync-credential.dpapi";

constexpr std::int64_t kDefaultRetryDelay = 3'600;
constexpr std::int64_t kShortestRetryDelay = 30;
constexpr std::int64_t kLongestRetryDelay = 86'400;

}  // namespace

Status as_storage_failure(Status status) {
    if (!status) return fail(std::string(kSyncStorage), status.error().code + " " + status.error().detail);
    return status;
}

Result<store::Connection> open_sync_store(const fs::path& data_dir) {
    const std::string path = (data_dir / kSyncStoreFile).string();
    // Read-write, created when missing, one thread per connection; the busy time-out of 5 s
    // covers another process that holds the file.
    store::Connection db = VKR_TRY(as_storage_failure(store::Connection::open(
        path, {.mode = store::OpenMode::ReadWriteCreate, .busy_timeout = std::chrono::milliseconds(5000)})));
    VKR_TRY(as_storage_failure(db.exec(kSyncSchema)));
    return db;
}

Result<std::optional<std::string>> read_sync_state(store::Connection& db, std::string_view key) {
    return as_storage_failure([&]() -> Result<std::optional<std::string>> {
        store::Statement read = VKR_TRY(db.prepare("SELECT v FROM os_state WHERE k=?1"));
        VKR_TRY(read.bind_text(1, key));
        if (!VKR_TRY(read.step())) return std::optional<std::string>();
        return std::optional<std::string>(VKR_TRY(read.column_text(0)));
    }());
}

Status write_sync_state(store::Connection& db, std::string_view key, std::string_view value) {
    return as_storage_failure([&]() -> Status {
        store::Statement write = VKR_TRY(
            db.prepare("INSERT INTO os_state(k,v) VALUES(?1,?2) ON CONFLICT(k) DO UPDATE SET v=excluded.v"));
        VKR_TRY(write.bind_all(key, value));
        return write.run();
    }());
}

Status write_sync_state_int(store::Connection& db, std::string_view key, std::int64_t value) {
    return write_sync_state(db, key, std::to_string(value));
}

Result<std::int64_t> read_sync_state_int(store::Connection& db, std::string_view key) {
    const std::optional<std::string> text = VKR_TRY(read_sync_state(db, key));
    return text ? parse_sync_int(*text) : 0;
}

std::int64_t parse_sync_int(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
    }
    // Accumulated as a negative number, so that the most negative value fits too.
    std::int64_t value = 0;
    for (char c : digits) {
        const int digit = c - '0';
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return 0;
        value = value * 10 - digit;
    }
    if (negative) return value;
    if (value == std::numeric_limits<std::int64_t>::min()) return 0;
    return -value;
}

std::int64_t server_retry_delay(std::string_view answer_text) {
    auto answer = json::json_value_from_str(answer_text);
    if (!answer) return kDefaultRetryDelay;
    const json::Value* retry = answer->get("retry_after_s");
    // Only a non-negative whole number counts: the reader keeps a number with a point or an
    // exponent as a float, so 60.0 does not count.
    if (retry == nullptr || !retry->is_unsigned()) return kDefaultRetryDelay;
    const std::uint64_t seconds = retry->unsigned_value();
    if (seconds < static_cast<std::uint64_t>(kShortestRetryDelay)) return kShortestRetryDelay;
    if (seconds > static_cast<std::uint64_t>(kLongestRetryDelay)) return kLongestRetryDelay;
    return static_cast<std::int64_t>(seconds);
}

Status set_server_not_before(std::int64_t now, std::int64_t delay_seconds) {
    return with_sync_store([&](store::Connection& db) {
        return write_sync_state_int(db, state_key::kServerNotBefore, now + delay_seconds);
    });
}

Status clear_consent_dirty() {
    return with_sync_store([](store::Connection& db) { return write_sync_state(db, state_key::kConsentDirty, "0"); });
}

Status set_consent_dirty() {
    return with_sync_store([](store::Connection& db) { return write_sync_state(db, state_key::kConsentDirty, "1"); });
}

Result<fs::path> sync_credential_path() {
    auto data_dir = resolve_data_dir();
    if (!data_dir) return fail("SYNC_CREDENTIAL", data_dir.error().code);
    const fs::path folder = *data_dir / kAccessFolder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    // A file named "access" where the folder belongs is a failure, not a folder.
    if (ec || !fs::is_directory(folder, ec)) return fail("SYNC_CREDENTIAL", "access folder");
    return folder / kCredentialFile;
}

}  // namespace vkr::online_sync
