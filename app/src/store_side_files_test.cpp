// Every store's own way of opening its file, each beside a FIFO at its rollback journal's
// name, as another program may leave one: SQLite, asked whether the journal is hot, would
// open it and wait for a writer that never comes, and every command would queue behind it.
// Each is refused at once with the store's own code, which names no path; the entry is
// named in the detail and said on standard error. The diagnosis journal and the research
// notes open with URI names allowed, and are judged all the same. So is each store's own
// file: a hard link or a folder there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "atlas/atlas_db.h"
#include "base/scratch_dir_for_tests.h"
#include "data_path/startup_check.h"
#include "diagnostic/journal_store.h"
#include "fast_diagnosis/fast_store.h"
#include "fast_diagnosis/research_notes.h"
#include "input_runtime/input_store.h"
#include "online_sync/sync_store.h"
#include "repair_feedback/journal_store.h"
#include "store/connection.h"
#include "store/side_files.h"

namespace vkr {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

Status opened(auto result) {
    if (!result) return std::unexpected(std::move(result.error()));
    return ok();
}

std::string file_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

Status open_fast_store_at(const fs::path& store) {
    return opened(fast::open_fast_store(fast::FastContext{
        .database_path = store,
        .knowledge = std::make_shared<const fast::FastKnowledge>(),
        .recognition = recognition_db::PackSource::compiled_in_only(),
    }));
}

// SQLite's words for a file it cannot open: the journal's and the notes' answer.
const std::string kCannotOpen = "unable to open database file";

// One store's own way of opening its file in the data folder, and the code it refuses with.
struct StoreOpener {
    const char* label;
    const char* file;
    std::function<Status(const fs::path& data, const fs::path& store)> open;
    std::string code;
};

const std::vector<StoreOpener>& every_store() {
    static const std::vector<StoreOpener> stores = {
        {"repair feedback", "repair-feedback-v1.sqlite",
         [](const fs::path&, const fs::path& store) { return opened(repair_feedback::open_feedback_db(store, 5000ms)); },
         "FEEDBACK_DB"},
        {"inputs", "dorer-inputs-v1.sqlite",
         [](const fs::path&, const fs::path& store) { return opened(input::open_input_store(store, 5000ms)); },
         "INPUT_STORAGE_ERROR"},
        {"sync", "online-sync-v1.sqlite",
         [](const fs::path& data, const fs::path&) { return opened(online_sync::open_sync_store(data)); },
         "SYNC_STORAGE"},
        {"atlas", "dorer-atlas.sqlite",
         [](const fs::path&, const fs::path& store) { return opened(atlas::open_atlas_db_file(store)); },
         "DATABASE_ERROR"},
        {"diagnosis journal", "fast-diagnosis-vkr14.sqlite",
         [](const fs::path&, const fs::path& store) {
             return opened(diagnostic::open_diagnostic_journal_file(store.string()));
         },
         kCannotOpen},
        {"fast diagnosis", "fast-diagnosis-vkr14.sqlite",
         [](const fs::path&, const fs::path& store) { return open_fast_store_at(store); }, kCannotOpen},
        {"research notes", "fast-diagnosis-vkr14.sqlite",
         [](const fs::path&, const fs::path& store) { return opened(fast::fast_notes_reply(store, "session")); },
         kCannotOpen},
    };
    return stores;
}

TEST(StoreOpening, EveryStoreBesideAFifoAtItsJournalIsRefusedAtOnceWithItsCode) {
    for (const StoreOpener& s : every_store()) {
        SCOPED_TRACE(s.label);
        test_support::ScratchDir scratch;
        const fs::path data = scratch / "data";
        fs::create_directories(data);
        const fs::path store = data / s.file;
        // Made as the program makes it (the notes live in the fast store's file).
        ASSERT_TRUE(s.code == kCannotOpen ? open_fast_store_at(store) : s.open(data, store)) << "not made";
        const fs::path journal = data / (std::string(s.file) + "-journal");
        ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
        say_refused_side_files(data.string());
        testing::internal::CaptureStderr();
        // And then, on the same thread, a statement that fails on a plain store: its failure
        // is its own, with nothing of the refusal before it.
        std::string later_failure;
        auto opening = std::async(std::launch::async, [&] {
            Status refused = s.open(data, store);
            auto plain = store::Connection::open((scratch / "plain.sqlite").string());
            if (!plain) return refused;
            const Status failed = plain->exec("SELECT * FROM no_such_table");
            later_failure = failed ? std::string("<no failure>") : failed.error().detail;
            return refused;
        });
        if (opening.wait_for(20s) != std::future_status::ready) {
            // Let a reader stuck on the FIFO go before failing.
            ::close(::open(journal.c_str(), O_WRONLY | O_NONBLOCK));
            ADD_FAILURE() << "the store waited on the FIFO";
        }
        const Status refused = opening.get();
        EXPECT_NE(later_failure.find("no such table"), std::string::npos) << later_failure;
        EXPECT_EQ(later_failure.find("is a FIFO"), std::string::npos) << later_failure;
        const std::string said = testing::internal::GetCapturedStderr();
        store::set_side_file_refusal_listener(nullptr);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, s.code);
        EXPECT_NE(refused.error().detail.find(journal.string() + " is a FIFO"), std::string::npos)
            << refused.error().detail;
        // Said as it happens, by its name in the data folder.
        EXPECT_NE(said.find("Velkora Tessaro: the store \"" + std::string(s.file) + "\" was refused: \"" + s.file +
                            "-journal\" beside it is a FIFO"),
                  std::string::npos)
            << said;
    }
}

// A store's own file is judged as its side files are. Under a second name from outside the
// data folder (a hard link) the store's pages would be written into that outside file; a
// folder at its name is no store. Each store refuses either at once with its own code,
// names the entry in the detail and on standard error, and writes nothing through the link.
TEST(StoreOpening, EveryStoreWhoseOwnFileIsAHardLinkOrAFolderIsRefusedAtOnce) {
    for (const bool hard_link : {true, false}) {
        for (const StoreOpener& s : every_store()) {
            SCOPED_TRACE(std::string(s.label) + (hard_link ? ": hard link" : ": folder"));
            test_support::ScratchDir scratch;
            const fs::path data = scratch / "data";
            fs::create_directories(data);
            const fs::path store = data / s.file;
            const fs::path outside = scratch / "outside.sqlite";
            if (hard_link) {
                ASSERT_TRUE(s.code == kCannotOpen ? open_fast_store_at(store) : s.open(data, store)) << "not made";
                fs::create_hard_link(store, outside);
            } else {
                fs::create_directories(store);
            }
            const std::string outside_bytes = hard_link ? file_bytes(outside) : std::string();
            say_refused_side_files(data.string());
            testing::internal::CaptureStderr();
            const Status refused = s.open(data, store);
            const std::string said = testing::internal::GetCapturedStderr();
            store::set_side_file_refusal_listener(nullptr);
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error().code, s.code);
            const std::string what = hard_link ? "a hard link" : "a folder";
            EXPECT_NE(refused.error().detail.find(store.string() + " is " + what), std::string::npos)
                << refused.error().detail;
            EXPECT_NE(said.find("Velkora Tessaro: the store \"" + std::string(s.file) + "\" was refused: it is " + what),
                      std::string::npos)
                << said;
            if (hard_link) {
                EXPECT_EQ(file_bytes(outside), outside_bytes);
            }
        }
    }
}

}  // namespace
}  // namespace vkr
