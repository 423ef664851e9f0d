/*
 * Makes one SQLite backup between two read-only opens: the first reads the seed, the second
 * reopens the finished file, so the verdict is about what can be read back from the destination.
 */
#include "data_path/seed_database_copy.h"

#include "store/backup.h"
#include "store/connection.h"

namespace vkr {

Status copy_seed_database(const std::filesystem::path& source, const std::filesystem::path& destination) {
    store::OpenOptions read_only;
    read_only.mode = store::OpenMode::ReadOnly;
    // A seed did not come from this run of the program: its schema runs nothing.
    read_only.trusted_schema = false;

    auto origin = store::Connection::open(source.string(), read_only);
    if (!origin) return fail("UPDATE_BACKUP", "open seed " + origin.error().detail);
    if (auto copied = store::backup_to_file(*origin, destination.string()); !copied) {
        return fail("UPDATE_BACKUP", "copy seed " + copied.error().code);
    }
    auto copy = store::Connection::open(destination.string(), read_only);
    if (!copy) return fail("UPDATE_BACKUP", "open copy " + copy.error().detail);
    auto rows = copy->integrity_check();
    // The order of the tests matters: the rows exist only if the check ran, and front() may be
    // called only on a list that is not empty.
    if (!rows || rows->empty() || rows->front() != "ok") {
        return fail("UPDATE_BACKUP", "integrity check of " + destination.string());
    }
    return ok();
}

}  // namespace vkr
