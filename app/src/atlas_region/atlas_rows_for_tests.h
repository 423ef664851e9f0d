#pragma once
// A data directory with an atlas file for the atlas commands' tests, and rows put into it
// with SQL: photos and technician records the actions themselves would refuse to write
// (a text stored as a photo, a wrong digest, a record without a width), and markers that
// the technician layer writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "atlas/atlas_db.h"
#include "atlas/manual/frame.h"
#include "base/scratch_dir_for_tests.h"
#include "shell/test_support.h"
#include "store/connection.h"
#include "text/sha256.h"

namespace vkr::test_support {

class AtlasDataDir {
public:
    std::filesystem::path dir() const { return scratch_ / "data"; }
    std::filesystem::path atlas_file() const { return dir() / atlas::kAtlasFileName; }

    // The atlas file, created on first use with the technician table beside the atlas's own;
    // rows go in without their references (no source or board needed for a photo).
    store::Connection& db() {
        if (!db_) {
            std::filesystem::create_directories(dir());
            db_.emplace(::vkr::test_support::value_or_stop(atlas::open_atlas_db_file(atlas_file()), "open the atlas"));
            ::vkr::test_support::ok_or_stop(db_->exec(atlas::kManualSchemaBatch), "the technician table");
            ::vkr::test_support::ok_or_stop(db_->exec("PRAGMA foreign_keys=OFF"), "foreign keys off");
        }
        return *db_;
    }

    // A photo row; `record` is its `data` text (by default the size as the import writes it).
    void add_photo(std::string_view id, std::string_view bytes, std::optional<std::string> sha256 = std::nullopt,
                   std::optional<std::string> record = std::nullopt, std::uint32_t width = 0, std::uint32_t height = 0) {
        const std::string digest = sha256 ? *sha256 : text::sha256_hex(bytes);
        const std::string data = record ? *record
                                        : R"({"width":)" + std::to_string(width) + R"(,"height":)" +
                                              std::to_string(height) + "}";
        Result<store::Statement> insert =
            db().prepare("INSERT INTO assets(id,board_id,sha256,side,bytes,data) VALUES(?1,'b',?2,'front',?3,?4)");
        ASSERT_TRUE(insert);
        ASSERT_TRUE(insert->bind_text(1, id));
        ASSERT_TRUE(insert->bind_text(2, digest));
        ASSERT_TRUE(insert->bind_blob(3, bytes));
        ASSERT_TRUE(insert->bind_text(4, data));
        ASSERT_TRUE(insert->run());
    }

    void add_manual_event(std::string_view kind, std::string_view entity, std::string_view data) {
        Result<store::Statement> insert = db().prepare("INSERT INTO manual_events(kind,entity,data) VALUES(?1,?2,?3)");
        ASSERT_TRUE(insert);
        ASSERT_TRUE(insert->bind_all(kind, entity, data));
        ASSERT_TRUE(insert->run());
    }

    // Lets go of the test's own connection, so that the program finds the file as it left it.
    void close() { db_.reset(); }

private:
    ScratchDir scratch_;
    ScopedEnv data_dir_{"VKR_DORER_PROTOTYPE_DATA_DIR", (scratch_ / "data").string()};
    std::optional<store::Connection> db_;
};

}  // namespace vkr::test_support
