// The pack backup on a real data directory and atlas file, with the technician layer's pack
// document scripted: the file and its reply, each refusal, and failed writes that leave
// nothing behind.
#include "atlas_export/service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "atlas_export/command.h"
#include "atlas_region/atlas_rows_for_tests.h"
#include "base/file_io.h"
#include "command_list.h"
#include "data_path/file_layer.h"
#include "json/reader.h"
#include "json/writer.h"
#include "text/sha256.h"

namespace vkr {
namespace {

namespace fs = std::filesystem;
using test_support::parse;

// The name holds a letter outside ASCII, and there is both an empty array and an empty object, so
// the comparisons below also cover how the writer treats these.
const json::Value kDocument = parse(R"({"schema_version":1,"pack":{"pack_id":"p-1","name":"Bo mạch 12","items":[]},
    "images":[{"asset_id":"a","base64":"AAAA"}],"usage_scope":"PERSONAL_USE","empty":{}})");

// Runs the real command over the real export service; only the atlas action is scripted. Each
// request that action receives is kept in `requests`, so an empty list shows that a refusal came
// before the atlas was asked.
class PackBackup : public ::testing::Test {
protected:
    void SetUp() override {
        files::FaultInjection::reset();
        atlas.db();  // the atlas file exists
        // Closed again because the export opens its own connection to the file.
        atlas.close();
        use({});
    }
    void TearDown() override { files::FaultInjection::reset(); }

    // Installs the command with these settings. The scripted action reads `answer_code` and
    // `document` when it is called, not here, so a test may change them afterwards without another
    // `use`.
    void use(PackBackupSettings settings) {
        if (!settings.atlas_action) {
            settings.atlas_action = [this](store::Connection&, const json::Value& request) -> Result<json::Value> {
                requests.push_back(request);
                if (!answer_code.empty()) return fail(answer_code);
                return document;
            };
        }
        shell.use(atlas_pack_backup_command(atlas_export_service(std::move(settings))));
    }

    test_support::Answer call(std::string_view pack_id) {
        const json::Value args(json::Object{{"packId", json::Value(pack_id)}});
        return shell.call("atlas_pack_backup", json::compact_json_text(args)).value_or(test_support::Answer{});
    }
    // Gives "ok" or the error code. A refusal arrives as a JSON string, quotes included, hence the
    // parse.
    std::string code(std::string_view pack_id = "p-1") {
        const test_support::Answer answer = call(pack_id);
        return answer.ok ? "ok" : parse(answer.json).as_string();
    }
    fs::path exports() const { return atlas.dir() / "exports"; }
    // A missing folder gives the same empty list as an empty one; tests that care about the
    // difference check `exports()` themselves. Sorted because directory iteration has no fixed
    // order.
    std::vector<std::string> exported_names() const {
        std::vector<std::string> names;
        if (fs::is_directory(exports())) {
            for (const auto& entry : fs::directory_iterator(exports())) names.push_back(entry.path().filename().string());
        }
        std::ranges::sort(names);
        return names;
    }

    test_support::ShellHarness shell{command_list()};
    test_support::AtlasDataDir atlas;
    json::Value document = kDocument;
    std::string answer_code;
    std::vector<json::Value> requests;
};

TEST_F(PackBackup, WritesThePackAndAnswersWhatItWrote) {
    const test_support::Answer first = call("p-1");
    ASSERT_TRUE(first.ok) << first.json;
    const json::Value reply = parse(first.json);
    const fs::path path = reply.get("path")->as_string().str();
    const std::string text = read_file_bytes(path).value();
    EXPECT_EQ(text, json::pretty_json_text(kDocument));
    EXPECT_FALSE(text.ends_with("\n"));
    EXPECT_EQ(parse(text), kDocument);
    EXPECT_EQ(path.parent_path(), exports());
    // `rfind` with position 0 can match only at the start, so this is a prefix check. The process
    // id is the test's own, since the command runs in this process.
    EXPECT_EQ(path.filename().string().rfind("VKR-personal-pack-" + std::to_string(::getpid()) + "-", 0), 0u);
    EXPECT_TRUE(path.filename().string().ends_with(".json"));
    // Compared as text, so an extra member or another order of members fails too.
    EXPECT_EQ(json::compact_json_text(reply),
              R"({"bytes":)" + std::to_string(text.size()) + R"(,"distribution_authorized":false,"path":")" +
                  path.string() + R"(","scope":"PERSONAL_USE","sha256":")" + text::sha256_hex(text) + R"("})");
    EXPECT_EQ(json::compact_json_text(requests.at(0)), R"({"action":"manual_pack_export","data":{"pack_id":"p-1"}})");

    ASSERT_EQ(code("p-1"), "ok");
    EXPECT_EQ(exported_names().size(), 2u);  // a second export, a second name
}

