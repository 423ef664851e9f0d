// Every store's own way of opening its file, each beside a FIFO at its rollback journal's
// name, as another program may leave one: SQLite, asked whether the journal is hot, would
// open it and wait for a writer that never comes, and every command would queue behind it.
// Each is refused at once with the store's own code, which names no path; the entry is
// named in the detail and said on standard error. The diagnosis journal and the research
// notes open with URI names allowed, and are judged all the same.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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
#include "store/side_files.h"

namespace vkr {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

Status opened(auto result) {
    if (!result) return std::unexpected(std::move(result.error()));
    return ok();
}

Status open_fast_store_at(const fs::path& store) {
    return opened(fast::open_fast_store(fast::FastContext{
        .database_path = store,
        .knowledge = std::make_shared<const fast::FastKnowledge>(),
        .recognition = recognition_db::PackSource::compiled_in_only(),
    }));
}

TEST(StoreOpening, EveryStoreBesideAFifoAtItsJournalIsRefusedAtOnceWithItsCode) {
    // SQLite's words for a file it cannot open: the journal's and the notes' answer.
    const std::string kCannotOpen = "unable to open database file";
    const struct {
        const char* label;
        const char* file;
        std::function<Status(const fs::path& data, const fs::path& store)> open;
        std::string code;
    } stores[] = {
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
    for (const auto& s : stores) {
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
        auto opening = std::async(std::launch::async, [&] { return s.open(data, store); });
        if (opening.wait_for(20s) != std::future_status::ready) {
            // Let a reader stuck on the FIFO go before failing.
            ::close(::open(journal.c_str(), O_WRONLY | O_NONBLOCK));
            ADD_FAILURE() << "the store waited on the FIFO";
        }
        const Status refused = opening.get();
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

}  // namespace
}  // namespace vkr
