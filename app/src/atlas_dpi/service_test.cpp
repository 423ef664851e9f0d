// The display-scaling command through the shell, on a real data directory and atlas file:
// the context, run files and their limits, samples against stored markers, and exports.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "atlas_dpi/command.h"
#include "atlas_region/atlas_rows_for_tests.h"
#include "base/file_io.h"
#include "command_list.h"
#include "json/writer.h"
#include "text/sha256.h"

namespace vkr {
namespace {

namespace fs = std::filesystem;
using test_support::error_answer;
using test_support::ok_answer;
using test_support::parse;
using test_support::text_at;

// Run ids are 36 characters of hex digits and hyphens, and this one also names the run file that
// most tests look at.
constexpr std::string_view kRunId = "0f8e1c2a-4b3d-4e5f-8a9b-0c1d2e3f4a5b";
const std::string kPhoto = "photo bytes";  // never decoded here

// An unreadable file becomes a marker text, so a comparison with real content fails showing that
// text instead of ending the test on an empty result.
std::string read_file(const fs::path& path) { return read_file_bytes(path).value_or("<unreadable>"); }

// Each test gets a fresh data directory holding one photo and one marker, with the command
// installed on top. The tests go through call, code or value and then look at the files on disk,
// because the reply and the stored run have to agree.
class DpiCommand : public ::testing::Test {
protected:
    void SetUp() override {
        use();
        // The photo is 200 by 100, so the marker at (0.5, 0.5) lies at photo pixel (100, 50), the
        // anchor that sample_data sends.
        atlas.add_photo("asset-1", kPhoto, std::nullopt, std::nullopt, 200, 100);
        atlas.add_manual_event("manual_marker_create", "marker-1",
                               R"({"action":"manual_marker_create","case_ref":"case-1","asset_id":"asset-1","x":0.5,"y":0.5,"label":{"vi":"C1"}})");
    }

    // The lambda reads the scale field when the service asks for it, so a test can change scale
    // without calling use again. Each call to use starts from default limits: a limit set by an
    // earlier call does not carry over.
    void use(DpiLimits limits = {}) {
        shell.use(atlas_dpi_action_command(atlas_dpi_service([this] { return scale; }, limits)));
    }

    // The data text is parsed and written out again in compact form, so it must be valid JSON and
    // its spacing does not reach the command.
    test_support::Answer call(std::string_view action, std::string_view data_json) {
        const json::Value args(json::Object{{"action", json::Value(action)}, {"data", parse(data_json)}});
        return shell.call("atlas_dpi_action", json::compact_json_text(args)).value_or(test_support::Answer{});
    }
    // A refused call answers with a JSON string that holds the code, so one comparison covers both
    // outcomes: "ok" or the code.
    std::string code(std::string_view action, std::string_view data_json) {
        const test_support::Answer answer = call(action, data_json);
        return answer.ok ? "ok" : parse(answer.json).as_string();
    }
    // EXPECT_TRUE is used because gtest's ASSERT macros need a function returning void. After a
    // refusal this goes on and returns the error string as the value.
    json::Value value(std::string_view action, std::string_view data_json) {
        const test_support::Answer answer = call(action, data_json);
        EXPECT_TRUE(answer.ok) << action << " " << answer.json;
        return parse(answer.json);
    }

    static std::string run_data(std::string_view run_id = kRunId) { return R"({"run_id":")" + std::string(run_id) + "\"}"; }
    // A sample of marker-1 drawn where it belongs, at `zoom`.
    static std::string sample_data(double zoom = 1, std::string_view extra = "", std::string_view run_id = kRunId) {
        // A double is written with its decimal part, so zoom 1 appears as 1.0 in the matrix. The
        // singular-view case below searches for exactly that text.
        const std::string z = json::compact_json_text(json::Value(zoom));
        // The offsets hold the marker at (100, 50) whatever the zoom. Zoom 2 gives -100 and -50,
        // and 2 * 100 - 100 = 100, 2 * 50 - 50 = 50, so the predicted point meets the anchor.
        const std::string offset_x = json::compact_json_text(json::Value(100 - 100 * zoom));
        const std::string offset_y = json::compact_json_text(json::Value(50 - 50 * zoom));
        // The extra text goes in after the view object and before the closing brace, so it must
        // begin with a comma. The digest is computed from the same bytes that SetUp stored, which
        // is what lets the sample match the photo.
        return R"({"run_id":")" + std::string(run_id) + R"(","case_ref":"case-1","asset_id":"asset-1","marker_id":"marker-1",)"
               R"("asset_sha256":")" + text::sha256_hex(kPhoto) + R"(","view":{"matrix":[)" + z + ",0,0," + z + "," +
               offset_x + "," + offset_y + R"(],"anchor_center_css":[100,50],"device_pixel_ratio":1.5,"zoom":)" + z +
               R"(,"pan_css":[0,0],"crop_percent":0,"rotation":0,"client_normalized":[0.5,0.5],"anchor_visible":true})" +
               std::string(extra) + "}";
    }
    fs::path run_file(std::string_view run_id = kRunId) const {
        return atlas.dir() / "dpi-diagnostics" / (std::string(run_id) + ".json");
    }

