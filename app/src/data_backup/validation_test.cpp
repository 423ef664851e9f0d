// Validation of a whole backup, tampered with one way at a time, each answering its own
// code; the SQLite check; and the bounded JSON reader.
#include "data_backup/validation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "base/scratch_dir_for_tests.h"
#include "data_backup/creation.h"
#include "data_backup/fixture_for_tests.h"
#include "data_backup/places.h"
#include "json/reader.h"
#include "json/writer.h"
#include "text/sha256.h"

namespace vkr::data_backup {
namespace {

namespace fs = std::filesystem;
using ScratchDir = fixture::Scratch;

// Builds one real backup per test, damages copies of it and compares the single code that
// validation answers with the expected one. Since the first failure answers, a case must leave
// every earlier check satisfied: helpers therefore restate lengths and digests after an edit, and
// rewrite_manifest renews the manifest's own digest. The fixture class supplies the backup and its
// copies, the table in the first test supplies the damage, and the remaining tests cover the exact
// size limit, the SQLite check and the JSON reader by themselves.
template <class T>
std::string code_of(const Result<T>& result) {
    // Success becomes the string "ok", so a table can hold passing and failing cases in one
    // column.
    return result ? "ok" : result.error().code;
}

// The manifest of `backup` changed by `change`, written back with a matching digest, so
// that what is checked after the digest can be reached.
void rewrite_manifest(const fs::path& backup, const std::function<void(json::Value&)>& change) {
    json::Value manifest = json::json_value_from_str(fixture::read_file(backup / "manifest.json")).value();
    change(manifest);
    // The digest must cover exactly the bytes written, because validation hashes the raw file
    // before it parses it; hence one string serves both the file and the digest.
    const std::string text = json::pretty_json_text(manifest);
    fixture::write_file(backup / "manifest.json", text);
    // Written without a line break: the stated digest is compared as a whole string, so even a
    // final newline would answer BACKUP_MANIFEST_CHECKSUM.
    fixture::write_file(backup / "manifest.sha256", text::sha256_hex(text));
}

// Returns a reference into `manifest`, so callers edit the entry in place; a caller that wants a
// second entry copies the value first. The path must match exactly, capitals included.
json::Value& first_entry_named(json::Value& manifest, std::string_view path) {
    for (json::Value& entry : manifest.as_object()["files"].as_array()) {
        if (entry.get("path")->as_string() == path) return entry;
    }
    // ADD_FAILURE marks the test failed but does not leave the function, so something must still
    // be returned; the manifest itself is the one reference sure to be valid.
    ADD_FAILURE() << "no entry " << path;
    return manifest;
}

// The first half of a file: a store cut short, as a copy that stopped half way leaves it.
std::string first_half(const fs::path& file) {
    const std::string whole = fixture::read_file(file);
    // The half is rounded down, so 8193 bytes leave 4096. The start of the file survives, and with
    // it the header by which SQLite knows its own format; the pages behind the cut are gone.
    return whole.substr(0, whole.size() / 2);
}

// The entry `path` of `backup` holding `bytes` instead, with the manifest stating them (and
// `sqlite`) so that only the proof of what they hold can refuse them.
void replace_entry_file(const fs::path& backup, std::string_view path, const std::string& bytes, bool sqlite) {
    fixture::write_file(backup / "files" / path, bytes);
    rewrite_manifest(backup, [&](json::Value& m) {
        json::Object& entry = first_entry_named(m, path).as_object();
        // Digest and length are taken from the new bytes, so both comparisons pass and validation
        // goes on to prove_database_entry.
        entry.insert("sha256", text::sha256_hex(bytes));
        entry.insert("bytes", bytes.size());
        entry.insert("sqlite", sqlite);
    });
}

// Makes the entries' sizes add up to `total` by stating a larger page state, the last entry.
void state_total_bytes(json::Value& manifest, std::uint64_t total) {
    std::uint64_t others = 0;
    for (const json::Value& entry : manifest.get("files")->as_array()) {
        if (entry.get("path")->as_string() != "ui-state.json") others += entry.get("bytes")->unsigned_value();
    }
    // The subtraction is unsigned, so `total` must not be below the other sizes. With others at
    // 5,000 and a total of 2,147,483,648, the page state is stated as 2,147,478,648 bytes. The
    // file keeps its real length, so a total within the limit is still refused, one step later, by
    // the length comparison.
    first_entry_named(manifest, "ui-state.json").as_object().insert("bytes", total - others);
}

class BackupValidation : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a backup
    // that was not made.
    void SetUp() override {
        ASSERT_TRUE(data.populate());
        auto made = create_full_backup(data.data, json::Value());
        ASSERT_TRUE(made) << made.error().code << " " << made.error().detail;
        original = made->get("path")->as_string();
    }