TEST_F(PackBackup, PackIdsAreBoundedBeforeTheGate) {
    // While this exists the gate refuses. The 257-byte id is still answered INVALID_PACK, so the
    // length is checked first; the 256-byte id passes that check and gets another code.
    test_support::StagedRestore staged;
    EXPECT_EQ(code(std::string(257, 'p')), "INVALID_PACK");
    EXPECT_TRUE(requests.empty());
    EXPECT_NE(code(std::string(256, 'p')), "INVALID_PACK");
}

TEST_F(PackBackup, APackIdOf256BytesReachesTheAction) {
    EXPECT_EQ(code(std::string(256, 'p')), "ok");
    EXPECT_EQ(requests.at(0).get("data")->get("pack_id")->as_string(), std::string(256, 'p'));
}

TEST_F(PackBackup, WithoutTheAtlasFileNothingIsCreated) {
    fs::remove(atlas.atlas_file());
    EXPECT_EQ(code(), "PACK_NOT_FOUND");
    // Opening the database would create a missing file, as the last test here relies on, so the
    // export has to notice its absence before opening it.
    EXPECT_FALSE(fs::exists(atlas.atlas_file()));
    EXPECT_FALSE(fs::exists(exports()));
}

TEST_F(PackBackup, TheTechnicianLayersRefusalWritesNothing) {
    // The action's codes come through unchanged, and the exports folder is made only once a
    // document is at hand.
    answer_code = "NOT_FOUND";
    EXPECT_EQ(code(), "NOT_FOUND");
    answer_code = "INVALID_PACK";
    EXPECT_EQ(code(), "INVALID_PACK");
    EXPECT_FALSE(fs::exists(exports()));
}

TEST_F(PackBackup, TheTextIsBoundedInBytes) {
    const std::size_t size = json::pretty_json_text(kDocument).size();
    // The limit is inclusive: one byte less than the text refuses it, exactly its size lets it
    // through. The refusal comes before the folder is made.
    use({.max_text_bytes = size - 1});
    EXPECT_EQ(code(), "PACK_SIZE_LIMIT");
    EXPECT_FALSE(fs::exists(exports()));
    use({.max_text_bytes = size});
    EXPECT_EQ(code(), "ok");
}

TEST_F(PackBackup, AnExportsFolderThatIsNoPlainFolder) {
    test_support::ScratchDir elsewhere;
    fs::create_symlink(elsewhere.path(), exports());
    EXPECT_EQ(code(), "BACKUP_DIRECTORY_SYMLINK");
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    fs::remove(exports());
    // A link to nowhere has to be reported as a link as well, not as a folder that could not be
    // created.
    fs::create_symlink(elsewhere / "nowhere", exports());
    EXPECT_EQ(code(), "BACKUP_DIRECTORY_SYMLINK");
    fs::remove(exports());
    ASSERT_TRUE(write_file_bytes(exports(), "a file"));
    EXPECT_EQ(code(), "BACKUP_DIRECTORY");
    EXPECT_EQ(read_file_bytes(exports()).value(), "a file");
    fs::remove(exports());
    EXPECT_EQ(code(), "ok");
}

