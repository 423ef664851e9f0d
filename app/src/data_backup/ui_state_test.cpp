// The page state a backup keeps: only the fixed shape, whatever is sent or found on disk.
#include "data_backup/ui_state.h"

#include <gtest/gtest.h>

#include "data_backup/fixture_for_tests.h"
#include "data_backup/places.h"
#include "json/reader.h"
#include "json/writer.h"

namespace vkr::data_backup {
namespace {

namespace fs = std::filesystem;

// Gives the snapshot's compact text or, when the build is refused, the error code, so one string
// comparison covers both outcomes. `given` must be valid JSON, since the parse result is taken
// with value() unchecked.
std::string snapshot_text(std::string_view given) {
    auto snapshot = build_ui_state(json::json_value_from_str(given).value());
    return snapshot ? json::compact_json_text(*snapshot) : snapshot.error().code;
}

// The expected texts list members sorted by name, not in the order of kDraftFields or of the
// input: "bridgeNote" comes first though the array has it last. A null, an array or a member of
// the wrong kind still gives both empty objects, and a "schema" sent as 7 comes out as 1.
TEST(PageStateSnapshot, KeepsTheTextValuesOfTheEightKeysAndTheSevenDraftFields) {
    const struct {
        const char* given;
        const char* kept;
    } cases[] = {
        {"null", R"({"draft":{},"localStorage":{},"schema":1})"},
        {"[1,2]", R"({"draft":{},"localStorage":{},"schema":1})"},
        {R"({"localStorage":"x","draft":[]})", R"({"draft":{},"localStorage":{},"schema":1})"},
        {R"({"localStorage":{"vkr.dorer.theme":3,"vkr.dorer.language":"en","vkr.other":"x","vkr15.case":null},)"
         R"("draft":{"raw":"panic","filename":null,"signal":"I2C","extra":"x","outcome":{"a":1}},"schema":7,"more":1})",
         R"({"draft":{"raw":"panic","signal":"I2C"},"localStorage":{"vkr.dorer.language":"en"},"schema":1})"},
        {R"({"localStorage":{"vkr.dorer.feedback":"[]","vkr.dorer.bridge":"{}","vkr.dorer.workflow.session":"w",)"
         R"("vkr14.session":"s","vkr14.atlas.model":"iPhone14,2","vkr15.case":"c","vkr.dorer.language":"vi",)"
         R"("vkr.dorer.theme":"light"},"draft":{"raw":"r","filename":"f","reference":"R","details":"D",)"
         R"("outcome":"improved","signal":"S","bridgeNote":"B"}})",
         R"({"draft":{"bridgeNote":"B","details":"D","filename":"f","outcome":"improved","raw":"r","reference":"R",)"
         R"("signal":"S"},"localStorage":{"vkr.dorer.bridge":"{}","vkr.dorer.feedback":"[]","vkr.dorer.language":"vi",)"
         R"("vkr.dorer.theme":"light","vkr.dorer.workflow.session":"w","vkr14.atlas.model":"iPhone14,2",)"
         R"("vkr14.session":"s","vkr15.case":"c"},"schema":1})"},
    };
    for (const auto& c : cases) EXPECT_EQ(snapshot_text(c.given), c.kept) << c.given;

    // The limit is on the whole value as sent, members that are then dropped included.
    auto padded = [](std::size_t compact_bytes) {
        // The frame {"pad":""} takes 10 bytes, so padded(4'194'304) carries 4'194'294 letters.
        // `compact_bytes` must be at least 10, or the unsigned subtraction wraps.
        return json::Value(json::Object{{"pad", std::string(compact_bytes - 10, 'x')}});
    };
    // The bound is inclusive: build_ui_state refuses only a length above kUiStateLimit, so exactly
    // that many bytes pass and one more fails.
    EXPECT_TRUE(build_ui_state(padded(4'194'304)));
    EXPECT_EQ(build_ui_state(padded(4'194'305)).error().code, "BACKUP_UI_LIMIT");
}

// A restore reads the saved file within the state's bound and the frame the file adds: the
// frame counted for that is what the file written from a state really adds at most.
TEST(PageStateSnapshot, TheSavedFileOutgrowsTheStateItCameFromByAtMostTheCountedFrame) {
    // The smallest frame that keeps all 15 names, with nothing beside them. For it
    // saved_state_growth() comes to 178 bytes of file frame less 58 of compact frame, 120 in all.
    const std::string every_name =
        R"({"localStorage":{"vkr.dorer.feedback":"a","vkr.dorer.bridge":"b","vkr.dorer.workflow.session":"c",)"
        R"("vkr14.session":"d","vkr14.atlas.model":"e","vkr15.case":"f","vkr.dorer.language":"g",)"
        R"("vkr.dorer.theme":"h"},"draft":{"raw":"TEXT","filename":"i","reference":"j","details":"k",)"
        R"("outcome":"l","signal":"m","bridgeNote":"n"}})";
    // `raw` goes between the quotes as it is, so it must already be escaped as JSON. TEXT must
    // stay unique in `every_name`, because only its first occurrence is replaced.
    auto with_raw = [&](std::string_view raw) {
        std::string text = every_name;
        return text.replace(text.find("TEXT"), 4, raw);
    };
    // Anything the snapshot drops counts in the compact text but not in the file. The "more"
    // member takes 13 compact bytes, so that file adds 107 bytes instead of 120; its substr(1)
    // drops the brace the prefix already brings.
    const struct {
        const char* label;
        std::string given;
        bool whole_frame;  // the file adds all of it
    } cases[] = {
        {"every name kept", with_raw("panic"), true},
        {"every name kept, with texts written escaped",
         with_raw(R"(\u0001\"\\ \u00e9)" + std::string(5000, 'x')), true},
        {"every name kept and more", R"({"more":[1,2],)" + with_raw("p").substr(1), false},
        {"every name but the draft", R"({"localStorage":{"vkr.dorer.theme":"h","vkr15.case":"f"}})", false},
        {"the draft's text alone", R"({"draft":{"raw":"panic"}})", false},
        {"no object", "7", false},
        {"null", "null", false},
    };
    fixture::Scratch scratch;
    for (const auto& c : cases) {
        const json::Value given = json::json_value_from_str(c.given).value();
        const fs::path file = scratch / "ui-state.json";
        ASSERT_TRUE(write_json_file_atomic(file, build_ui_state(given).value())) << c.label;
        const std::uint64_t written = fs::file_size(file);
        // Measured on the parsed value, as build_ui_state measures it, so the way the input spells
        // an escape does not shift the count.
        const std::uint64_t compact = json::compact_json_text(given).size();
        if (c.whole_frame) {
            EXPECT_EQ(written, compact + saved_state_growth()) << c.label;
        } else {
            // Strictly less: a case marked false that reached the whole frame would be marked
            // wrongly. The equal cases show that the bound cannot be one byte smaller.
            EXPECT_LT(written, compact + saved_state_growth()) << c.label;
        }
    }
}

// The steps share one data directory and build on each other, so their order matters.
TEST(RestoreUi, AnswersOnlyForDataThatCameFromARestore) {
    fixture::Scratch scratch;
    const fs::path data = scratch / "data";
    fs::create_directories(data);
    auto answer = [&] {
        auto reply = restore_ui(data);
        return reply ? json::compact_json_text(*reply) : reply.error().code;
    };
    // A page state without a generation is no restored state.
    fixture::write_file(data / "ui-state.json", R"({"localStorage":{"vkr.dorer.theme":"light"}})");
    // restore_ui looks for the generation file first and answers null before it reads the page
    // state.
    EXPECT_EQ(answer(), "null");

    fixture::write_file(data / "restore-generation.txt", "77-123");
    // Edited on disk to carry more: only the fixed shape reaches the page.
    fixture::write_file(data / "ui-state.json",
                        R"({"localStorage":{"vkr.dorer.theme":"light","x":"y"},"draft":{"raw":1},"schema":9,"z":[]})");
    EXPECT_EQ(answer(), R"({"generation":"77-123","state":{"draft":{},"localStorage":{"vkr.dorer.theme":"light"},"schema":1}})");
    // The generation is used as it stands, a line break included.
    fixture::write_file(data / "restore-generation.txt", "77-123\n");
    EXPECT_NE(answer().find(R"("generation":"77-123\n")"), std::string::npos);

    // As long as the longest file a backup writes: read.
    fixture::write_file(data / "ui-state.json", "{" + std::string(kUiStateFileLimit - 2, ' ') + "}");
    // One brace, kUiStateFileLimit - 2 blanks and one brace make exactly the limit, and blanks
    // inside an object are valid JSON, so this reads as an empty state.
    EXPECT_EQ(answer(), R"({"generation":"77-123\n","state":{"draft":{},"localStorage":{},"schema":1}})");

    // Each change starts from what the one before left on disk. The overlong state is "[",
    // kUiStateFileLimit - 1 blanks and "]", one byte past the limit.
    const struct {
        const char* label;
        std::function<void()> change;
        const char* code;
    } failures[] = {
        {"no saved state", [&] { fs::remove(data / "ui-state.json"); }, "BACKUP_IO"},
        {"a saved state that is no JSON", [&] { fixture::write_file(data / "ui-state.json", "{"); }, "BACKUP_SCHEMA"},
        {"a saved state longer than any backup writes",
         [&] { fixture::write_file(data / "ui-state.json", "[" + std::string(kUiStateFileLimit - 1, ' ') + "]"); },
         "BACKUP_MANIFEST_LIMIT"},
        {"a linked saved state",
         [&] {
             // The target holds a valid state, so the link itself is what gets refused.
             fixture::write_file(scratch / "elsewhere.json", "{}");
             fs::remove(data / "ui-state.json");
             fs::create_symlink(scratch / "elsewhere.json", data / "ui-state.json");
         },
         "BACKUP_SYMLINK"},
        {"a generation longer than any identifier",
         [&] {
             // The link goes first, so that the next write makes a plain file here. A readable
             // state is needed because restore_ui reads it before the generation and would
             // otherwise fail there.
             fs::remove(data / "ui-state.json");
             fixture::write_file(data / "ui-state.json", "{}");
             fixture::write_file(data / "restore-generation.txt", std::string(81, '1'));
         },
         "BACKUP_IO"},
    };
    for (const auto& f : failures) {
        f.change();
        EXPECT_EQ(answer(), f.code) << f.label;
    }
}

}  // namespace
}  // namespace vkr::data_backup
