/*
 * Exercises sealing and opening through the public class, with real key files in scratch folders.
 * The tests cover the round trip and file modes, damaged or foreign bytes, key files that must be
 * refused, and the choice of config folder. The error code matters throughout: PROTECTION_KEY
 * shows that the key stage stopped the call, PROTECTION_FAILED that a key was accepted and the
 * bytes were not.
 */
#include "platform/user_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/scratch_dir_for_tests.h"

namespace vkr::platform {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

// Uses lstat so that a link would be reported itself, not its target. The mask drops the file type
// bits: 0100600 becomes 0600.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(UserProtection, SealsAndOpensWithAKeyOnlyThisUserCanRead) {
    ScratchDir scratch;
    // Neither level exists yet, so the first seal has to create the parent as well as the key
    // folder.
    const fs::path folder = scratch / "config" / "velkora-tessaro";
    const UserProtection protection = UserProtection::with_key_folder(folder);

    // Nothing to open with before the first seal, and opening makes no key.
    EXPECT_EQ(protection.unprotect("anything at all, long enough").error().code, "PROTECTION_KEY");
    EXPECT_FALSE(fs::exists(folder));

    const std::string secret = R"({"id":"x","token":"secret-token-value"})";
    const std::string sealed = protection.protect(secret).value();
    // 28 is the 12-byte nonce plus the 16-byte tag; the 39-byte secret seals to 67 bytes.
    EXPECT_EQ(sealed.size(), secret.size() + 28);
    EXPECT_EQ(sealed.find("secret-token-value"), std::string::npos) << "never in the clear";
    EXPECT_EQ(protection.unprotect(sealed).value(), secret);
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder / kProtectionKeyFile), 0600u);
    EXPECT_EQ(fs::file_size(folder / kProtectionKeyFile), 32u);
    // A second seal of the same text differs (fresh nonce) and opens the same.
    const std::string again = protection.protect(secret).value();
    EXPECT_NE(again, sealed);
    EXPECT_EQ(protection.unprotect(again).value(), secret);
    // An empty text seals to 28 bytes, the shortest input that opening accepts.
    EXPECT_EQ(protection.unprotect(protection.protect("").value()).value(), "");
}

TEST(UserProtection, AlteredTruncatedOrForeignBytesDoNotOpen) {
    ScratchDir scratch;
    const UserProtection mine = UserProtection::with_key_folder(scratch / "mine");
    const UserProtection other = UserProtection::with_key_folder(scratch / "other");
    const std::string sealed = mine.protect("the credential").value();
    // The other folder needs a key of its own, or the foreign-key check below would end in
    // PROTECTION_KEY instead.
    ASSERT_TRUE(other.protect("makes the other key").has_value());

    // The sealed text is 42 bytes long. Offsets 0 and 11 are the ends of the nonce, 12 and 25 the
    // ends of the ciphertext, and 41 the last byte of the tag.
    for (std::size_t at : {std::size_t{0}, std::size_t{11}, std::size_t{12}, sealed.size() - 17, sealed.size() - 1}) {
        std::string altered = sealed;
        altered[at] = static_cast<char>(altered[at] ^ 0x01);
        EXPECT_EQ(mine.unprotect(altered).error().code, "PROTECTION_FAILED") << "byte " << at;
    }
    // At 41 bytes this passes the length check but splits in the wrong place, so the tag
    // comparison fails. The 27-byte piece below is one short of the minimum and is refused by
    // length.
    EXPECT_EQ(mine.unprotect(sealed.substr(0, sealed.size() - 1)).error().code, "PROTECTION_FAILED");
    EXPECT_EQ(mine.unprotect(sealed.substr(0, 27)).error().code, "PROTECTION_FAILED");
    EXPECT_EQ(mine.unprotect("").error().code, "PROTECTION_FAILED");
    EXPECT_EQ(other.unprotect(sealed).error().code, "PROTECTION_FAILED") << "another key";
    // The untouched bytes still open, so the failures above came from the changes and not from the
    // key.
    EXPECT_EQ(mine.unprotect(sealed).value(), "the credential");
}