TEST_F(PackBackup, ANameThatIsTakenIsNeverReplaced) {
    // A fixed time makes the whole file name known ahead, so the test can occupy it.
    use({.nanoseconds_now = [] { return std::optional<std::string>("42"); }});
    const std::string stem = "VKR-personal-pack-" + std::to_string(::getpid()) + "-42";
    fs::create_directories(exports());
    ASSERT_TRUE(write_file_bytes(exports() / (stem + ".json"), "kept"));
    EXPECT_EQ(code(), "BACKUP_EXISTS");
    EXPECT_EQ(read_file_bytes(exports() / (stem + ".json")).value(), "kept");
    EXPECT_EQ(exported_names(), std::vector<std::string>{stem + ".json"});  // its ".partial" went too

    fs::remove(exports() / (stem + ".json"));
    // Creating the temporary file fails on a taken name, and the clean-up covers only a temporary
    // file this export made itself, so the other one stays.
    ASSERT_TRUE(write_file_bytes(exports() / (stem + ".partial"), "another export's"));
    EXPECT_EQ(code(), "BACKUP_CREATE");
    EXPECT_EQ(read_file_bytes(exports() / (stem + ".partial")).value(), "another export's");
    fs::remove(exports() / (stem + ".partial"));

    // The clock is asked after the folder is ensured but before any file is created, so the folder
    // stays empty.
    use({.nanoseconds_now = [] { return std::optional<std::string>(); }});
    EXPECT_EQ(code(), "BACKUP_CLOCK");
    EXPECT_TRUE(exported_names().empty());
}

// Fails one kind of file operation per round, in the order the export performs them. The names are
// listed without filtering, so a leftover ".partial" would show as well as a ".json".
TEST_F(PackBackup, FailedWritesLeaveNoFileBehind) {
    struct Case {
        files::Operation operation;
        const char* expected;
    };
    const Case cases[] = {
        {files::Operation::CreateFile, "BACKUP_CREATE"},
        {files::Operation::Write, "BACKUP_WRITE"},
        {files::Operation::FlushFile, "BACKUP_SYNC"},
        {files::Operation::Rename, "BACKUP_COMMIT"},
        {files::Operation::FlushFolder, "BACKUP_COMMIT"},
    };
    for (const Case& c : cases) {
        // Clears the previous round's plan, so only this round's operation fails.
        files::FaultInjection::reset();
        files::FaultInjection::plan_kind(c.operation, 1);
        EXPECT_EQ(code(), c.expected);
        EXPECT_TRUE(exported_names().empty()) << c.expected;
    }
    files::FaultInjection::reset();
    EXPECT_EQ(code(), "ok");
}

TEST_F(PackBackup, TheGateIsHeld) {
    {
        // The gate refuses only as long as this lives; after the block the same call succeeds.
        test_support::StagedRestore staged;
        EXPECT_NE(code(), "ok");
    }
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(code(), "ok");
}

TEST(PackBackupPaths, APathThatIsNotUtf8IsShownWithReplacementCharacters) {
    test_support::ScratchDir scratch;
    // The byte 0xFF occurs in no valid UTF-8 text, so this folder's name cannot be shown as it is.
    const fs::path data_dir = scratch / "data-\xff";
    test_support::ScopedEnv env("VKR_DORER_PROTOTYPE_DATA_DIR", data_dir.string());
    fs::create_directories(data_dir);
    ASSERT_TRUE(atlas::open_atlas_db_file(data_dir / "dorer-atlas.sqlite"));
    // Called directly rather than through the command, with the data directory taken from the
    // environment variable set above.
    const Result<json::Value> reply = export_manual_pack_backup(
        "p", {.atlas_action = [](store::Connection&, const json::Value&) -> Result<json::Value> { return kDocument; }});
    ASSERT_TRUE(reply) << reply.error().code;
    const std::string path = reply->get("path")->as_string();
    // EF BF BD is U+FFFD in UTF-8, standing where the byte 0xFF was.
    EXPECT_NE(path.find("data-\xEF\xBF\xBD/exports/"), std::string::npos) << path;
    // The path in the reply names no real folder here, so only its ASCII file name is used, joined
    // to the true directory.
    EXPECT_EQ(read_file_bytes(fs::path(data_dir / "exports") / fs::path(path).filename()).value(),
              json::pretty_json_text(kDocument));
}

}  // namespace
}  // namespace vkr
