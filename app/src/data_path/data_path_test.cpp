// The data directory (its place in the environment, its creation, the seeded fallback) and
// atomic replacement of a file's content.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "data_path/data_dir_environment.h"
#include "data_path/data_path.h"
#include "shell/test_support.h"
#include "store/connection.h"

namespace vkr {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::ScratchDir;

// A file that is missing or cannot be opened also reads as "", so a test that expects empty
// content has to check separately that the file exists, as the atomic-write test does through
// names_in.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Truncates an existing file and reports no failure; the parent folder must already exist. The
// stream closes on return, so the bytes are in the file before the code under test looks at it.
void write(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // A directory iterator promises no order, so the names are sorted to compare equal to a fixed
    // list. Subfolders appear by name only, and a missing folder throws.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DataDirVariable, CreatesEveryMissingLevelOrRefuses) {
    ScratchDir scratch;
    write(scratch / "a-file", "x");
    const fs::path deep = scratch / "one" / "two" / "three";
    EXPECT_EQ(resolve_data_dir_from(deep.string(), std::nullopt, "seed").value(), deep);
    EXPECT_TRUE(fs::is_directory(deep));
    // An existing folder comes back unchanged.
    EXPECT_EQ(resolve_data_dir_from(deep.string(), std::nullopt, "seed").value(), deep);

    // Three different refusals: a regular file stands at the path, a regular file stands where a
    // parent folder is needed, and the empty string, which is turned away before the disk is
    // touched.
    for (const std::string& unusable : {(scratch / "a-file").string(), (scratch / "a-file" / "below").string(),
                                        std::string()}) {
        // A usable base is passed on purpose: if a bad variable fell through to the fallback,
        // "Velkora" would appear in the scratch folder and the last check would catch it.
        auto resolved = resolve_data_dir_from(unusable, scratch.path(), "seed");
        ASSERT_FALSE(resolved) << unusable;
        EXPECT_EQ(resolved.error().code, "DATABASE_PATH_UNAVAILABLE") << unusable;
    }
    EXPECT_FALSE(fs::exists(scratch / "Velkora")) << "a set variable never falls back";
}

TEST(DataDirFallback, WithoutAnyBaseNothingIsCreated) {
    ScratchDir scratch;
    const fs::path cwd = fs::current_path();
    // The seed path is relative, so the working folder moves into the scratch folder, where
    // anything made by mistake would be listed. It is put back before the first ASSERT, which
    // leaves the test at once on failure.
    fs::current_path(scratch.path());
    auto resolved = resolve_data_dir_from(std::nullopt, std::nullopt, "seed-unavailable");
    fs::current_path(cwd);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().code, "DATABASE_PATH_UNAVAILABLE");
    EXPECT_TRUE(names_in(scratch.path()).empty());
}

TEST(DataDirFallback, AssemblesAnEmptyDataFolderWhenNoSeedExists) {
    ScratchDir scratch;
    // copy_seed_tree makes its destination before it looks for the source, so a missing seed still
    // leaves an empty staging folder, and that is what gets renamed to "data".
    auto resolved = resolve_data_dir_from(std::nullopt, scratch / "base", scratch / "no-seed-here");
    ASSERT_TRUE(resolved) << resolved.error().code;
    EXPECT_EQ(*resolved, scratch / "base" / "Velkora/Tessaro" / "data");
    EXPECT_TRUE(fs::is_directory(*resolved));
    EXPECT_TRUE(names_in(*resolved).empty());
    EXPECT_EQ(names_in(scratch / "base" / "Velkora" / "Tessaro"), std::vector<std::string>{"data"})
        << "the staging folder is gone";
}

TEST(DataDirFallback, AnExistingEntryIsReturnedWithoutCopying) {
    ScratchDir scratch;
    fs::create_directories(scratch / "seed");
    write(scratch / "seed" / "notes.txt", "seed");
    fs::create_directories(scratch / "base" / "Velkora" / "Tessaro");
    // The target is looked up without asking its type, so even a regular file counts as already
    // there. Its unchanged text shows that neither the seed nor a new folder took its place.
    write(scratch / "base" / "Velkora" / "Tessaro" / "data", "a file, not a folder");
    auto resolved = resolve_data_dir_from(std::nullopt, scratch / "base", scratch / "seed");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(read_all(*resolved), "a file, not a folder");
}

