// What an earlier version left loose beside the data directory, and when start-up takes
// it as this data directory's own: by what the folders beside it hold, never by their
// names; and a journal never parted from the stage it names.
#include "data_backup/earlier_places.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "data_backup/fixture_for_tests.h"

namespace vkr::data_backup {
namespace {

namespace fs = std::filesystem;

struct Layout {
    explicit Layout(const fs::path& scratch) : parent(scratch / "parent"), data(parent / "data"), place(parent / "vkr15-of-data") {
        fixture::write_file(data / "notes.txt", "this one's notes\n");
        fixture::write_file(parent / "vkr15-last-restore.json", R"({"status":"APPLIED"})");
        fixture::write_file(parent / "vkr15-full-backups" / "7-7" / "manifest.json", "{}");
    }
    // A journal of transaction `id` with its stage, loose in `folder`.
    static void stage(const fs::path& folder, const std::string& id) {
        fixture::write_file(folder / "vkr15-restore-pending.json", R"({"id":")" + id + R"(","schema":1})");
        fixture::write_file(folder / ("vkr15-restore-stage-" + id) / "restore-generation.txt", id);
    }
    fs::path parent;
    fs::path data;
    fs::path place;
};

TEST(EarlierPlaces, AreAdoptedUnlessAFolderBesideHoldsADataDirectorysFilesWhateverTheNames) {
    const struct {
        const char* folder;
        const char* holding;  // a file inside it; none for an empty folder
        bool adopted;
    } cases[] = {
        {"vkr-window-profile", "Default/Preferences", true},
        {"lost+found", nullptr, true},
        {".Trash-1000", "files/old.txt", true},
        {"vkr15-of-data2", "vkr15-full-backups/8-8/manifest.json", true},
        {"vkr15-restore-retired-9-9", "fast-diagnosis-vkr14.sqlite", true},
        {"vkr15-shop2", "dorer-inputs-v1.sqlite", false},
        {"vkr15-of-data", "online-sync-v1.sqlite", false},
        {"shop", "restore-generation.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        fixture::Scratch scratch;
        const Layout at(scratch.path());
        if (c.holding) {
            fixture::write_file(at.parent / c.folder / c.holding, "x");
        } else {
            fs::create_directories(at.parent / c.folder);
        }
        // An unfinished staging is this data directory's to remove only where all is its own.
        fixture::write_file(at.parent / "vkr15-restore-stage-3-3" / "notes.txt", "a staging that never finished");
        const fixture::Tree beside = fixture::tree(at.parent / c.folder);
        const auto adopted = adopt_earlier_places(at.data);
        ASSERT_TRUE(adopted) << adopted.error().code << ": " << adopted.error().detail;
        EXPECT_EQ(fs::exists(at.place / "vkr15-last-restore.json"), c.adopted);
        EXPECT_EQ(fs::exists(at.place / "vkr15-full-backups" / "7-7" / "manifest.json"), c.adopted);
        EXPECT_EQ(fs::exists(at.parent / "vkr15-last-restore.json"), !c.adopted);
        EXPECT_EQ(fs::exists(at.parent / "vkr15-restore-stage-3-3"), !c.adopted);
        // The window's profile of an earlier version is one of its places; nothing else
        // beside is ever changed.
        if (std::string_view(c.folder) == "vkr-window-profile") {
            EXPECT_EQ(fixture::tree(at.place / c.folder), beside);
        } else {
            EXPECT_EQ(fixture::tree(at.parent / c.folder), beside) << "the folder beside is never changed";
        }
    }
}

// A stage without its journal could only fail at the next start, and a journal without
// its stage too: they move together or stay together. Stages that no journal names are
// what a staging that never finished left, and go.
TEST(EarlierPlaces, AJournalMovesWithItsStageOrBothStayAndUnnamedStagesGo) {
    for (const bool own_journal_waits : {false, true}) {
        SCOPED_TRACE(own_journal_waits ? "a journal waits in the own place" : "nothing waits in the own place");
        fixture::Scratch scratch;
        const Layout at(scratch.path());
        if (own_journal_waits) Layout::stage(at.place, "1-1");
        Layout::stage(at.parent, "2-2");
        fixture::write_file(at.parent / "vkr15-restore-stage-3-3" / "notes.txt", "a staging that never finished");
        const auto adopted = adopt_earlier_places(at.data);
        ASSERT_TRUE(adopted) << adopted.error().code << ": " << adopted.error().detail;

        const fs::path journal_home = own_journal_waits ? at.parent : at.place;
        EXPECT_EQ(fixture::read_file(journal_home / "vkr15-restore-pending.json"), R"({"id":"2-2","schema":1})");
        EXPECT_EQ(fixture::read_file(journal_home / "vkr15-restore-stage-2-2" / "restore-generation.txt"), "2-2");
        EXPECT_FALSE(fs::exists(at.parent / "vkr15-restore-stage-3-3"));
        if (own_journal_waits) {
            EXPECT_EQ(fixture::read_file(at.place / "vkr15-restore-pending.json"), R"({"id":"1-1","schema":1})");
            EXPECT_TRUE(fs::exists(at.place / "vkr15-restore-stage-1-1"));
        }
    }
}

}  // namespace
}  // namespace vkr::data_backup