    // A fresh copy of the backup for one case.
    fs::path copy_of_backup(std::string_view id) {
        // The copy lies beside the original. Each id may be used once per test: copying onto an
        // existing copy would meet files already there and throw.
        const fs::path copy = fs::path(original).parent_path() / id;
        fs::copy(original, copy, fs::copy_options::recursive);
        return copy;
    }

    // Declared before `data`, whose initializer uses its path: members are built in this order and
    // destroyed in reverse, so the folder outlives what is kept in it.
    ScratchDir scratch;
    fixture::DataFolder data{scratch.path()};
    fs::path original;
};

TEST_F(BackupValidation, EachTamperingAnswersItsCode) {
    const std::string db = "fast-diagnosis-vkr14.sqlite";
    const struct {
        const char* label;
        std::function<void(const fs::path&)> tamper;
        const char* code;
    } cases[] = {
        {"untouched", [](const fs::path&) {}, "ok"},
        {"a changed byte", [](const fs::path& b) { fixture::write_file(b / "files/notes.txt", "OLD notes\n"); },
         "BACKUP_CHECKSUM"},
        {"a truncated file", [](const fs::path& b) { fs::resize_file(b / "files/atlas/photos/board.bin", 10); },
         "BACKUP_CHECKSUM"},
        {"a missing file", [](const fs::path& b) { fs::remove(b / "files/notes.txt"); }, "BACKUP_IO"},
        {"a checksum with a line break",
         [](const fs::path& b) { fixture::write_file(b / "manifest.sha256", fixture::read_file(b / "manifest.sha256") + "\n"); },
         "BACKUP_MANIFEST_CHECKSUM"},
        {"a checksum in capitals",
         [](const fs::path& b) {
             std::string digest = fixture::read_file(b / "manifest.sha256");
             // The cast to unsigned char keeps toupper defined for every char value. The digits
             // still spell the same digest; the exact string comparison is what refuses them.
             for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             fixture::write_file(b / "manifest.sha256", digest);
         },
         "BACKUP_MANIFEST_CHECKSUM"},
        {"a long checksum file", [](const fs::path& b) { fixture::write_file(b / "manifest.sha256", std::string(4096, 'a')); },
         "BACKUP_MANIFEST_CHECKSUM"},
        {"no checksum file", [](const fs::path& b) { fs::remove(b / "manifest.sha256"); }, "BACKUP_IO"},
        {"a changed manifest", [](const fs::path& b) { fixture::write_file(b / "manifest.json", "{}"); },
         "BACKUP_MANIFEST_CHECKSUM"},
        {"a manifest of 4 MiB + 1",
         [](const fs::path& b) { fixture::write_file(b / "manifest.json", std::string(4'194'305, ' ')); },
         "BACKUP_MANIFEST_LIMIT"},
        {"an extra manifest key",
         [](const fs::path& b) { rewrite_manifest(b, [](json::Value& m) { m.as_object().insert("note", "x"); }); },
         "BACKUP_SCHEMA"},
        {"another version",
         [](const fs::path& b) {
             // Works as a case only while kAppVersion is some other string.
             rewrite_manifest(b, [](json::Value& m) { m.as_object().insert("application_version", "0.3.0"); });
         },
         "BACKUP_VERSION"},
        {"schema 2", [](const fs::path& b) { rewrite_manifest(b, [](json::Value& m) { m.as_object().insert("schema", 2); }); },
         "BACKUP_VERSION"},
        {"no entries",
         [](const fs::path& b) { rewrite_manifest(b, [](json::Value& m) { m.as_object().insert("files", json::Array{}); }); },
         "BACKUP_COUNT_LIMIT"},
        {"a parent-folder path",
         [](const fs::path& b) {
             // No file is needed at that place: the path rule answers before anything on disk is
             // looked at for this entry.
             rewrite_manifest(b, [](json::Value& m) { first_entry_named(m, "notes.txt").as_object().insert("path", "../notes.txt"); });
         },
         "BACKUP_PATH"},
        {"an access path",
         [](const fs::path& b) {
             fixture::write_file(b / "files/access/sync-credential.dpapi", "stolen");
             rewrite_manifest(b, [](json::Value& m) {
                 // Length and digest still describe notes.txt, which does not matter because the
                 // path is judged first.
                 first_entry_named(m, "notes.txt").as_object().insert("path", "access/sync-credential.dpapi");
             });
         },
         "BACKUP_ACCESS_PATH"},
        {"two paths differing in case",
         [](const fs::path& b) {
             // Needs a case-sensitive file system; elsewhere the target would already exist and
             // the copy would throw.
             fs::copy_file(b / "files/notes.txt", b / "files/NOTES.txt");
             rewrite_manifest(b, [](json::Value& m) {
                 json::Value copy = first_entry_named(m, "notes.txt");
                 copy.as_object().insert("path", "NOTES.txt");
                 // Appended last, so all the original entries pass first. Both paths lower to
                 // "notes.txt", and the second insert into `keys` fails.
                 m.as_object()["files"].as_array().push_back(copy);
             });
         },
         "BACKUP_DUPLICATE_PATH"},
        {"sizes adding up to 2 GiB pass the size step",
         [](const fs::path& b) { rewrite_manifest(b, [](json::Value& m) { state_total_bytes(m, 2'147'483'648ull); }); },
         "BACKUP_CHECKSUM"},
        {"one byte more does not",
         [](const fs::path& b) { rewrite_manifest(b, [](json::Value& m) { state_total_bytes(m, 2'147'483'649ull); }); },
         "BACKUP_SIZE_LIMIT"},
        // A store's file is proved by its name and what it holds, never by the manifest's word.
        {"a database copy that is no database",
         [db](const fs::path& b) { replace_entry_file(b, db, std::string(4096, 'j'), true); },
         "BACKUP_DATABASE_INTEGRITY"},
        {"a store cut to half, marked as a database",
         [db](const fs::path& b) { replace_entry_file(b, db, first_half(b / "files" / db), true); },
         "BACKUP_DATABASE_INTEGRITY"},
        {"a store cut to half, marked as no database",
         [db](const fs::path& b) { replace_entry_file(b, db, first_half(b / "files" / db), false); },
         "BACKUP_DATABASE_INTEGRITY"},
        {"a database of another name cut to half, marked as no database",
         [db](const fs::path& b) {
             // The store itself stays whole and its entry still passes, so only the added file can
             // bring the refusal.
             const std::string cut = first_half(b / "files" / db);
             fixture::write_file(b / "files" / "exports" / "r.sqlite3", cut);
             rewrite_manifest(b, [&](json::Value& m) {
                 json::Value entry = first_entry_named(m, db);
                 entry.as_object().insert("path", "exports/r.sqlite3");
                 entry.as_object().insert("sha256", text::sha256_hex(cut));
                 entry.as_object().insert("bytes", cut.size());
                 // With the flag false, proved_as_database cannot stop at the manifest's word.
                 entry.as_object().insert("sqlite", false);
                 m.as_object()["files"].as_array().push_back(entry);
             });
         },
         "BACKUP_DATABASE_INTEGRITY"},
        {"no page state",
         [](const fs::path& b) {
             rewrite_manifest(b, [](json::Value& m) {
                 json::Array& files = m.as_object()["files"].as_array();
                 // Only the entry goes; the file stays on disk. Validation walks the manifest and
                 // not the folder, so the absence shows after the loop, when `keys` lacks the page
                 // state.
                 files.erase(std::remove_if(files.begin(), files.end(),
                                            [](const json::Value& e) { return e.get("path")->as_string() == "ui-state.json"; }),
                             files.end());
             });
         },
         "BACKUP_UI_MISSING"},
        {"a page state named in capitals", [](const fs::path& b) {
             // File and entry are renamed together, or the file would be reported missing. The
             // final lookup passes because `keys` holds lowered paths.
             fs::rename(b / "files/ui-state.json", b / "files/UI-State.json");
             rewrite_manifest(b, [](json::Value& m) { first_entry_named(m, "ui-state.json").as_object().insert("path", "UI-State.json"); });
         },
         "ok"},
        {"a linked file",
         [](const fs::path& b) {
             fs::remove(b / "files/notes.txt");
             fs::create_symlink("/etc/hostname", b / "files/notes.txt");
         },
         "BACKUP_SYMLINK"},
        {"a linked folder on the way",
         [](const fs::path& b) {
             // The same bytes remain reachable through the link, and the files inside are regular
             // ones, so length and digest would match; only refuse_links_on_the_way can notice.
             fs::rename(b / "files/atlas", b / "atlas-elsewhere");
             fs::create_directory_symlink(b / "atlas-elsewhere", b / "files/atlas");
         },
         "BACKUP_SYMLINK"},
        {"a FIFO for a file",
         [](const fs::path& b) {
             fs::remove(b / "files/notes.txt");
             // ASSERT_EQ leaves only this lambda, so the loop would still validate the copy after
             // a failed mkfifo.
             ASSERT_EQ(::mkfifo((b / "files/notes.txt").c_str(), 0600), 0);
         },
         "BACKUP_REPARSE_POINT"},
        {"a linked manifest",
         [](const fs::path& b) {
             // The linked content is unchanged and matches its digest, so the link alone is the
             // reason for refusal.
             fs::rename(b / "manifest.json", b / "real-manifest.json");
             fs::create_symlink(b / "real-manifest.json", b / "manifest.json");
         },
         "BACKUP_SYMLINK"},
        {"a FIFO for the checksum",
         [](const fs::path& b) {
             fs::remove(b / "manifest.sha256");
             ASSERT_EQ(::mkfifo((b / "manifest.sha256").c_str(), 0600), 0);
         },
         "BACKUP_REPARSE_POINT"},
        {"a linked files folder",
         [](const fs::path& b) {
             // Refused before the manifest is read.
             fs::rename(b / "files", b / "files-elsewhere");
             fs::create_directory_symlink(b / "files-elsewhere", b / "files");
         },
         "BACKUP_SYMLINK"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Names follow table order, so "100-1" is the "untouched" case. The comparison after the
        // loop relies on that case staying first.
        const fs::path backup = copy_of_backup("100-" + std::to_string(++n));
        c.tamper(backup);
        EXPECT_EQ(code_of(validate_full_backup(backup)), c.code) << c.label;
    }
    // Validation changed nothing: the untouched backup still validates with its own files.
    EXPECT_EQ(fixture::tree(fs::path(original).parent_path() / "100-1"), fixture::tree(original));
}

TEST_F(BackupValidation, AManifestOfExactlyFourMebibytesPassesTheSizeStep) {
    const fs::path backup = copy_of_backup("7-7");
    rewrite_manifest(backup, [](json::Value&) {});
    std::string text = fixture::read_file(backup / "manifest.json");
    // Trailing spaces are legal JSON, so the padded text still parses. A manifest of 3,000 bytes
    // gains 4,191,304 spaces; the digest must then be made anew.
    text.append(4'194'304 - text.size(), ' ');
    fixture::write_file(backup / "manifest.json", text);
    fixture::write_file(backup / "manifest.sha256", text::sha256_hex(text));
    EXPECT_EQ(code_of(validate_full_backup(backup)), "ok");
}

TEST_F(BackupValidation, ADatabaseCheckLeavesNoSideFilesBesideTheCopy) {
    const fs::path copy = fs::path(original) / "files" / "fast-diagnosis-vkr14.sqlite";
    // Has to succeed first: a check that failed to open the store would leave no side files either
    // and prove nothing.
    ASSERT_TRUE(check_sqlite_integrity(copy));
    EXPECT_FALSE(fs::exists(copy.string() + "-wal"));
    EXPECT_FALSE(fs::exists(copy.string() + "-shm"));

    // An index that no longer matches its table is reported by the check itself.
    const fs::path damaged = scratch / "damaged.sqlite";
    {
        // The enclosing block closes this writing connection before the check opens the file as
        // immutable, a mode in which SQLite takes the file as unchanging and does no locking.
        auto db = store::Connection::open(damaged.string());
        ASSERT_TRUE(db);
        // Index `ia` is pointed at the tree of `ib`, which holds one entry (9) while table `a` has
        // three rows. The pages themselves stay well formed, so the file opens normally.
        ASSERT_TRUE(db->exec("CREATE TABLE a(x); CREATE INDEX ia ON a(x); CREATE TABLE b(x); CREATE INDEX ib ON b(x);"
                             "INSERT INTO a VALUES(1),(2),(3); INSERT INTO b VALUES(9);"
                             "PRAGMA writable_schema = ON;"
                             "UPDATE sqlite_schema SET rootpage = (SELECT rootpage FROM sqlite_schema WHERE name = 'ib')"
                             " WHERE name = 'ia';"));
    }
    EXPECT_EQ(check_sqlite_integrity(damaged).error().code, "BACKUP_DATABASE_INTEGRITY");
    // A file that is no database cannot be asked at all: it is no sound database either.
    fixture::write_file(scratch / "text.db", "not a database at all, just text long enough to be read as a header");
    // SQLite's "not a database" result is mapped by unsound_or_io, whether it arises on opening or
    // during the check.
    EXPECT_EQ(check_sqlite_integrity(scratch / "text.db").error().code, "BACKUP_DATABASE_INTEGRITY");
    // One that cannot be read at all is a failure to read.
    EXPECT_EQ(check_sqlite_integrity(scratch / "missing.db").error().code, "BACKUP_IO");
}

TEST(BoundedJsonReader, ReadsOneValueOfAtMostFourMebibytesFromARegularFile) {
    ScratchDir dir;
    // Two brackets and 4,194,302 spaces make 4,194,304 bytes, exactly the limit; the next file has
    // one more.
    fixture::write_file(dir / "exact.json", "[" + std::string(4'194'302, ' ') + "]");
    fixture::write_file(dir / "over.json", "[" + std::string(4'194'303, ' ') + "]");
    // A complete value followed by more text, so the reader must refuse what is left over.
    fixture::write_file(dir / "text.json", "{\"a\":1} x");
    // Points at the file that passes, so only being a link can fail it.
    fs::create_symlink(dir / "exact.json", dir / "link.json");
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    const struct {
        const char* name;
        const char* code;
    } cases[] = {
        {"exact.json", "ok"},         {"over.json", "BACKUP_MANIFEST_LIMIT"}, {"text.json", "BACKUP_SCHEMA"},
        {"link.json", "BACKUP_SYMLINK"}, {"fifo.json", "BACKUP_REPARSE_POINT"}, {"missing.json", "BACKUP_IO"},
    };
    for (const auto& c : cases) EXPECT_EQ(code_of(read_manifest_limited(dir / c.name)), c.code) << c.name;
}

}  // namespace
}  // namespace vkr::data_backup