TEST(SeedCopy, CopiesDatabasesCheckedAndSkipsTheirLogs) {
    ScratchDir scratch;
    fs::create_directories(scratch / "seed" / "nested");
    {
        // The inner block ends the connection's life before the made-up log files are put beside
        // the database.
        auto db = store::Connection::open((scratch / "seed" / "store.sqlite").string());
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec("CREATE TABLE t(x); INSERT INTO t VALUES (42);"));
    }
    // These names end in "-wal" and "-shm", not ".sqlite", so without the explicit skip they would
    // be copied as ordinary files and lie next to a database they do not belong to.
    write(scratch / "seed" / "store.sqlite-wal", "log");
    write(scratch / "seed" / "store.sqlite-shm", "shm");
    // Suffixes are compared byte by byte, so ".DB" is not ".db" and this file takes the plain
    // copy; the online backup would refuse such text.
    write(scratch / "seed" / "notes.DB", "not a database: the test respects case");
    write(scratch / "seed" / "nested" / "a.txt", "nested");

    ASSERT_TRUE(copy_seed_tree(scratch / "seed", scratch / "out"));
    EXPECT_EQ(names_in(scratch / "out"), (std::vector<std::string>{"nested", "notes.DB", "store.sqlite"}));
    EXPECT_EQ(read_all(scratch / "out" / "notes.DB"), "not a database: the test respects case");
    EXPECT_EQ(read_all(scratch / "out" / "nested" / "a.txt"), "nested");
    auto copy = store::Connection::open((scratch / "out" / "store.sqlite").string());
    ASSERT_TRUE(copy);
    // Reading the row through a new connection proves that the copy is a working database, not
    // merely a file of the right name.
    EXPECT_EQ(copy->query_int64("SELECT x FROM t").value(), 42);
}

TEST(SeedCopy, RefusesLinksSpecialFilesAndBrokenDatabases) {
    // The link is judged by its own type, not by the folder it points to, otherwise the copy would
    // descend into /etc. The FIFO must be refused before it is opened, since opening one for
    // reading can block until a writer comes. The broken file passes the name test and fails only
    // in the database copy, hence the different code.
    struct Case {
        const char* label;
        std::function<void(const fs::path& seed)> make;
        const char* code;
    } cases[] = {
        {"symbolic link", [](const fs::path& seed) { fs::create_symlink("/etc", seed / "link"); },
         "UPDATE_BACKUP_SYMLINK"},
        {"FIFO", [](const fs::path& seed) { ::mkfifo((seed / "pipe").c_str(), 0600); }, "UPDATE_BACKUP_SYMLINK"},
        {"database that is no database", [](const fs::path& seed) { write(seed / "broken.db", "garbage bytes"); },
         "UPDATE_BACKUP"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case keeps one bad entry per seed; with several, the listing
        // order would decide which error comes first.
        ScratchDir scratch;
        fs::create_directories(scratch / "seed");
        c.make(scratch / "seed");
        Status copied = copy_seed_tree(scratch / "seed", scratch / "out");
        ASSERT_FALSE(copied) << c.label;
        EXPECT_EQ(copied.error().code, c.code) << c.label;
    }
}

TEST(PartialFileName, ReplacesTheExtensionAfterTheLastInnerDot) {
    using namespace std::chrono;
    // Process number and time are fixed, so the names are predictable. In "archive.tar.gz" the
    // last dot is at index 11, which leaves "archive.tar"; in ".hidden" it is at index 0 and in
    // "plain" there is none, so both names stay whole.
    const struct {
        const char* target;
        const char* partial;
    } cases[] = {
        {"/d/manifest.json", "/d/manifest.77-123.partial"},
        {"/d/archive.tar.gz", "/d/archive.tar.77-123.partial"},
        {"/d/.hidden", "/d/.hidden.77-123.partial"},
        {"/d/plain", "/d/plain.77-123.partial"},
    };
    for (const auto& c : cases) EXPECT_EQ(partial_file_path(c.target, 77, nanoseconds(123)), fs::path(c.partial));
}

TEST(AtomicWrite, ReplacesWholeContentAndLeavesNoTemporary) {
    ScratchDir scratch;
    // Empty content must still create the file, although there are no bytes to write.
    ASSERT_TRUE(write_file_atomic(scratch / "manifest.json", ""));
    EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"manifest.json"});
    EXPECT_EQ(read_all(scratch / "manifest.json"), "");
    ASSERT_TRUE(write_file_atomic(scratch / "manifest.json", "new content"));
    EXPECT_EQ(read_all(scratch / "manifest.json"), "new content");
    EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"manifest.json"});
}

