/*
 * Tests saving, loading and deleting the sealed credential against real files in a `SyncSandbox`.
 * One test follows a credential through its life, one puts unsuitable files in its place and
 * expects them to load as none, and one blocks the path or takes the key folder away. The files
 * are often prepared directly instead of through `save_sync_credential`, to reach states that
 * saving would not produce.
 */
#include "online_sync/credential.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/file_io.h"
#include "data_path/data_path.h"
#include "online_sync/sync_test_support.h"

namespace vkr::online_sync {
namespace {

namespace fs = std::filesystem;
using test_support::SyncSandbox;

constexpr std::string_view kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(SyncCredential, SavedSealedAndLoadedBack) {
    SyncSandbox sandbox;
    EXPECT_EQ(sandbox.credential(), std::nullopt) << "nothing saved yet";
    const SyncCredential saved{std::string(kId), "token_with-20-bytes__"};
    ASSERT_TRUE(save_sync_credential(sandbox.protection(), saved).has_value());
    EXPECT_EQ(sandbox.credential(), saved);
    // Reads the raw file, past the unsealing, to look for the token and the id in clear text.
    const std::string file = read_regular_file_limited(sandbox.credential_file(), 4096).value();
    EXPECT_EQ(file.find("token_with"), std::string::npos) << "never in the clear";
    EXPECT_EQ(file.find(kId), std::string::npos);
    // Replaced whole by the next save, and no temporary is left beside it.
    ASSERT_TRUE(save_sync_credential(sandbox.protection(), {std::string(kId), ""}).has_value());
    EXPECT_EQ(sandbox.credential(), (SyncCredential{std::string(kId), ""}));
    // Counts the entries of the folder; a temporary file left over from either save would make it
    // 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(sandbox.data_dir() / "access"), fs::directory_iterator()), 1);
    // The key lives outside the data directory, so a copy of the data carries no way in.
    EXPECT_TRUE(fs::exists(sandbox.scratch() / "keys" / "user-protection.key"));
    for (const auto& entry : fs::recursive_directory_iterator(sandbox.data_dir())) {
        EXPECT_NE(entry.path().filename(), "user-protection.key");
    }

    ASSERT_TRUE(delete_sync_credential().has_value());
    EXPECT_FALSE(fs::exists(sandbox.credential_file()));
    EXPECT_EQ(sandbox.credential(), std::nullopt);
    EXPECT_TRUE(delete_sync_credential().has_value()) << "deleting nothing succeeds";
}

TEST(SyncCredential, WhatIsNotAWellFormedCredentialOfThisUserLoadsAsNone) {
    SyncSandbox sandbox;
    const platform::UserProtection& mine = sandbox.protection();
    // The same kind of protection with a different key folder, so its files differ from good ones
    // only in the key used.
    const platform::UserProtection foreign = platform::UserProtection::with_key_folder(sandbox.scratch() / "other");
    // Seals any text at all, so that a malformed record gets past the unsealing and is refused by
    // the checks on its content.
    auto write_sealed = [&](const platform::UserProtection& by, std::string_view json) {
        // The folder may not exist yet, since the cases run without a save before them.
        fs::create_directories(sandbox.credential_file().parent_path());
        ASSERT_TRUE(write_file_atomic(sandbox.credential_file(), by.protect(json).value()).has_value());
    };
    // `make` puts a file in the credential's place, and `loaded` is what loading has to answer for
    // it. The first two cases do load, with an empty token; the second also shows that an
    // upper-case id is accepted as written and an extra member ignored.
    struct Case {
        const char* name;
        std::function<void()> make;
        std::optional<SyncCredential> loaded;
    } cases[] = {
        {"no token member", [&] { write_sealed(mine, R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e"})"); },
         SyncCredential{std::string(kId), ""}},
        {"a token that is no string",
         [&] { write_sealed(mine, R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","token":5,"x":1})"); },
         SyncCredential{"0F8FAD5B-D9CB-469F-A165-70867728950E", ""}},
        {"an id of 35 characters", [&] { write_sealed(mine, R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950","token":"t"})"); },
         std::nullopt},
        {"a g in the id", [&] { write_sealed(mine, R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950g","token":"t"})"); },
         std::nullopt},
        {"_ for -", [&] { write_sealed(mine, R"({"id":"0f8fad5b_d9cb-469f-a165-70867728950e","token":"t"})"); },
         std::nullopt},
        {"not JSON", [&] { write_sealed(mine, "id=x"); }, std::nullopt},
        {"sealed by another user's key",
         [&] { write_sealed(foreign, R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","token":"t"})"); }, std::nullopt},
        {"one byte altered",
         [&] {
             write_sealed(mine, R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","token":"t"})");
             std::string bytes = read_regular_file_limited(sandbox.credential_file(), 4096).value();
             // Flips a single bit in the middle and keeps the length, so neither the size nor a
             // cut-off end can be the reason for the refusal.
             bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
             ASSERT_TRUE(write_file_atomic(sandbox.credential_file(), bytes).has_value());
         },
         std::nullopt},
        {"the clear text itself", [&] {
             fs::create_directories(sandbox.credential_file().parent_path());
             // A well-formed record without a seal: it must not be accepted just because its JSON
             // would pass.
             sandbox.scratch().write_file("plain", R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","token":"t"})");
             fs::copy_file(sandbox.scratch() / "plain", sandbox.credential_file());
         },
         std::nullopt},
        {"a link to a good credential",
         [&] {
             write_sealed(mine, R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","token":"t"})");
             // The sealed file is moved unchanged and linked back, so its content is good and only
             // the link can be the reason for the refusal.
             fs::rename(sandbox.credential_file(), sandbox.scratch() / "elsewhere");
             fs::create_symlink(sandbox.scratch() / "elsewhere", sandbox.credential_file());
         },
         std::nullopt},
        {"a FIFO", [&] {
             // Nobody writes to the FIFO, so a plain blocking open for reading would hang the test
             // here instead of failing it.
             fs::create_directories(sandbox.credential_file().parent_path());
             ::mkfifo(sandbox.credential_file().c_str(), 0600);
         },
         std::nullopt},
        {"larger than any credential", [&] {
             fs::create_directories(sandbox.credential_file().parent_path());
             // 4,097 bytes, one more than the limit.
             sandbox.scratch().write_file("big", std::string(kCredentialFileMaxBytes + 1, 'x'));
             fs::copy_file(sandbox.scratch() / "big", sandbox.credential_file());
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        // Each case needs a free place: `copy_file` and `mkfifo` fail when the name exists. With
        // `ec`, a removal that fails does not throw, and a link is removed without its target.
        fs::remove(sandbox.credential_file(), ec);
        c.make();
        EXPECT_EQ(load_sync_credential(mine), c.loaded) << c.name;
    }
}

TEST(SyncCredential, AFileWhereTheAccessFolderBelongsOrAFolderWhereTheFileBelongs) {
    SyncSandbox sandbox;
    fs::create_directories(sandbox.data_dir());
    // A regular file takes the name of the folder, so no path to the credential can be had.
    // Loading answers none, while saving and deleting report the error.
    sandbox.scratch().write_file("data/access", "not a folder");
    EXPECT_EQ(sync_credential_path().error().code, "SYNC_CREDENTIAL");
    EXPECT_EQ(sandbox.credential(), std::nullopt);
    EXPECT_EQ(save_sync_credential(sandbox.protection(), {std::string(kId), "t"}).error().code, "SYNC_CREDENTIAL");
    EXPECT_EQ(delete_sync_credential().error().code, "SYNC_CREDENTIAL");

    fs::remove(sandbox.data_dir() / "access");
    // Now the folder is in order, but a directory bears the credential file's own name. `unlink`
    // does not remove directories, and the error is not ENOENT, so it counts as a failure.
    fs::create_directories(sandbox.credential_file());
    EXPECT_EQ(delete_sync_credential().error().code, "SYNC_CREDENTIAL") << "cannot be removed";
    EXPECT_EQ(save_sync_credential(sandbox.protection(), {std::string(kId), "t"}).error().code, "SYNC_CREDENTIAL");
    // The failed save must not have replaced the directory either.
    EXPECT_TRUE(fs::is_directory(sandbox.credential_file()));

    // Without a key folder nothing is sealed, and nothing is written in the clear instead.
    fs::remove(sandbox.credential_file());
    test_support::ScopedEnv no_xdg("XDG_CONFIG_HOME", std::nullopt);
    // Both variables have to go, so that no key folder can be derived from either. The save below
    // therefore uses `for_current_user` instead of the sandbox's protection, which has its key.
    test_support::ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(save_sync_credential(platform::UserProtection::for_current_user(), {std::string(kId), "t"}).error().code,
              "SYNC_CREDENTIAL");
    EXPECT_FALSE(fs::exists(sandbox.credential_file()));
}

}  // namespace
}  // namespace vkr::online_sync
