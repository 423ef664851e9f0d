// The names and rules every backup step shares: identifiers, entry paths, the manifest's
// strict form, the link and special-file refusal, and the backups folder itself.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <string>

#include "base/scratch_dir_for_tests.h"
#include "data_backup/fixture_for_tests.h"
#include "data_backup/places.h"
#include "json/reader.h"

namespace vkr::data_backup {
namespace {

using ScratchDir = fixture::Scratch;

// Folds success and failure into one string, so a case table can state every expected outcome in
// one column: "ok", or the exact error code.
std::string code_of(const Status& status) { return status ? "ok" : status.error().code; }
// The same for calls that return a value: the value is dropped here, and tests that care about it
// read it separately.
template <class T>
std::string code_of(const Result<T>& result) {
    return result ? "ok" : result.error().code;
}

TEST(BackupIdentifiers, AreOneToEightyDigitsOrDashes) {
    // The lengths sit on both sides of the limit: 80 digits pass, 81 fail. The last text is three
    // bytes, '1', NUL, '2'. Its literal is split because "\02" would be read as a single octal
    // escape, and the explicit length keeps what follows the NUL.
    const struct {
        std::string id;
        bool valid;
    } cases[] = {
        {"4242-1700000000123456789", true}, {"-", true},           {std::string(80, '7'), true},
        {"", false},                        {"12a-3", false},       {"12.3", false},
        {std::string(81, '7'), false},      {"12 3", false},        {std::string("1\0" "2", 3), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validate_backup_id(c.id).has_value(), c.valid) << c.id;
        if (!c.valid) {
            EXPECT_EQ(code_of(validate_backup_id(c.id)), "BACKUP_ID") << c.id;
        }
    }
    // A fresh identifier is of that form and names this process.
    const std::string fresh = new_backup_id().value();
    EXPECT_TRUE(is_backup_id(fresh)) << fresh;
    // The dash belongs to the check: without it, process 42 would also match an identifier that
    // starts with 4242.
    EXPECT_TRUE(fresh.starts_with(std::to_string(::getpid()) + "-")) << fresh;
    // Two calls in a row from one process share the prefix, so the rest must differ even when no
    // time seems to pass between them.
    EXPECT_NE(fresh, new_backup_id().value());
}

TEST(ManifestPaths, ArePlainRelativeNamesOutsideTheAccessFolder) {
    // The access folder is refused as the first component and in lower case: "access" and
    // "access/..." get a code of their own, while "notes/access", "x/access/y" and "Access/x"
    // pass. Backslashes, colons, and components ending in a dot or a space are refused although
    // Linux allows them, since Windows reads such names differently. The length limit is 512
    // bytes: 512 pass, 513 do not.
    const struct {
        std::string path;
        const char* code;
    } cases[] = {
        {"atlas/photos/board.sqlite", "ok"},
        {"notes/access", "ok"},
        {"x/access/y", "ok"},
        {"ui-state.json", "ok"},
        {"", "BACKUP_PATH"},
        {"/etc/passwd", "BACKUP_PATH"},
        {"a/", "BACKUP_PATH"},
        {"a//b", "BACKUP_PATH"},
        {"./a", "BACKUP_PATH"},
        {"a/../b", "BACKUP_PATH"},
        {"..", "BACKUP_PATH"},
        {"a\\b", "BACKUP_PATH"},
        {"c:a", "BACKUP_PATH"},
        {"a./b", "BACKUP_PATH"},
        {"a /b", "BACKUP_PATH"},
        {std::string(513, 'a'), "BACKUP_PATH"},
        {std::string(512, 'a'), "ok"},
        {std::string("a\0b", 3), "BACKUP_PATH"},
        {"access", "BACKUP_ACCESS_PATH"},
        {"access/sync-credential.dpapi", "BACKUP_ACCESS_PATH"},
        {"Access/x", "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(code_of(validate_manifest_path(c.path)), c.code) << c.path;
    // An accepted path comes back unchanged, with no normalising.
    EXPECT_EQ(validate_manifest_path("atlas/photos/board.sqlite").value(), std::filesystem::path("atlas/photos/board.sqlite"));
}

// The adjacent literals join with no blank between them, and the cases below cut and replace exact
// fragments of this text, so its spacing and key order matter. The "sha256" value is no real
// digest: reading a manifest checks the kind of that member and leaves its content alone.
constexpr std::string_view kManifestObject =
    R"({"format":"VKR15_FULL_DATA_BACKUP","schema":1,"application_version":"0.3.1-md32.0",)"
    R"("created_at":"2024-01-02T03:04:05+00:00","files":[{"path":"a.sqlite","sha256":"d","bytes":5,"sqlite":true}],)"
    R"("excluded":["x","y"]})";

TEST(ManifestReading, TakesExactlyTheSixKeysWithTheirKindsAndNothingElse) {
    auto replaced = [](std::string_view from, std::string_view to) {
        std::string text(kManifestObject);
        // The fragment must occur in the text. If it does not, find gives npos and replace throws
        // std::out_of_range, so a mistyped case fails instead of quietly testing the unchanged
        // object.
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Numbers must have the exact kind: 4294967296 is one more than 32 unsigned bits can hold, 1.0
    // is no integer, and 1 is no boolean. The array form goes by position, so its length is
    // checked too: six elements outside, four in each file entry.
    const struct {
        const char* label;
        std::string text;
        const char* code;
    } cases[] = {
        {"the object", std::string(kManifestObject), "ok"},
        {"blanks after it", std::string(kManifestObject) + " \r\n\t", "ok"},
        {"the array form",
         R"(["VKR15_FULL_DATA_BACKUP",1,"0.3.1-md32.0","2024-01-02T03:04:05+00:00",[["a.sqlite","d",5,true]],["x","y"]])",
         "ok"},
        {"an extra key", replaced(R"("schema":1,)", R"("schema":1,"extra":0,)"), "BACKUP_SCHEMA"},
        {"a repeated key", replaced(R"("schema":1,)", R"("schema":1,"schema":1,)"), "BACKUP_SCHEMA"},
        {"no excluded", replaced(R"(,"excluded":["x","y"])", ""), "BACKUP_SCHEMA"},
        {"schema 2^32", replaced(R"("schema":1)", R"("schema":4294967296)"), "BACKUP_SCHEMA"},
        {"schema 1.0", replaced(R"("schema":1)", R"("schema":1.0)"), "BACKUP_SCHEMA"},
        {"negative bytes", replaced(R"("bytes":5)", R"("bytes":-5)"), "BACKUP_SCHEMA"},
        {"sqlite as 1", replaced(R"("sqlite":true)", R"("sqlite":1)"), "BACKUP_SCHEMA"},
        {"an extra entry key", replaced(R"("sqlite":true)", R"("sqlite":true,"mode":1)"), "BACKUP_SCHEMA"},
        {"a second value after it", std::string(kManifestObject) + " {}", "BACKUP_SCHEMA"},
        {"five elements", R"(["VKR15_FULL_DATA_BACKUP",1,"0.3.1-md32.0","t",[]])", "BACKUP_SCHEMA"},
        {"an entry of three", replaced(R"({"path":"a.sqlite","sha256":"d","bytes":5,"sqlite":true})", R"(["a","d",5])"),
         "BACKUP_SCHEMA"},
    };
    // The label goes into the failure message because the texts are long and nearly alike.
    for (const auto& c : cases) EXPECT_EQ(code_of(manifest_from_text(c.text)), c.code) << c.label;

    // The two forms read as one manifest, and so does the same value.
    const Manifest object = manifest_from_text(kManifestObject).value();
    // Index 2 is the array form, so a case inserted above it in the table would change what is
    // compared here.
    EXPECT_EQ(json::to_json_value(object), json::to_json_value(manifest_from_text(cases[2].text).value()));
    // Reading an already parsed value must agree with reading the text. Manifests are compared
    // through their JSON values.
    EXPECT_EQ(json::to_json_value(manifest_from_value(json::json_value_from_str(kManifestObject).value()).value()),
              json::to_json_value(object));
    EXPECT_EQ(object.files.at(0).bytes, 5u);
}

TEST(ReparseRefusal, NamesLinksAndSpecialFilesAndNeverFollows) {
    ScratchDir dir;
    fixture::write_file(dir / "file", "x");
    std::filesystem::create_directory(dir / "folder");
    // Both links point at things that exist and would pass by themselves, so a check that followed
    // them would answer "ok" and fail the test.
    std::filesystem::create_symlink(dir / "file", dir / "link");
    std::filesystem::create_directory_symlink(dir / "folder", dir / "folder-link");
    // Asserted, because without the FIFO its case would meet a missing name and report BACKUP_IO
    // for the wrong reason.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (dir / "socket").string();
    // The scratch path has to fit in sun_path with its closing NUL: snprintf cuts a longer one,
    // and the socket would then appear under another name than "socket".
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    // Binding alone creates the socket's entry in the folder; nothing has to listen or connect.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const struct {
        const char* name;
        const char* code;
    } cases[] = {
        {"file", "ok"},
        {"folder", "ok"},
        {"link", "BACKUP_SYMLINK"},
        {"folder-link", "BACKUP_SYMLINK"},
        {"fifo", "BACKUP_REPARSE_POINT"},
        {"socket", "BACKUP_REPARSE_POINT"},
        {"missing", "BACKUP_IO"},
    };
    for (const auto& c : cases) EXPECT_EQ(code_of(refuse_reparse_point(dir / c.name)), c.code) << c.name;
    // The digest reads a regular file only: a FIFO never blocks it.
    EXPECT_EQ(code_of(sha256_file_hex(dir / "fifo")), "BACKUP_REPARSE_POINT");
    // The lower-case hex SHA-256 of the file's single byte, "x".
    EXPECT_EQ(sha256_file_hex(dir / "file").value(), "2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881");
    ::close(sock);
}

TEST(BackupsFolder, IsCreatedInTheDataDirectorysOwnPlaceUnlessTheWayThereIsALink) {
    ScratchDir dir;
    std::filesystem::create_directories(dir / "parent" / "data");
    // The place lies beside the data directory, not in it: "data" gives "vkr15-of-data" in the
    // same parent, with the backups folder inside.
    EXPECT_EQ(full_backups_root(dir / "parent" / "data").value(), dir / "parent" / "vkr15-of-data" / "vkr15-full-backups");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "parent" / "vkr15-of-data" / "vkr15-full-backups"));
    // A bare relative name and the root both lack a usable parent to hold the place.
    EXPECT_EQ(code_of(full_backups_root("data")), "BACKUP_PARENT");
    EXPECT_EQ(code_of(full_backups_root("/")), "BACKUP_PARENT");

    // A parent that is a link is refused before anything is made through it.
    std::filesystem::create_directory(dir / "elsewhere");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "linked");
    // The link is one level above the data directory, which does not exist here, so the refusal
    // comes from the parent.
    EXPECT_EQ(code_of(full_backups_root(dir / "linked" / "data")), "BACKUP_SYMLINK");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
    // So is an own place or a backups folder that is a link.
    std::filesystem::create_directory(dir / "other");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "other" / "vkr15-of-data");
    EXPECT_EQ(code_of(full_backups_root(dir / "other" / "data")), "BACKUP_SYMLINK");
    std::filesystem::create_directories(dir / "third" / "vkr15-of-data");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "third" / "vkr15-of-data" / "vkr15-full-backups");
    EXPECT_EQ(code_of(full_backups_root(dir / "third" / "data")), "BACKUP_SYMLINK");
    // Covers both refusals above at once, the linked own place and the linked backups folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
}