TEST(UserProtection, AKeyFileThatCannotBeTrustedIsRefusedAndKept) {
    ScratchDir scratch;
    const UserProtection source = UserProtection::with_key_folder(scratch / "source");
    // Sealed under the good key, which several cases copy or link to. Those would open it if the
    // file checks were skipped.
    const std::string sealed = source.protect("x").value();
    const fs::path good_key = scratch / "source" / kProtectionKeyFile;

    // The makers are plain function pointers, so the lambdas cannot capture and receive both paths
    // as arguments.
    struct Case {
        const char* name;
        void (*make)(const fs::path& key, const fs::path& good_key);
    } cases[] = {
        {"readable by others", [](const fs::path& key, const fs::path& good) {
             fs::copy_file(good, key);
             ::chmod(key.c_str(), 0644);
         }},
        {"a link to a good key", [](const fs::path& key, const fs::path& good) { fs::create_symlink(good, key); }},
        {"a FIFO", [](const fs::path& key, const fs::path&) { ::mkfifo(key.c_str(), 0600); }},
        {"a folder", [](const fs::path& key, const fs::path&) { fs::create_directory(key); }},
        {"too short", [](const fs::path& key, const fs::path& good) {
             // The copy keeps the 0600 mode, which leaves the length as the sole reason to refuse.
             // 31 and 33 lie on either side of the required 32.
             fs::copy_file(good, key);
             fs::resize_file(key, 31);
         }},
        {"too long", [](const fs::path& key, const fs::path& good) {
             fs::copy_file(good, key);
             fs::resize_file(key, 33);
         }},
        {"of another user", [](const fs::path& key, const fs::path& good) {
             fs::copy_file(good, key);
             // Giving the file away needs privilege. Without it the fallback mode 0400 is refused
             // because it is not exactly 0600.
             if (::chown(key.c_str(), 1, 1) != 0) ::chmod(key.c_str(), 0400);  // not root: refuse by mode
         }},
    };
    for (const Case& c : cases) {
        const fs::path folder = scratch / c.name;
        fs::create_directories(folder);
        const fs::path key = folder / kProtectionKeyFile;
        c.make(key, good_key);
        const UserProtection protection = UserProtection::with_key_folder(folder);
        EXPECT_EQ(protection.unprotect(sealed).error().code, "PROTECTION_KEY") << c.name;
        EXPECT_EQ(protection.protect("y").error().code, "PROTECTION_KEY") << c.name << ": never replaced";
        std::error_code ec;
        // symlink_status looks at the entry itself, so the link case checks that the link is still
        // there.
        EXPECT_TRUE(fs::exists(fs::symlink_status(key, ec))) << c.name;
    }
}

TEST(UserProtection, TheKeyFolderFollowsTheConfigFolderOfTheEnvironment) {
    // A null value means the variable is unset. The paths need not exist, since the function under
    // test only builds a path from the two variables.
    struct Case {
        const char* xdg;
        const char* home;
        std::optional<std::string> folder;
    } cases[] = {
        {"/cfg", "/home/u", "/cfg"},
        {"relative", "/home/u", "/home/u/.config"},
        {nullptr, "/home/u", "/home/u/.config"},
        {nullptr, "relative", std::nullopt},
        {nullptr, nullptr, std::nullopt},
    };
    const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
    const char* saved_home = std::getenv("HOME");
    // Copied into strings because setenv and unsetenv may invalidate the pointers that getenv
    // returned.
    const std::optional<std::string> xdg_before = saved_xdg ? std::optional<std::string>(saved_xdg) : std::nullopt;
    const std::optional<std::string> home_before = saved_home ? std::optional<std::string>(saved_home) : std::nullopt;
    auto set = [](const char* name, const char* value) {
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    };
    for (const Case& c : cases) {
        set("XDG_CONFIG_HOME", c.xdg);
        set("HOME", c.home);
        const auto folder = user_config_folder();
        EXPECT_EQ(folder ? std::optional<std::string>(folder->string()) : std::nullopt, c.folder)
            << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
    }
    set("XDG_CONFIG_HOME", nullptr);
    set("HOME", nullptr);
    // With both variables unset no folder can be named, so this fails before any file is touched.
    EXPECT_EQ(UserProtection::for_current_user().protect("x").error().code, "PROTECTION_KEY");
    set("XDG_CONFIG_HOME", xdg_before ? xdg_before->c_str() : nullptr);
    set("HOME", home_before ? home_before->c_str() : nullptr);
}

}  // namespace
}  // namespace vkr::platform
