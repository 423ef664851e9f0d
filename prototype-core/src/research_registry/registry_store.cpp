/*
 * Opens the registry's SQLite file, decides from its header values whether it belongs to this
 * program, and only then creates the tables. Each table gets triggers that abort updates and
 * deletes, so the database itself enforces the append-only rule.
 */
#include "research_registry/registry_store.h"

#include <chrono>
#include <string>

namespace vkr::research {
namespace {

// A table of rows keyed by a text id, with its two refusing triggers.
#define VKR_RESEARCH_TABLE(name, columns)                                                             \
    "CREATE TABLE IF NOT EXISTS " name "(seq INTEGER PRIMARY KEY AUTOINCREMENT," columns              \
    ",data TEXT NOT NULL);"                                                                           \
    "CREATE TRIGGER IF NOT EXISTS " name "_no_update BEFORE UPDATE ON " name                          \
    " BEGIN SELECT RAISE(ABORT,'append_only'); END;"                                                  \
    "CREATE TRIGGER IF NOT EXISTS " name "_no_delete BEFORE DELETE ON " name                          \
    " BEGIN SELECT RAISE(ABORT,'append_only'); END;"

constexpr std::string_view kSchema =
    "PRAGMA application_id=1447776850; PRAGMA user_version=1;"
    VKR_RESEARCH_TABLE("research_sources", "id TEXT NOT NULL UNIQUE")
    VKR_RESEARCH_TABLE("research_candidates", "id TEXT NOT NULL UNIQUE")
    VKR_RESEARCH_TABLE("research_relations", "id TEXT NOT NULL UNIQUE")
    VKR_RESEARCH_TABLE("research_review_events", "candidate_id TEXT NOT NULL");

#undef VKR_RESEARCH_TABLE

}  // namespace

Result<store::Connection> open_registry_db(std::string_view path) {
    store::OpenOptions options;
    options.mode = store::OpenMode::ReadWriteCreate;
    options.busy_timeout = std::chrono::milliseconds(5000);
    // The lambda gathers the early exits in one place, so that their codes can be mapped below.
    auto opened = [&]() -> Result<store::Connection> {
        store::Connection connection = VKR_TRY(store::Connection::open(path, options));
        const std::int64_t application_id = VKR_TRY(connection.pragma_int("application_id"));
        const std::int64_t tables =
            VKR_TRY(connection.query_int64("SELECT count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'"));
        // SQLite reports 0 for a file that never set an id: with no tables it is new and accepted,
        // with tables it belongs to something else. This must precede the schema, which would
        // stamp the file as ours.
        if ((application_id == 0 && tables > 0) || (application_id != 0 && application_id != kRegistryApplicationId)) {
            return fail("FOREIGN_DATABASE_REJECTED");
        }
        // Checked before the schema runs, since that would set a later version back to 1.
        if (VKR_TRY(connection.pragma_int("user_version")) > kRegistryUserVersion) return fail(std::string(kDatabaseError));
        VKR_TRY(connection.exec(kSchema));
        return connection;
    }();
    if (!opened && opened.error().code != "FOREIGN_DATABASE_REJECTED") {
        return fail(std::string(kDatabaseError), opened.error().code);
    }
    return opened;
}

}  // namespace vkr::research
