// Listing backups: it proves them without holding the data gate, so store work goes on
// meanwhile, and it reuses a proof while a backup's files are unchanged, proving again in
// full after any change (a rewrite that keeps length and time, a replaced file, a link on
// the way); "validate" always proves in full.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <atomic>
#include <thread>

#include "command_list.h"
#include "data_backup/fixture_for_tests.h"
#include "data_path/file_layer.h"
#include "json/reader.h"
#include "json/writer.h"
#include "shell/test_support.h"
#include "sync/data_gate.h"

namespace vkr {
namespace {

namespace fs = std::filesystem;
namespace fixture = data_backup::fixture;
using namespace std::chrono_literals;
using files::FaultInjection;
using files::Operation;

class BackupListing : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(data.populate()); }

    test_support::Answer call(std::string_view action, std::string_view data_json = "{}") {
        const std::string args = R"({"action":")" + std::string(action) + R"(","data":)" + std::string(data_json) + "}";
        return shell.call("data_backup_action", args).value_or(test_support::Answer{false, "<not handled>"});
    }
    std::string make_backup() {
        const test_support::Answer made = call("backup");
        EXPECT_TRUE(made.ok) << made.json;
        return json::json_value_from_str(made.json).value().get("id")->as_string();
    }
    // The list item of `id` as compact text, without its time.
    std::string listed(const std::string& id) {
        const test_support::Answer answer = call("list");
        EXPECT_TRUE(answer.ok) << answer.json;
        json::Value list = json::json_value_from_str(answer.json).value_or(json::Value());
        for (json::Value& item : list.get("backups")->as_array()) {
            if (item.get("id")->as_string() != id) continue;
            item.as_object().erase("created_at");
            item.as_object().erase("id");
            return json::compact_json_text(item);
        }
        return "<not listed>";
    }
    fs::path files_of(const std::string& id) const { return data.place / "vkr15-full-backups" / id / "files"; }

    fixture::Scratch scratch;
    fixture::DataFolder data{scratch.path()};
    test_support::ScopedEnv data_dir{"VKR_DORER_PROTOTYPE_DATA_DIR", data.data.string()};
    test_support::ShellHarness shell{command_list()};
};

std::size_t count_of(const std::vector<Operation>& log, Operation kind) {
    return static_cast<std::size_t>(std::ranges::count(log, kind));
}

TEST_F(BackupListing, StoreWorkTakesTheGateWhileTheListProves) {
    // 32 MiB: 512 reads of one file to prove, long enough to be caught in the middle.
    fixture::write_file(data.data / "atlas" / "photos" / "big.bin", std::string(32 * 1024 * 1024, 'b'));
    make_backup();
    FaultInjection::reset();
    std::atomic<bool> done{false};
    std::thread lister([&] {
        EXPECT_TRUE(call("list").ok);
        done = true;
    });
    while (FaultInjection::operations() < 100 && !done) std::this_thread::yield();
    ASSERT_FALSE(done.load()) << "the list was over before it could be watched";
    // From here on the list reads the large copy; nobody else takes the gate in this test.
    int held = 0;
    int samples = 0;
    while (!done && samples < 1000) {
        held += sync::data_gate().is_held() ? 1 : 0;
        ++samples;
        std::this_thread::sleep_for(100us);
    }
    EXPECT_EQ(held, 0) << "of " << samples << " looks while the list proved its backups";
    {
        auto gate = sync::acquire_data_gate();
        EXPECT_TRUE(gate.has_value());
    }
    lister.join();
}

TEST_F(BackupListing, AProofIsReusedWhileTheFilesAreUnchangedAndRedoneAfterAnyChange) {
    static constexpr const char* valid = R"({"files":5,"valid":true})";
    struct Case {
        const char* label;
        std::function<void(const fs::path& files)> change;
        const char* listed;
    } cases[] = {
        {"nothing changed", [](const fs::path&) {}, valid},
        {"a rewrite of the same length with its time put back",
         [](const fs::path& files) {
             const fs::path notes = files / "notes.txt";
             struct stat before {};
             ASSERT_EQ(::stat(notes.c_str(), &before), 0);
             fixture::write_file(notes, "new notes\n");
             ASSERT_EQ(fs::file_size(notes), static_cast<std::uintmax_t>(before.st_size));
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, notes.c_str(), times, 0), 0);
         },
         R"({"error":"BACKUP_CHECKSUM","valid":false})"},
        {"a file replaced by the same bytes",
         [](const fs::path& files) {
             const std::string bytes = fixture::read_file(files / "notes.txt");
             fs::remove(files / "notes.txt");
             fixture::write_file(files / "notes.txt", bytes);
         },
         valid},
        {"a folder on the way moved and linked back",
         [](const fs::path& files) {
             fs::rename(files / "atlas", files / ".." / "moved-atlas");
             fs::create_directory_symlink(files / ".." / "moved-atlas", files / "atlas");
         },
         R"({"error":"BACKUP_SYMLINK","valid":false})"},
    };
    for (const Case& c : cases) {
        const std::string id = make_backup();
        EXPECT_EQ(listed(id), valid) << c.label;
        FaultInjection::reset();
        FaultInjection::record();
        EXPECT_EQ(listed(id), valid) << c.label;
        // The second list proves nothing again: no store is checked, no file of it read.
        EXPECT_EQ(count_of(FaultInjection::log(), Operation::Database), 0u) << c.label;
        const auto backups = static_cast<std::size_t>(
            std::distance(fs::directory_iterator(data.place / "vkr15-full-backups"), fs::directory_iterator()));
        EXPECT_EQ(count_of(FaultInjection::log(), Operation::OpenRead), backups) << c.label << ": one manifest each";
        c.change(files_of(id));
        EXPECT_EQ(listed(id), c.listed) << c.label;
        FaultInjection::reset();
        FaultInjection::record();
        // "validate" proves in full every time.
        const test_support::Answer validated = call("validate", R"({"id":")" + id + "\"}");
        EXPECT_EQ(validated.ok, std::string(c.listed) == valid) << c.label << ": " << validated.json;
        if (validated.ok) {
            EXPECT_GT(count_of(FaultInjection::log(), Operation::Database), 0u) << c.label;
        }
        FaultInjection::reset();
    }
}

}  // namespace
}  // namespace vkr