// Sibling data directories share their parent; each has a place of its own there.
TEST(OwnPlace, IsNamedAfterTheDataDirectoryAndSiblingsNeverShareOne) {
    // A trailing slash must not change the answer: taken literally, "/srv/tessaro/data/" has an
    // empty last component, which would leave nothing to name the place after.
    struct Case {
        std::string data_dir;
        std::string place;
    } cases[] = {
        {"/srv/tessaro/data", "/srv/tessaro/vkr15-of-data"},
        {"/srv/tessaro/data/", "/srv/tessaro/vkr15-of-data"},
        {"/srv/tessaro/data-2", "/srv/tessaro/vkr15-of-data-2"},
        {"/srv/tessaro/technician b", "/srv/tessaro/vkr15-of-technician b"},
    };
    for (const Case& c : cases) EXPECT_EQ(own_place(c.data_dir).value(), c.place) << c.data_dir;
    EXPECT_EQ(code_of(own_place("data")), "BACKUP_PARENT");
    // A name that would make too long a file name goes by its digest, still one per name.
    const std::string long_name(250, 'n');
    const std::string by_digest = own_place("/srv/" + long_name).value().string();
    // With the prefix, the name would take 9 + 250 = 259 bytes, more than the 255 that common
    // Linux file systems allow. The digest puts 32 characters in place of the 250, so the whole
    // path has 14 + 32 = 46.
    EXPECT_EQ(by_digest.size(), std::string("/srv/vkr15-of-").size() + 32) << by_digest;
    // The names differ in their last character alone, so the digest has to cover the whole name
    // and not a shortened one.
    EXPECT_NE(by_digest, own_place("/srv/" + long_name + "x").value().string());
}