    test_support::ShellHarness shell{command_list()};
    test_support::AtlasDataDir atlas;
    // The two values agree with each other and with the view's ratio of 1.5: 150 / 100 = 1.5 and
    // 144 / 96 = 1.5. If only one is changed, samples stop at "INSUFFICIENT_EVIDENCE".
    MonitorScale scale{150, 144};
};

TEST_F(DpiCommand, ContextIsTheSystemsScaleOrNullsOnOurDesktop) {
    EXPECT_EQ(call("context", "{}"), ok_answer(R"({"monitor_scale_percent":150,"read_only_os_query":true,"window_dpi":144})"));
    // Without a scale source the service falls back to its default, which has nothing to report
    // here. The answer keeps both keys and sets them to null.
    shell.use(atlas_dpi_action_command(atlas_dpi_service()));
    EXPECT_EQ(call("context", "null"), ok_answer(R"({"monitor_scale_percent":null,"read_only_os_query":true,"window_dpi":null})"));
    // Context is answered without creating the diagnostics folder, unlike the other actions.
    EXPECT_FALSE(fs::exists(atlas.dir() / "dpi-diagnostics"));
}

TEST_F(DpiCommand, RunIdsAndActionNames) {
    // Hyphens alone are accepted: the check looks at the length and the character set, not at
    // where the hyphens stand.
    const std::string hyphens(36, '-');
    struct Case {
        const char* action;
        std::string data;
        const char* expected;
    };
    // Two checks follow each other. An id that is missing, not a string, empty or 257 characters
    // long is "DPI_INPUT"; one that passes this but is not 36 hex digits or hyphens is
    // "DPI_RUN_ID". So 257 letters and 37 letters get different codes. Both letter cases are
    // accepted as hex digits, while action names must match exactly.
    const Case cases[] = {
        {"report", "{}", "DPI_INPUT"},
        {"sample", "null", "DPI_INPUT"},
        {"report", R"({"run_id":5})", "DPI_INPUT"},
        {"report", R"({"run_id":""})", "DPI_INPUT"},
        {"report", run_data(std::string(257, 'a')), "DPI_INPUT"},
        {"report", run_data(hyphens), "ok"},
        {"report", run_data(std::string(35, 'a')), "DPI_RUN_ID"},
        {"report", run_data(std::string(37, 'a')), "DPI_RUN_ID"},
        {"report", run_data("g" + std::string(35, 'a')), "DPI_RUN_ID"},
        {"report", run_data("ABCDEF" + std::string(30, '0')), "ok"},
        {"status", run_data(), "DPI_ACTION"},
        {"Report", run_data(), "DPI_ACTION"},
    };
    for (const Case& c : cases) EXPECT_EQ(code(c.action, c.data), c.expected) << c.action << " " << c.data;
    // An unknown action still made the folder; a report made no run file.
    EXPECT_TRUE(fs::is_directory(atlas.dir() / "dpi-diagnostics"));
    EXPECT_FALSE(fs::exists(run_file()));
}

TEST_F(DpiCommand, AReportOfANewRunIsEmptyAndStoresNothing) {
    // No file exists yet, so the reply is an empty run made up for the occasion, complete with a
    // summary.
    const json::Value run = value("report", run_data());
    EXPECT_EQ(text_at(run, {"samples"}), "[]");
    EXPECT_EQ(text_at(run, {"schema"}), "1");
    EXPECT_EQ(text_at(run, {"run_id"}), "\"" + std::string(kRunId) + "\"");
    EXPECT_EQ(text_at(run, {"summary", "DPI_COORDINATE_ACCURACY"}), R"("INSUFFICIENT_EVIDENCE")");
    // The engine version appears only once a sample has been stored, as the next test shows.
    EXPECT_EQ(text_at(run, {"engine_version"}), "<absent>");
    EXPECT_FALSE(fs::exists(run_file()));
}

TEST_F(DpiCommand, SamplesAreStoredReportedAndExported) {
    // The reply to a sample is the whole run, not just the new entry, which is why it can be
    // compared with the file and with a report.
    const json::Value first = value("sample", sample_data());
    const json::Value& sample = first.get("samples")->as_array().at(0);
    EXPECT_EQ(text_at(sample, {"accuracy_status"}), R"("PASS_SAMPLE_ONLY")");
    // The image size and the label were not in the request: they come from the stored photo and
    // marker event. Only the identifiers and the digest were also sent by the caller.
    EXPECT_EQ(text_at(sample, {"source"}),
              R"({"asset_id":"asset-1","asset_sha256":")" + text::sha256_hex(kPhoto) +
                  R"(","audit_source":"READ_ONLY latest manual marker event","case_ref":"case-1","image_size":[200,100],)"
                  R"("label":{"vi":"C1"},"marker_id":"marker-1","normalized":[0.5,0.5]})");
    EXPECT_EQ(text_at(sample, {"native"}), R"({"monitor_scale_percent":150,"read_only_os_query":true,"window_dpi":144})");
    EXPECT_EQ(text_at(first, {"engine_version"}), R"("0.3.1-md32.0")");
    // The file is the reply, pretty, with no final line break.
    EXPECT_EQ(read_file(run_file()), json::pretty_json_text(first));
    EXPECT_EQ(value("report", run_data()), first);

    const json::Value exported = value("export", run_data());
    // A second export of an unchanged run must get a file of its own, with the same bytes under
    // another name, so an earlier export is not overwritten.
    const json::Value again = value("export", run_data());
    const fs::path path = exported.get("path")->as_string().str();
    EXPECT_EQ(path.parent_path(), atlas.dir() / "exports");
    EXPECT_TRUE(path.filename().string().starts_with("VKR-DPI-" + std::string(kRunId) + "-"));
    EXPECT_NE(again.get("path")->as_string(), path.string());
    // The digest in the reply covers the exact bytes on disk, so it is recomputed from the file
    // and not from the run.
    EXPECT_EQ(text_at(exported, {"sha256"}), "\"" + text::sha256_hex(read_file(path)) + "\"");
    EXPECT_EQ(read_file(path), read_file(again.get("path")->as_string().str()));
    EXPECT_EQ(*exported.get("summary"), *first.get("summary"));
    EXPECT_EQ(read_file(run_file()), json::pretty_json_text(first));  // an export leaves the run as it was
}