TEST(AtomicWrite, FailuresAnswerUpdateFileAndLeaveNothingBehind) {
    ScratchDir scratch;
    // The temporary file lies beside its target, so without that folder it cannot even be created.
    Status missing_folder = write_file_atomic(scratch / "absent" / "x.json", "x");
    ASSERT_FALSE(missing_folder);
    EXPECT_EQ(missing_folder.error().code, "UPDATE_FILE");
    EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{});

    fs::create_directories(scratch / "target-folder");
    // A file cannot be moved over a folder. The temporary name would be
    // "target-folder.PID-NANOSECONDS.partial" in the scratch folder itself, so a leftover would
    // show in the listing below.
    Status onto_folder = write_file_atomic(scratch / "target-folder", "x");
    ASSERT_FALSE(onto_folder);
    EXPECT_EQ(onto_folder.error().code, "UPDATE_FILE");
    EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"target-folder"});
}

TEST(AtomicWrite, AWriteThatFailsMidwayRemovesItsTemporary) {
    ScratchDir scratch;
    write(scratch / "state.json", "old");
    // A file size limit makes the write itself fail after a few bytes.
    struct sigaction ignore {}, previous{};
    // By default SIGXFSZ ends the process; ignored, it lets the write return an error that the
    // code can handle.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit drops, so the process may raise it again without privileges. Of the 4096
    // bytes at most 16 fit, which stops the write partway.
    small.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &small);
    Status written = write_file_atomic(scratch / "state.json", std::string(4096, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);

    // Limit and signal action are restored before any check, because a failed ASSERT returns early
    // and would leave later tests under the 16-byte limit.
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, "UPDATE_FILE");
    EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"state.json"});
    // The old content survives because the target is touched only by the final move, which a
    // failed write never reaches.
    EXPECT_EQ(read_all(scratch / "state.json"), "old");
}

TEST(DataParentFolder, NoParentForEmptyRootAndBareNames) {
    EXPECT_EQ(data_parent_folder("/home/u/data"), fs::path("/home/u"));
    // Without trimming the slash, the parent would come out as "/home/u/data", the data directory
    // itself.
    EXPECT_EQ(data_parent_folder("/home/u/data/"), fs::path("/home/u"));
    EXPECT_EQ(data_parent_folder("rel/data"), fs::path("rel"));
    // "//" is trimmed to "/", a root; "data" is a proper relative name, but its parent is empty.
    for (const char* none : {"", "/", "//", "data"}) EXPECT_FALSE(data_parent_folder(none).has_value()) << none;
}

TEST(DataDirEnvironment, SetsTheDefaultOnlyWhenTheVariableIsAbsent) {
    EXPECT_EQ(join_platform_path("/base", "Velkora/x"), "/base/Velkora/x");
    EXPECT_EQ(join_platform_path("/base/", "Velkora/x"), "/base/Velkora/x");
    // A slash after an empty base would turn the relative path into one from the root.
    EXPECT_EQ(join_platform_path("", "Velkora/x"), "Velkora/x");

    ScratchDir scratch;
    {
        ScopedEnv data_dir("VKR_DORER_PROTOTYPE_DATA_DIR", std::nullopt);
        ScopedEnv local("LOCALAPPDATA", scratch.path().string());
        // What a refusal of the folder names: the variable the user set.
        EXPECT_EQ(prepare_data_dir_environment(), "LOCALAPPDATA");
        EXPECT_EQ(environment_value("VKR_DORER_PROTOTYPE_DATA_DIR"),
                  scratch.path().string() + "/Velkora/Tessaro-VKR15-Development/data");
        EXPECT_TRUE(names_in(scratch.path()).empty()) << "nothing is created at start-up";
    }
    {
        ScopedEnv data_dir("VKR_DORER_PROTOTYPE_DATA_DIR", "");
        // A base is available here, so treating the empty value as absent would change both the
        // answer and the variable.
        ScopedEnv local("LOCALAPPDATA", scratch.path().string());
        EXPECT_EQ(prepare_data_dir_environment(), "VKR_DORER_PROTOTYPE_DATA_DIR");
        EXPECT_EQ(environment_value("VKR_DORER_PROTOTYPE_DATA_DIR"), "") << "an empty value is a value";
    }
    {
        // With every source of a base removed, the step succeeds with an empty answer instead of
        // failing, and the variable stays absent.
        ScopedEnv data_dir("VKR_DORER_PROTOTYPE_DATA_DIR", std::nullopt);
        ScopedEnv local("LOCALAPPDATA", std::nullopt);
        ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
        ScopedEnv home("HOME", std::nullopt);
        EXPECT_EQ(prepare_data_dir_environment(), "");
        EXPECT_FALSE(environment_value("VKR_DORER_PROTOTYPE_DATA_DIR").has_value());
    }
}

}  // namespace
}  // namespace vkr