// A folder is a data directory by what it holds, so one may carry the own place's name: the
// program never keeps anything in a folder that holds what it does not put there.
TEST(OwnPlace, AFolderOfItsNameThatHoldsAnythingElseIsNeverUsed) {
    const struct {
        const char* held;
        bool own;
    } cases[] = {
        {"fast-diagnosis-vkr14.sqlite", false},
        {"restore-generation.txt", false},
        {"notes.txt", false},
        {"vkr15-last-restore.json", true},
        {"vkr-window-profile/Default/Preferences", true},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, so that what one case leaves behind cannot decide the
        // next.
        ScratchDir dir;
        const std::filesystem::path place = dir / "vkr15-of-data";
        fixture::write_file(place / c.held, "x");
        const fixture::Tree before = fixture::tree(place);
        EXPECT_EQ(code_of(full_backups_root(dir / "data")), c.own ? "ok" : "BACKUP_IO") << c.held;
        // A refusal must leave the folder exactly as it was. An accepted place is not compared,
        // because the call adds the backups folder to it.
        if (!c.own) {
            EXPECT_EQ(fixture::tree(place), before) << c.held;
        }
    }
}

TEST(JsonFiles, AreWrittenIndentedWithSortedKeysAndNoTrailingLineBreak) {
    ScratchDir dir;
    // The keys are given out of order at both levels, "b" before "a" and "y" before "x", so sorted
    // output cannot come from keeping the input order.
    const json::Value value = json::json_value_from_str(R"({"b":[],"a":{"y":[1,"t"],"x":true}})").value();
    ASSERT_TRUE(write_json_file_atomic(dir / "out.json", value));
    EXPECT_EQ(fixture::read_file(dir / "out.json"),
              "{\n  \"a\": {\n    \"x\": true,\n    \"y\": [\n      1,\n      \"t\"\n    ]\n  },\n  \"b\": []\n}");
    // No temporary file stays beside it, and a target in a missing folder fails as a value.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    // The missing folder is not created on the way, and the error carries the file writer's code,
    // not one of the BACKUP_ codes.
    EXPECT_EQ(code_of(write_json_file_atomic(dir / "missing" / "out.json", value)), "UPDATE_FILE");
}

}  // namespace
}  // namespace vkr::data_backup
