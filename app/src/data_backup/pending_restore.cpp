#include "data_backup/pending_restore.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "data_backup/backup_io.h"
#include "data_backup/creation.h"
#include "data_backup/places.h"
#include "data_backup/retired_mark.h"
#include "data_backup/validation.h"
#include "data_path/file_layer.h"
#include "json/value.h"
#include "text/time.h"

namespace vkr {
namespace data_backup {
namespace {

namespace fs = std::filesystem;

// Access files are small credentials; a block covers one in a single read.
constexpr std::size_t kCompareBlock = 64 * 1024;

struct Places {
    fs::path data_dir;
    fs::path place;  // the data directory's own folder beside it
    fs::path journal;
    std::string transaction;  // X, once read from the journal
    fs::path stage() const { return place / (std::string(kStagePrefix) + transaction); }
    fs::path retired() const { return place / (std::string(kRetiredPrefix) + transaction); }
};

// Every file of the access folder `from` copied into the existing folder `to`, replacing a
// file of the same name there; a folder inside `from` is refused.
Status copy_access_files(const fs::path& from, const fs::path& to) {
    for (const std::string& name : VKR_TRY(backup_io(files::list_names(from)))) {
        const files::Entry entry = VKR_TRY(plain_entry(from / name));
        if (entry.kind == files::Kind::Folder) return fail("RESTORE_ACCESS_LAYOUT", name);
        VKR_TRY(copy_file_synced(from / name, to / name));
    }
    return backup_io(files::flush_folder(to));
}

// The journal's "id" as the transaction X.
Result<std::string> transaction_of(const json::Value& journal) {
    const json::Value* id = journal.get("id");
    if (!id || !id->is_string()) return fail("RESTORE_JOURNAL");
    return validate_backup_id(id->as_string());
}

// The generation the data directory was stamped with by the restore that produced it;
// nothing when there is no stamp. It is compared with identifiers only, so it is read no
// further than the longest one: a longer stamp reads as the empty text, which equals none.
Result<std::optional<std::string>> generation_of(const fs::path& data_dir) {
    const fs::path file = data_dir / kGenerationFile;
    if (!VKR_TRY(present(file))) return std::optional<std::string>();
    VKR_TRY(refuse_reparse_point(file));
    auto text = files::read_limited(file, kMaxIdBytes);
    if (!text && text.error().code == "FILE_TOO_LARGE") return std::optional<std::string>(std::string());
    return std::optional<std::string>(VKR_TRY(backup_io(std::move(text))));
}

// Every staged file again: path rules, digest, and the database check.
Status prove_stage(const Places& at, const json::Value& journal) {
    const json::Value* staged = journal.get("manifest");
    if (!staged) return fail("RESTORE_JOURNAL");
    auto manifest = manifest_from_value(*staged);
    if (!manifest) return fail("RESTORE_JOURNAL", manifest.error().detail);
    for (const Entry& entry : manifest->files) {
        const fs::path file = at.stage() / VKR_TRY(validate_manifest_path(entry.path));
        if (VKR_TRY(sha256_file_hex(file)) != entry.sha256) return fail("RESTORE_STAGING_CHECKSUM", entry.path);
        VKR_TRY(prove_database_entry(file, entry));
    }
    return ok();
}

// The restored data is the data in use now, wherever it stands. A backup made before backups
// left the retired mark out may hold one, naming the folder it came from; proved with the
// rest of the stage, it came in with it, and would stop every later start here. It goes
// before the journal that brings a start back here does, and while it cannot, the journal
// stays for the next start to try again.
Status write_applied_record(const Places& at, json::Value journal) {
    VKR_TRY(remove_retired_mark(at.data_dir));
    json::Object& record = journal.as_object();
    record.insert("status", "APPLIED");
    record.insert("applied_at", text::now_rfc3339());
    VKR_TRY(write_json_file_atomic(at.place / kLastRestoreRecord, journal));
    return backup_io(files::remove_file(at.journal));
}

// Whether `copy` holds the first bytes of `original`, all of them or fewer: what a copy that
// the end of the process cut short leaves behind.
Result<bool> starts_like(const fs::path& copy, const fs::path& original) {
    const UniqueFd copied = VKR_TRY(backup_io(files::open_for_reading(copy)));
    const UniqueFd source = VKR_TRY(backup_io(files::open_for_reading(original)));
    std::string ours(kCompareBlock, '\0');
    std::string theirs(kCompareBlock, '\0');
    for (;;) {
        const std::size_t got = VKR_TRY(backup_io(files::read_some(copied.get(), ours)));
        if (got == 0) return true;
        std::size_t matched = 0;
        while (matched < got) {
            const std::size_t more =
                VKR_TRY(backup_io(files::read_some(source.get(), std::span<char>(theirs.data() + matched, got - matched))));
            if (more == 0) return false;
            matched += more;
        }
        if (std::string_view(ours.data(), got) != std::string_view(theirs.data(), got)) return false;
    }
}

// Whether the stage's access folder is what a start left that ended while carrying the
// access folder `from` into it: a folder of files, each named as one in `from` and holding
// its first bytes, all of them or fewer.
Result<bool> is_unfinished_copy(const fs::path& from, const fs::path& to) {
    const auto folder = VKR_TRY(backup_io(files::look(to)));
    if (!folder || folder->kind != files::Kind::Folder) return false;
    for (const std::string& name : VKR_TRY(backup_io(files::list_names(to)))) {
        const auto copy = VKR_TRY(backup_io(files::look(to / name)));
        const auto original = VKR_TRY(backup_io(files::look(from / name)));
        if (!copy || !original || copy->kind != files::Kind::File || original->kind != files::Kind::File) return false;
        if (copy->bytes > original->bytes || !VKR_TRY(starts_like(to / name, from / name))) return false;
    }
    return true;
}

// The live data's access folder into the stage. The access folder is copied before the data
// is moved aside, so a start that ends in between leaves the stage holding a copy of these
// very files, whole or cut short: this start finishes that copy, which ends exactly where a
// copy from scratch would, and goes on. Refusing it instead would give up the restore the
// user asked for because of where a crash fell. Anything else in the stage's access folder
// did not come from this machine's data and is refused rather than mixed with it.
Status carry_access_folder(const fs::path& from, const fs::path& to) {
    if (!VKR_TRY(present(to))) return move_access_folder(from, to);
    if (!VKR_TRY(present(from))) return fail("RESTORE_STAGING_ACCESS");
    VKR_TRY(refuse_reparse_point(from));
    if (!VKR_TRY(is_unfinished_copy(from, to))) return fail("RESTORE_STAGING_ACCESS");
    return copy_access_files(from, to);
}

// The main path: from a journal to the stage in the data directory's place, recorded.
Status apply(Places& at) {
    const json::Value journal = VKR_TRY(read_manifest_limited(at.journal));
    const json::Value* schema = journal.get("schema");
    if (!schema || !schema->is_unsigned() || schema->unsigned_value() != 1) return fail("RESTORE_JOURNAL_VERSION");
    at.transaction = VKR_TRY(transaction_of(journal));

    // A start that already moved the stage in and then stopped only records it.
    if (VKR_TRY(generation_of(at.data_dir)) == at.transaction) return write_applied_record(at, journal);

    VKR_TRY(refuse_reparse_point(at.stage()));
    VKR_TRY(prove_stage(at, journal));

    const bool data_present = VKR_TRY(present(at.data_dir));
    const bool retired_present = VKR_TRY(present(at.retired()));
    const fs::path stage_access = at.stage() / kAccessFolder;
    if (data_present && retired_present) return fail("RESTORE_AMBIGUOUS_STATE");
    if (data_present) {
        VKR_TRY(refuse_reparse_point(at.data_dir));
        VKR_TRY(carry_access_folder(at.data_dir / kAccessFolder, stage_access));
        // Marked before it moves: the rename is what makes the mark count.
        VKR_TRY(mark_as_retiring(at.data_dir, at.transaction));
        VKR_TRY(answer_as("RESTORE_DATA_IN_USE", files::rename_folder_without_replacing(at.data_dir, at.retired())));
    } else if (retired_present && !VKR_TRY(present(stage_access))) {
        // An earlier start moved the data aside and stopped before the commit.
        VKR_TRY(move_access_folder(at.retired() / kAccessFolder, stage_access));
    }

    if (Status committed = files::rename_folder_without_replacing(at.stage(), at.data_dir); !committed) {
        auto data_now = files::look(at.data_dir);
        auto retired_now = files::look(at.retired());
        if (data_now && !*data_now && retired_now && *retired_now) {
            (void)files::rename_folder_without_replacing(at.retired(), at.data_dir);
        }
        return fail("RESTORE_COMMIT", committed.error().detail);
    }
    return write_applied_record(at, journal);
}

// After a failure E: put the old data back if it was moved aside and, when the data
// directory then provably holds the data from before the restore, record the failure and
// let the start go on. Anything else stops the start, leaving everything for the next one.
Status recover(Places& at, const Error& failure) {
    if (!VKR_TRY(present(at.journal))) return std::unexpected(failure);
    const json::Value journal = VKR_TRY(read_manifest_limited(at.journal));
    at.transaction = VKR_TRY(transaction_of(journal));

    if (!VKR_TRY(present(at.data_dir)) && VKR_TRY(present(at.retired()))) {
        VKR_TRY(refuse_reparse_point(at.retired()));
        VKR_TRY(answer_as("RESTORE_ROLLBACK_FAILED", files::rename_folder_without_replacing(at.retired(), at.data_dir)));
    }
    if (!VKR_TRY(present(at.data_dir))) return std::unexpected(failure);
    // An unreadable stamp counts as none: only the stamp of X shows restored data.
    auto generation = generation_of(at.data_dir);
    if (generation && *generation == at.transaction) return std::unexpected(failure);
    // The old data goes on as the data in use: the mark it got as it was about to be
    // retired goes, before the journal that would bring this start back here does. It
    // names this very folder, so one left behind blocks nothing.
    (void)remove_retired_mark(at.data_dir);

    VKR_TRY(write_json_file_atomic(at.place / kLastRestoreRecord, json::Value(json::Object{
                                                                       {"error", failure.code},
                                                                       {"status", "FAILED_ORIGINAL_PRESERVED"},
                                                                       {"transaction", at.transaction},
                                                                   })));
    return backup_io(files::rename_replacing(at.journal, at.place / (std::string(kFailedPrefix) + at.transaction + ".json")));
}

// The entry `path` of the manifest a journal carries, if it lists one.
std::optional<Entry> staged_entry(const json::Value& journal, std::string_view path) {
    const json::Value* staged = journal.get("manifest");
    if (!staged) return std::nullopt;
    auto manifest = manifest_from_value(*staged);
    if (!manifest) return std::nullopt;
    for (const Entry& entry : manifest->files) {
        if (entry.path == path) return entry;
    }
    return std::nullopt;
}

}  // namespace

void remove_mark_the_restore_brought(const fs::path& data_dir) {
    const fs::path mark = data_dir / kRetiredMark;
    auto marked = present(mark);
    if (!marked || !*marked) return;
    auto place = own_place(data_dir);
    if (!place) return;
    auto journal = read_manifest_limited(*place / kPendingJournal);
    if (!journal) return;
    auto transaction = transaction_of(*journal);
    auto generation = generation_of(data_dir);
    if (!transaction || !generation || *generation != *transaction) return;
    // A folder a restore retired holds a mark written as it was retired, which no backup
    // holds: only the mark the restored backup listed came in with the data.
    const std::optional<Entry> brought = staged_entry(*journal, kRetiredMark);
    auto digest = sha256_file_hex(mark);
    if (!brought || !digest || *digest != brought->sha256) return;
    // One that cannot be removed stops the start at the check, which names it.
    (void)remove_retired_mark(data_dir);
}

Status move_access_folder(const fs::path& from, const fs::path& to) {
    if (!VKR_TRY(present(from))) return ok();
    VKR_TRY(refuse_reparse_point(from));
    VKR_TRY(backup_io(files::make_folder(to)));
    return copy_access_files(from, to);
}

}  // namespace data_backup

Status complete_pending_restore(const std::filesystem::path& data_dir) {
    using namespace data_backup;
    auto place = own_place(data_dir);
    if (!place) return std::unexpected(place.error());
    Places at{.data_dir = data_dir, .place = *place, .journal = *place / kPendingJournal, .transaction = {}};
    auto pending = present(at.journal);
    if (pending && !*pending) return ok();  // no restore waits

    Status applied = pending ? apply(at) : Status(std::unexpected(pending.error()));
    if (applied) return ok();
    return recover(at, applied.error());
}

}  // namespace vkr
