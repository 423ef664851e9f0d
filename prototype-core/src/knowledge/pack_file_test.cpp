// The safe read of a pack file: names that could leave the folder are refused before the
// file system is asked, links are followed and judged by where they lead, and only regular
// files of at most 2 MiB are read.
#include "knowledge/pack_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "base/scratch_dir_for_tests.h"

namespace vkr::knowledge {
namespace {

namespace fs = std::filesystem;

struct PackFolder {
    test_support::ScratchDir scratch;
    fs::path root = scratch / "knowledge-pack";
    PackFolder() {
        fs::create_directories(root / "reports");
        scratch.write_file("knowledge-pack/reports/a.ips", "panic(cpu 0 caller 0x1)");
        scratch.write_file("knowledge-pack/.hidden", "dot");
        scratch.write_file("outside.ips", "secret");
        scratch.write_file("knowledge-pack/exact.ips", std::string(kMaxPackFileBytes, 'x'));
        scratch.write_file("knowledge-pack/over.ips", std::string(kMaxPackFileBytes + 1, 'x'));
        fs::create_symlink(scratch / "outside.ips", root / "leaves.ips");
        fs::create_symlink("reports/a.ips", root / "stays.ips");
        fs::create_symlink(scratch.path(), root / "up");
        fs::create_directory(scratch / "knowledge-pack-other");
        scratch.write_file("knowledge-pack-other/x.ips", "sibling");
        fs::create_symlink(scratch / "knowledge-pack-other", root / "sibling");
        ::mkfifo((root / "pipe").c_str(), 0600);
    }
};

TEST(ReadPackFile, EachNameGetsItsContentOrItsCode) {
    PackFolder pack;
    struct Case {
        std::string name;
        std::string expected;  // the content, or the code
    };
    const Case cases[] = {
        {"reports/a.ips", "panic(cpu 0 caller 0x1)"},
        {"reports//./a.ips", "panic(cpu 0 caller 0x1)"},  // empty and "." components after the first
        {".hidden", "dot"},                                // a name starting with a dot is plain
        {"stays.ips", "panic(cpu 0 caller 0x1)"},          // a link that stays inside
        {"", "UNSAFE_ARTIFACT_PATH"},
        {"../outside.ips", "UNSAFE_ARTIFACT_PATH"},
        {"reports/../reports/a.ips", "UNSAFE_ARTIFACT_PATH"},
        {"./reports/a.ips", "UNSAFE_ARTIFACT_PATH"},
        {"/etc/hostname", "UNSAFE_ARTIFACT_PATH"},
        {"C:reports/a.ips", "UNSAFE_ARTIFACT_PATH"},
        {"reports\\a.ips", "UNSAFE_ARTIFACT_PATH"},
        {"leaves.ips", "UNSAFE_ARTIFACT_PATH"},  // a link leading out of the pack
        {"up/outside.ips", "UNSAFE_ARTIFACT_PATH"},
        {"sibling/x.ips", "UNSAFE_ARTIFACT_PATH"},  // a folder whose name only starts like the root
        {"missing.ips", "SOURCE_UNAVAILABLE"},
        {std::string("reports/a.ips\0x", 15), "SOURCE_UNAVAILABLE"},
        {"reports", "ARTIFACT_LIMIT"},
        {"reports/", "ARTIFACT_LIMIT"},
        {"pipe", "ARTIFACT_LIMIT"},  // refused without opening it, so nothing waits for a writer
        {"over.ips", "ARTIFACT_LIMIT"},
    };
    for (const Case& c : cases) {
        auto read = read_pack_file(pack.root, c.name);
        const std::string got = read ? *read : read.error().code;
        EXPECT_EQ(got, c.expected) << c.name;
    }
    auto exact = read_pack_file(pack.root, "exact.ips");
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), kMaxPackFileBytes);
    EXPECT_EQ(read_pack_file(pack.scratch / "absent-pack", "reports/a.ips").error().code, "SOURCE_UNAVAILABLE");
    // The root may itself be reached through a link; containment is judged on where it leads.
    fs::create_symlink(pack.root, pack.scratch / "linked-pack");
    EXPECT_TRUE(read_pack_file(pack.scratch / "linked-pack", "reports/a.ips"));
}

}  // namespace
}  // namespace vkr::knowledge
