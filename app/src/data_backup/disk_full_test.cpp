// A backup on a disk that fills up while it copies: it fails and says how much space it
// needed and how much is free; its unfinished copy is gone at once, so the disk is as free
// as before and the page's saves work again without a restart. The disk is a small tmpfs
// mounted in a mount namespace of a child process of its own (this needs root, as in CI;
// elsewhere the test is skipped and says why).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "command_list.h"
#include "data_backup/disk_space.h"
#include "input_runtime/input_fixtures_for_tests.h"
#include "json/reader.h"
#include "json/writer.h"
#include "repair_feedback/feedback_fixtures_for_tests.h"
#include "repair_feedback/records.h"
#include "shell/test_support.h"

namespace vkr {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kDiskBytes = 12 * 1024 * 1024;
// More than the disk has free once it is written, so the copy runs out of room.
constexpr std::size_t kDataFileBytes = 7 * 1024 * 1024;

// What the child saw, one line per finding; "SKIP why" when the disk could not be had.
struct Findings {
    std::vector<std::string> lines;
    void expect(bool held, const std::string& what) {
        if (!held) lines.push_back("FAILED " + what);
    }
};

std::string random_bytes(std::size_t count) {
    std::mt19937_64 random(40);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

std::string call_args(std::string_view action, const json::Value& data) {
    return json::compact_json_text(json::Object{{"action", action}, {"data", data}});
}

std::string feedback_append(unsigned long long n) {
    const json::Value event = repair_feedback::feedback_event_to_value(repair_feedback::test_fixtures::event(n));
    return call_args("append", json::Object{{"event", event}, {"note", ""}});
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    return names;
}

void run_on_a_small_disk(const fs::path& disk, Findings& found) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        found.lines.push_back("SKIP no mount namespace of our own (not root?)");
        return;
    }
    fs::create_directories(disk);
    const std::string options = "size=" + std::to_string(kDiskBytes) + ",mode=0700";
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        found.lines.push_back("SKIP cannot mount a tmpfs");
        return;
    }
    const fs::path data = disk / "parent" / "data";
    fs::create_directories(data / "atlas" / "photos");
    ::setenv("VKR_DORER_PROTOTYPE_DATA_DIR", data.c_str(), 1);
    test_support::ShellHarness shell{command_list()};
    auto call = [&shell](std::string_view command, const std::string& args) {
        return shell.call(command, args).value_or(test_support::Answer{false, "\"no answer\""});
    };

    found.expect(call("repair_feedback_action", feedback_append(1)).ok, "the first feedback append");
    {
        std::FILE* photo = std::fopen((data / "atlas" / "photos" / "board.bin").c_str(), "wb");
        const std::string bytes = random_bytes(kDataFileBytes);
        found.expect(photo && std::fwrite(bytes.data(), 1, bytes.size(), photo) == bytes.size(), "the photo written");
        if (photo) std::fclose(photo);
    }
    const std::uint64_t free_before = data_backup::free_bytes_at(disk);

    const test_support::Answer backup = call("data_backup_action", call_args("backup", json::Object{}));
    found.expect(!backup.ok, "the backup fails");
    const json::Value reason = json::json_value_from_str(backup.json).value_or(json::Value());
    const std::string text = reason.is_string() ? reason.as_string().str() : std::string();
    unsigned long long needed = 0;
    unsigned long long free = 0;
    const bool told = std::sscanf(text.c_str(), "BACKUP_DISK_FULL needed=%llu free=%llu", &needed, &free) == 2;
    found.expect(told, "the reply tells the space: " + backup.json);
    found.expect(needed >= kDataFileBytes && needed < kDataFileBytes + 1024 * 1024, "needed " + std::to_string(needed));
    found.expect(free + 64 * 1024 >= free_before && free <= free_before + 64 * 1024,
                 "free " + std::to_string(free) + " beside " + std::to_string(free_before) + " before");
    found.expect(names_in(disk / "parent" / "vkr15-of-data" / "vkr15-full-backups").empty(), "no unfinished backup is left");
    found.expect(data_backup::free_bytes_at(disk) + 64 * 1024 >= free_before, "the space is free again");

    // Every kind of save works again, in this same process.
    found.expect(call("repair_feedback_action", feedback_append(2)).ok, "a feedback append after the failure");
    const test_support::Answer saved = call("input_action", call_args("save", input::fixtures::draft({})));
    found.expect(saved.ok, "an input save after the failure: " + saved.json);
    const test_support::Answer listed = call("data_backup_action", call_args("list", json::Object{}));
    found.expect(listed.ok && listed.json == R"({"backups":[]})", "the list: " + listed.json);
    ::umount2(disk.c_str(), MNT_DETACH);
}

TEST(FullDisk, AFailedBackupGivesItsSpaceBackAndEverySaveWorksAgain) {
    test_support::ScratchDir scratch;
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        Findings found;
        run_on_a_small_disk(scratch / "disk", found);
        std::string report;
        for (const std::string& line : found.lines) report += line + "\n";
        (void)!::write(channel[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended abnormally";
    if (report.starts_with("SKIP ")) GTEST_SKIP() << report.substr(5);
    EXPECT_EQ(report, "");
}

}  // namespace
}  // namespace vkr