TEST_F(DpiCommand, AnInjectedScaleLetsTheSummaryPass) {
    // Our desktop has no system scale, so no sample there is more than "INSUFFICIENT_EVIDENCE";
    // the verdict itself can pass, shown with the scales a system would report.
    json::Value run;
    // Three scales by three zooms give the nine combinations a passing run needs from one marker.
    // All samples go into the same run, and the verdict is read from the last reply.
    for (std::uint32_t percent : {100u, 125u, 150u}) {
        // The integer division is exact for these scales: 100 gives 96, 125 gives 120 and 150
        // gives 144.
        scale = {percent, percent * 96 / 100};
        for (double zoom : {1.0, 2.0, 4.0}) {
            const std::string data = sample_data(zoom);
            json::Value request = parse(data);
            // The view's ratio has to follow the injected scale. Left at 1.5 it would disagree
            // with 100 and 125 percent, and those samples would not count.
            request.as_object()["view"].as_object().insert("device_pixel_ratio", percent / 100.0);
            run = value("sample", json::compact_json_text(request));
        }
    }
    EXPECT_EQ(text_at(run, {"summary", "DPI_COORDINATE_ACCURACY"}), R"("PASS")");
    EXPECT_EQ(text_at(run, {"summary", "samples"}), "9");
}

TEST_F(DpiCommand, SampleRefusalsLeaveTheRunFileAsItWas) {
    // One good sample is stored first, so that there are file bytes for every refusal to be
    // compared with.
    value("sample", sample_data());
    atlas.add_photo("no-width", kPhoto, std::nullopt, R"({"height":100})");
    atlas.add_photo("float-width", kPhoto, std::nullopt, R"({"width":200.0,"height":100})");
    // The event type says create, but the record inside says the marker was deleted, and it is the
    // record that decides the refusal.
    atlas.add_manual_event("manual_marker_create", "deleted", R"({"action":"manual_marker_delete","case_ref":"case-1","asset_id":"asset-1","deleted":true})");
    atlas.add_manual_event("manual_import", "not-marker", R"({"action":"manual_import","case_ref":"case-1","asset_id":"asset-1"})");
    atlas.add_manual_event("manual_marker_create", "other-case", R"({"action":"manual_marker_create","case_ref":"case-2","asset_id":"asset-1"})");
    atlas.add_manual_event("manual_marker_create", "on-no-width", R"({"action":"manual_marker_create","case_ref":"case-1","asset_id":"no-width","x":0.5,"y":0.5})");
    atlas.add_manual_event("manual_marker_create", "on-float", R"({"action":"manual_marker_create","case_ref":"case-1","asset_id":"float-width","x":0.5,"y":0.5})");
    // This marker is valid in form and scope, but x = 1.5 lies off the photo, so it gets as far as
    // the coordinate check.
    atlas.add_manual_event("manual_marker_create", "moved-off", R"({"action":"manual_marker_create","case_ref":"case-1","asset_id":"asset-1","x":1.5,"y":0.5})");
    const std::string stored = read_file(run_file());
    // Only the first match is replaced. If the text is not found, find returns npos and replace
    // throws, so a case cannot quietly run with unchanged data.
    auto with = [](std::string data, std::string_view from, std::string_view to) {
        data.replace(data.find(from), from.size(), to);
        return data;
    };
    const std::string base = sample_data();
    struct Case {
        const char* name;
        std::string data;
        const char* expected;
    };
    // Most cases change one thing in a request that would succeed; those with two replacements
    // need marker and photo to agree so that a later check is reached. Misspelling a key stands
    // for leaving it out: without the digest the answer is the same as for a changed photo. The
    // singular view has determinant 1 * 4 - 2 * 2 = 0.
    const Case cases[] = {
        {"no case", with(base, R"("case_ref":"case-1",)", ""), "DPI_INPUT"},
        {"unknown marker", with(base, "marker-1", "marker-9"), "DPI_MARKER_NOT_FOUND"},
        {"deleted marker", with(base, "marker-1", "deleted"), "DPI_MARKER_SCOPE"},
        {"not a marker record", with(base, "marker-1", "not-marker"), "DPI_MARKER_SCOPE"},
        {"other case", with(base, "marker-1", "other-case"), "DPI_MARKER_SCOPE"},
        {"other photo", with(with(base, "marker-1", "on-no-width"), "asset-1", "asset-2"), "DPI_MARKER_SCOPE"},
        {"photo without width", with(with(base, "marker-1", "on-no-width"), "asset-1", "no-width"), "DPI_STORAGE"},
        {"width as a float", with(with(base, "marker-1", "on-float"), "asset-1", "float-width"), "DPI_STORAGE"},
        {"photo changed", with(base, text::sha256_hex(kPhoto), std::string(64, '0')), "DPI_ASSET_CHANGED"},
        {"digest missing", with(base, R"("asset_sha256":)", R"("asset_sha25":)"), "DPI_ASSET_CHANGED"},
        {"stored point off the photo", with(base, "marker-1", "moved-off"), "DPI_SOURCE_COORDINATE"},
        {"no view", with(base, R"("view":)", R"("vie":)"), "DPI_MATRIX"},
        {"singular view", with(base, "[1.0,0,0,1.0", "[1,2,2,4"), "DPI_SINGULAR_MATRIX"},
        {"number past 1e9", with(base, R"("crop_percent":0)", R"("crop_percent":1e9)"), "DPI_NUMBER"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(code("sample", c.data), c.expected) << c.name;
        EXPECT_EQ(read_file(run_file()), stored) << c.name;
    }
    // Two samples are the one stored at the start and this one; a refusal that had added anything
    // would raise the count.
    EXPECT_EQ(value("sample", base).get("samples")->as_array().size(), 2u);  // the next call works
}

TEST_F(DpiCommand, SampleRequestsAreBoundedInCompactBytes) {
    const std::string base = sample_data(1, R"(,"pad":"")");
    // The limit applies to the data in compact form, so the base is measured after parsing and
    // rewriting it. Each added letter is one byte, so padding by room lands on 65,536 exactly.
    const std::size_t room = 65'536 - json::compact_json_text(parse(base)).size();
    auto padded = [&](std::size_t extra) {
        std::string data = base;
        // The text ends with a closing quote and a brace, so two characters from the end is just
        // inside the empty pad string.
        data.insert(data.size() - 2, std::string(extra, 'p'));
        return data;
    };
    // The oversized request goes first, while no run file exists, so the next line can show that
    // nothing was written.
    EXPECT_EQ(code("sample", padded(room + 1)), "DPI_INPUT_LIMIT");
    EXPECT_FALSE(fs::exists(run_file()));
    EXPECT_EQ(code("sample", padded(room)), "ok");
}

TEST_F(DpiCommand, SampleCountAndRunFileSizeAreBounded) {
    use({.max_samples = 2});
    EXPECT_EQ(code("sample", sample_data()), "ok");
    EXPECT_EQ(code("sample", sample_data()), "ok");
    const std::string stored = read_file(run_file());
    EXPECT_EQ(code("sample", sample_data()), "DPI_SAMPLE_LIMIT");
    EXPECT_EQ(read_file(run_file()), stored);

    // A sample that would make the file too large to load again is refused before writing.
    use({.max_run_file_bytes = stored.size() + 100});
    // A further sample takes more than the 100 spare bytes. The sample count is back at its
    // default limit here, so the size limit is what answers.
    EXPECT_EQ(code("sample", sample_data()), "DPI_STORAGE_LIMIT");
    EXPECT_EQ(read_file(run_file()), stored);
    // The stored file itself is still within the limit, so reading it works even though adding to
    // it does not.
    EXPECT_EQ(code("report", run_data()), "ok");
    // A file that grew past the limit some other way is refused by every action but context.
    use({.max_run_file_bytes = stored.size() - 1});
    // Even the unknown action "status" gets the storage code, because the run file is loaded
    // before the action name is judged.
    for (const char* action : {"report", "sample", "export", "status"}) {
        // One side is made a std::string so that the text is compared; two char pointers would
        // compare addresses.
        EXPECT_EQ(code(action, action == std::string("sample") ? sample_data() : run_data()), "DPI_STORAGE_LIMIT") << action;
    }
    EXPECT_EQ(code("context", "{}"), "ok");
}

TEST_F(DpiCommand, RunFilesThatCannotBeLoaded) {
    // No command has run yet, so the test creates the folder itself before placing files in it.
    fs::create_directories(run_file().parent_path());
    auto put = [&](std::string_view text, std::string_view run_id = kRunId) {
        // Whatever stands in the place goes first, whether file, folder or link, so the write
        // makes a plain file. The ASSERT below leaves only this lambda, not the test.
        fs::remove_all(run_file(run_id));
        ASSERT_TRUE(write_file_bytes(run_file(run_id), text));
    };
    const std::string lower_id(kRunId);
    std::string upper_id = lower_id;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper_id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    put("{not json");
    EXPECT_EQ(code("report", run_data()), "DPI_STORAGE");
    EXPECT_EQ(code("status", run_data()), "DPI_STORAGE");
    EXPECT_EQ(code("sample", sample_data()), "DPI_STORAGE");
    // A file that cannot be parsed is left as found; a sample does not start a new run over it.
    EXPECT_EQ(read_file(run_file()), "{not json");
    // The schema must be the integer 1: 1.0 is refused.
    put(R"({"schema":1.0,"run_id":")" + lower_id + R"(","samples":[]})");
    EXPECT_EQ(code("report", run_data()), "DPI_SCHEMA");
    put(R"([1])");
    EXPECT_EQ(code("report", run_data()), "DPI_SCHEMA");
    // Samples of the wrong type still allow a report, since the summary counts anything but an
    // array as no samples. A new sample has no array to be added to, so it is refused.
    put(R"({"schema":1,"run_id":")" + lower_id + R"(","samples":{}})");
    EXPECT_EQ(code("report", run_data()), "ok");
    EXPECT_EQ(code("sample", sample_data()), "DPI_SCHEMA");
    // A file of the upper-case id holding the lower-case id: Linux keeps both names apart.
    put(R"({"schema":1,"run_id":")" + lower_id + R"(","samples":[]})", upper_id);
    EXPECT_EQ(code("report", run_data(upper_id)), "DPI_SCHEMA");

    // A folder in the run file's place is no missing run: a sample must not replace it.
    fs::remove_all(run_file());
    fs::create_directories(run_file() / "inside");
    EXPECT_EQ(code("report", run_data()), "DPI_STORAGE");
    EXPECT_EQ(code("sample", sample_data()), "DPI_STORAGE");
    EXPECT_TRUE(fs::exists(run_file() / "inside"));

    // Links and special files are refused before anything opens them (a FIFO would block).
    fs::remove_all(run_file());
    // The target is a well-formed run with the right id, so the refusal can only come from the
    // link and not from the content.
    put(R"({"schema":1,"run_id":")" + lower_id + R"(","samples":[]})", "target");
    fs::create_symlink(run_file("target"), run_file());
    EXPECT_EQ(code("report", run_data()), "DPI_STORAGE_LIMIT");
    fs::remove(run_file());
    ASSERT_EQ(::mkfifo(run_file().c_str(), 0600), 0);
    EXPECT_EQ(code("report", run_data()), "DPI_STORAGE_LIMIT");
    EXPECT_EQ(code("sample", sample_data()), "DPI_STORAGE_LIMIT");
    EXPECT_TRUE(fs::is_fifo(run_file()));
}

TEST_F(DpiCommand, FoldersThatAreLinksOrFiles) {
    test_support::ScratchDir elsewhere;
    // The link leads to a real, empty folder, so following it would work; the refusal is for the
    // link itself.
    fs::create_symlink(elsewhere.path(), atlas.dir() / "dpi-diagnostics");
    EXPECT_EQ(code("report", run_data()), "DPI_SYMLINK");
    fs::remove(atlas.dir() / "dpi-diagnostics");
    ASSERT_TRUE(write_file_bytes(atlas.dir() / "exports", "a file"));
    EXPECT_EQ(code("export", run_data()), "DPI_STORAGE");
    fs::remove(atlas.dir() / "exports");
    // This link dangles. A check that followed it would find nothing there and take the folder for
    // missing, so the link itself has to be examined.
    fs::create_symlink(elsewhere / "gone", atlas.dir() / "exports");
    EXPECT_EQ(code("export", run_data()), "DPI_SYMLINK");
    // Nothing was written through either link.
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    fs::remove(atlas.dir() / "exports");
    EXPECT_EQ(code("export", run_data()), "ok");
}

TEST_F(DpiCommand, WithoutTheAtlasFileASampleCreatesNone) {
    // The fixture's own handle is closed before the atlas file is removed, so the test does not
    // keep using a deleted file.
    atlas.close();
    fs::remove(atlas.atlas_file());
    EXPECT_EQ(code("sample", sample_data()), "DPI_STORAGE");
    EXPECT_FALSE(fs::exists(atlas.atlas_file()));
    // A FIFO has the right name but is no regular file, and opening one to read would wait for a
    // writer.
    ASSERT_EQ(::mkfifo(atlas.atlas_file().c_str(), 0600), 0);
    EXPECT_EQ(code("sample", sample_data()), "DPI_STORAGE");  // never opened, so never blocked
    EXPECT_FALSE(fs::exists(run_file()));
}

TEST_F(DpiCommand, GuardAndGateComeFirst) {
    // Context reads no run and no atlas, so a refusal here shows that the checks come before any
    // action's own work.
    shell.states.updater->installing = true;
    EXPECT_EQ(code("context", "{}"), "UPDATE_INSTALLING");
    shell.states.updater->installing = false;
    {
        // The inner block limits the staged restore to this scope; the call after it shows that
        // the command works again once the object is gone.
        test_support::StagedRestore staged;
        EXPECT_NE(code("context", "{}"), "ok");
    }
    EXPECT_EQ(code("context", "{}"), "ok");
}

}  // namespace
}  // namespace vkr
