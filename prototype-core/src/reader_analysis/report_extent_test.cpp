// A report is read from where it starts to where it ends, wherever it stands in a text: what
// stands above it (a note, a heading, a fence) and what a person typed below it (the phone's
// model, iOS version or build, another incident) is the document's, on the paste and file road
// and on the photo road. Two phones' reports in the same shapes stay two.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "reader_analysis/reader_analysis.h"
#include "reader_analysis/reply_at_for_tests.h"
#include "reader_analysis/report_extent_shapes_for_tests.h"
#include "reader_analysis/report_extents.h"

namespace vkr::dorer {
namespace {

using for_tests::at;

constexpr std::string_view kSeveral = "MULTIPLE_DORER_OR_INCIDENT_FRAGMENTS_NOT_MERGED";

// What a reading of one report shows of its phone and its panic.
void expect_reads_as(const json::Value& reading, const json::Value& bare) {
    for (const auto path : {std::initializer_list<std::string_view>{"device_info", "model_identifier"},
                            {"device_info", "ios_version"},
                            {"device_info", "ios_build"},
                            {"device_info", "conflicts"},
                            {"recognition", "primary_family"},
                            {"watchdog", "missing_sensors"},
                            {"watchdog", "watchdog_service"},
                            {"watchdog", "watchdog_induced_crashes"}}) {
        EXPECT_EQ(at(reading, path), at(bare, path)) << *path.begin() << "." << *(path.begin() + 1);
    }
}

// Where the reports stand, as the count finds them: a JSON report from its first brace to where
// its own values close, a text report from its header's labels above its panic text to the first
// line a panic text never holds, with the labels it has not given yet below it.
TEST(ReportExtents, EachReportFromWhereItStartsToWhereItEnds) {
    const std::string header = R"({"bug_type":"210","incident_id":"9D3B7F21-6C4A-4E58-B1D0-2A7E5C9F8B36"})";
    const std::string body = "{\n  \"product\" : \"iPhone15,5\",\n  \"panicString\" : \"panic(cpu 0 caller 0x1): x\"\n}";
    const std::string curled = "{\n  \u201Cproduct\u201D : \u201CiPhone15,5\u201D,\n  \u201CpanicString\u201D : "
                               "\u201Cpanic(cpu 0 caller 0x1): x {y}\u201D\n}";
    const std::string panic = "panic(cpu 0 caller 0xfffffff0291c7e34): userspace watchdog timeout\nOS version: 22G100\n";
    const std::string ocr_body = "{\n\"product\" : \"iPhone13,2\",\n\"crashReporterKey\u201D :\n\"Ac6e8a0b2d4f\",\n"
                                 "\"panicString\" : \"panic(cpu 1 caller\nOxfffffff0217a2c10}: Kernel data abort.\"\n}";
    const std::string member = "\"product\" : \"iPhone15,5\"\n";
    const std::string labels = "Incident Identifier: 5C2A9E17-83D4-4B6F-A0E5-71C9D3B8F246\n"
                               "Hardware Model:      iPhone9,3\n"
                               "OS Version:          iPhone OS 14.8 (18H17)\n\n";
    const std::string labelled = "Panic String: panic(cpu 1 caller 0xfffffff01f4a3c10): SEP Panic\n"
                                 "Debugger message: panic\nOS version: 18H17\n";
    const std::string date = "Date/Time:           2021-11-03 09:10:05.37 +0700\n";
    const std::string text_report = labels + labelled;
    constexpr size_t kTextEnd = static_cast<size_t>(-1);
    const size_t h = header.size();
    const size_t b = body.size();
    const struct {
        const char* name;
        std::string text;
        std::vector<ReportExtent> extents;
    } cases[] = {
        {"a header and a body, a model typed below", header + "\n" + body + "\niPhone15,4\n", {{0, h}, {h + 1, h + 1 + b}}},
        {"a header and a body, another report's panic text below",
         header + "\n" + body + "\n" + panic, {{0, h}, {h + 1, h + 1 + b}, {h + 1 + b, kTextEnd}}},
        {"a byte-order mark and blanks before them", "\xEF\xBB\xBF \n" + header + body + "\n",
         {{5, 5 + h}, {5 + h, 5 + h + b}}},
        {"a header, then its body's members without braces, then its panic text",
         header + "\n" + member + panic, {{0, h}, {h + 1, kTextEnd}}},
        {"a body alone, a version typed below", body + "\niOS 15.4\n", {{0, b}}},
        {"words before the header", "Log:\n" + header + body, {{5, 5 + h}, {5 + h, kTextEnd}}},
        {"a wiki's code block around the body, a version typed below", "{code}\n" + body + "\n{code}\niOS 15.4\n",
         {{7, 7 + b}}},
        {"a wiki's code block around the body", "{code}\n" + body + "\n{code}\n", {{7, 7 + b}}},
        {"a web form's field holding the report from its tag's line",
         "<form>\n<textarea name=\"log\">" + header + "\n" + body + "</textarea>\n</form>\n",
         {{28, 28 + h}, {28 + h + 1, 28 + h + 1 + b}}},
        {"a tag before a brace that opens no value, above the body", "<p>{code}</p>\n" + body + "\n<p>{code}</p>\n",
         {{14, 14 + b}}},
        {"a body cut in its first key", "Log:\n{\"produ", {{5, kTextEnd}}},
        // A chat's later brackets are the document's: the body ends at its own brace.
        {"a body, a build typed below, a chat's time after it", body + "\nBuild: 20H350\n[16:55] ok\n", {{0, b}}},
        {"a body, a build typed below, a sender's line after it",
         body + "\nBuild: 20H350\nAnh Tuấn, [21.10.2025 16:55]\n[Hình ảnh]\n", {{0, b}}},
        {"a body with the quotes a chat curls, a link below", curled + "\niOS 17.4\n[log](https://x.vn/a)\n",
         {{0, curled.size()}}},
        {"a body read from a photo, a key's quote curled, a bracket misread in its panic text",
         ocr_body + "\niOS 17.4\n", {{0, ocr_body.size()}}},
        {"a body cut in its panic text, a bracket below", "{\n  \"panicString\" : \"panic(cpu 0 [x\n}\n",
         {{0, kTextEnd}}},
        // A text report is its own lines.
        {"a panic text under a model line, a build typed below", "iPhone15,5\n" + panic + "Build: 23A355\n",
         {{11, 11 + panic.size()}}},
        {"a panic text, its own build line and a build typed below", panic + "OS Build: 23A355\n", {{0, panic.size()}}},
        {"a panic text, then a report's header", panic + header, {{0, panic.size()}, {panic.size(), kTextEnd}}},
        {"a report's header, then a panic text", header + "\n" + panic, {{0, h}, {h, kTextEnd}}},
        {"a text report, its Date/Time below its panic text", labels + labelled + date, {{0, kTextEnd}}},
        {"a text report, its Date/Time below, a note after it", labels + labelled + date + "cảm ơn anh\n",
         {{0, text_report.size() + date.size()}}},
        {"a text report, a label it gave typed again below", text_report + "Hardware Model: iPhone7,2\n",
         {{0, text_report.size()}}},
        {"a text report, a customer's build line below", text_report + "OS version: 16H71\n", {{0, text_report.size()}}},
        {"a text report under a typed build", "Build: 16H71\n" + text_report, {{13, kTextEnd}}},
        {"a text report under a typed label it gives", "Hardware Model: iPhone7,2\n" + text_report, {{26, kTextEnd}}},
        {"a text report twice, a build typed between", text_report + "Build: 16H71\n" + text_report,
         {{0, text_report.size()}, {text_report.size() + 13, kTextEnd}}},
        {"a panic text, a build typed after a no-break space", panic + "Build:\u00A022G90\n", {{0, panic.size()}}},
        {"a panic text, a build typed after a tab", panic + "Build:\t22G90\n", {{0, panic.size()}}},
        {"a panic text, a build with words after it", panic + "Build: 22G90 (sau update)\n", {{0, panic.size()}}},
        {"a panic text, a model with words after it", panic + "iPhone7,2 (máy khách nói)\n", {{0, panic.size()}}},
        {"a panic text, a version under words without a colon", panic + "Phiên bản iOS 15.8.3 (19H386)\n",
         {{0, panic.size()}}},
        {"no report at all", "Hardware Model: iPhone15,5\nBuild: 23A355\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<std::vector<IdentityReading>> readings = read_identity(c.text);
        ASSERT_TRUE(readings);
        std::vector<ReportExtent> expected = c.extents;
        for (ReportExtent& extent : expected) extent.end = std::min(extent.end, c.text.size());
        EXPECT_EQ(report_extents(c.text, *readings), expected);
    }
}

// What a body's strings hold closes nothing: a bracket, an escaped quote, a backslash before the
// closing quote. Wherever in the text they stand (the reading takes the text in blocks, and a
// string may cross from one to the next), the body ends at its own brace, not at a chat's later
// bracket; a body cut in such a string runs to the text's end.
TEST(ReportExtents, ABodyEndsAtItsOwnBraceWhateverItsStringsHoldWhereverTheyStand) {
    const struct {
        const char* name;
        std::string panic;
    } strings[] = {
        {"a bracket", "panic(cpu 0 caller 0x1): x {y] z"},
        {"an escaped quote before a brace", R"(panic(cpu 0 caller 0x1): \"}\" x)"},
        {"a backslash before its closing quote", R"(panic(cpu 0 caller 0x1): C:\\)"},
        {"a backslash, then an escaped quote before a brace", R"(panic(cpu 0 caller 0x1): \\\"} x)"},
    };
    const std::string below = "\niOS 17.4\n[16:55] ok\n";
    for (const auto& string : strings) {
        for (size_t pad = 0; pad < 80; ++pad) {
            const std::string opening =
                "{\"product\":\"iPhone15,5\",\"note\":\"" + std::string(pad, 'a') + "\",\"panicString\":\"" + string.panic;
            const std::string body = opening + "\"}";
            for (const auto& [text, end] : {std::pair{body + below, body.size()},
                                            std::pair{opening + below, opening.size() + below.size()}}) {
                SCOPED_TRACE(std::string(string.name) + ", " + std::to_string(pad) + " bytes before it" +
                             (end == body.size() ? "" : ", cut"));
                const Result<std::vector<IdentityReading>> readings = read_identity(text);
                ASSERT_TRUE(readings);
                EXPECT_EQ(report_extents(text, *readings), (std::vector<ReportExtent>{{0, end}}));
            }
        }
    }
}

// Every shape of the tables: the reports under what stands above them with a line typed below,
// the typed lines of other values crossed with where they stand, the reports in other dresses,
// and the report's file as a chat leaves it (its quotes curled) with lines typed below.
std::vector<extent_shapes::Shape> every_shape() {
    std::vector<extent_shapes::Shape> list = extent_shapes::shapes();
    std::ranges::move(extent_shapes::typed_line_crossings(), std::back_inserter(list));
    std::ranges::move(extent_shapes::dressed_reports(), std::back_inserter(list));
    const std::string curled = for_tests::fixture("chat_smart_quotes.ips");
    for (const std::string_view below : {"Build: 20H66\n[16:55] ok\n", "Model: iPhone14,8\n[Hình ảnh]\n"}) {
        list.push_back({"its file with curled quotes, typed below: " + std::string(below), curled + std::string(below), curled});
    }
    // A watchdog time-out's file copied out of an HTML mail: its indentation no-break spaces.
    const std::string watchdog = for_tests::fixture("wdt_complete.ips");
    for (const auto& [name, unit, once] : {std::tuple{"all of it", "\u00A0\u00A0", false},
                                          std::tuple{"a no-break space and a space", "\u00A0 ", false},
                                          std::tuple{"before the body's first member", "\u00A0", true}}) {
        list.push_back({std::string("a watchdog time-out's file indented with no-break spaces, ") + name,
                        extent_shapes::indented_with(watchdog, unit, once), watchdog});
    }
    return list;
}

TEST(ExtentShapesPastedOrOpened, ReadAsTheirBareReportOrSayTheyHoldSeveral) {
    std::map<std::string, json::Value> bare;
    for (const extent_shapes::Shape& shape : every_shape()) {
        for (const std::optional<std::string_view> name : {std::optional<std::string_view>(), std::optional<std::string_view>("log.ips")}) {
            SCOPED_TRACE(shape.name + (name ? " (opened)" : " (pasted)"));
            const json::Value reading = reader_analyze(shape.text, name);
            EXPECT_EQ(at(reading, {"parse_warnings"}).find(kSeveral) != std::string::npos, shape.file.empty());
            if (shape.file.empty()) {
                EXPECT_EQ(at(reading, {"dorer_string"}), R"("")");
                EXPECT_EQ(at(reading, {"device_info", "model_identifier"}), "null");
                continue;
            }
            const std::string key = shape.file + (name ? "1" : "0");
            if (!bare.contains(key)) bare.emplace(key, reader_analyze(shape.file, name));
            ASSERT_NE(at(bare.at(key), {"recognition", "primary_family"}), R"("INSUFFICIENT")");
            expect_reads_as(reading, bare.at(key));
        }
    }
}

TEST(ExtentShapesFromAPhoto, ReadAsTheirBareReportOrSayTheyHoldSeveral) {
    std::map<std::string, json::Value> bare;
    for (const extent_shapes::Shape& shape : every_shape()) {
        SCOPED_TRACE(shape.name);
        const json::Value reading = for_tests::photo_reading(shape.text);
        EXPECT_EQ(at(reading, {"parsed", "parse_warnings"}).find(kSeveral) != std::string::npos, shape.file.empty());
        if (shape.file.empty()) {
            EXPECT_EQ(at(reading, {"parsed", "dorer_string"}), R"("")");
            EXPECT_EQ(at(reading, {"device_info", "model_identifier"}), "null");
            continue;
        }
        if (!bare.contains(shape.file)) bare.emplace(shape.file, for_tests::photo_reading(shape.file));
        ASSERT_NE(at(bare.at(shape.file), {"recognition", "primary_family"}), R"("INSUFFICIENT")");
        expect_reads_as(reading, bare.at(shape.file));
    }
}

// A text report whose Date/Time stands below its backtrace: the label is the report's own, and
// gives its time.
TEST(TextReportLabelsBelowItsPanicText, AreItsOwnWhereItHasNotGivenThem) {
    const std::string text = "Incident Identifier: 5C2A9E17-83D4-4B6F-A0E5-71C9D3B8F246\n"
                             "Hardware Model: iPhone9,3\n"
                             "OS Version: iPhone OS 14.8 (18H17)\n\n"
                             "Panic String: panic(cpu 1 caller 0xfffffff01f4a3c10): SEP Panic: :sks /sks : 0x00005e6c\n"
                             "Debugger message: panic\n"
                             "OS version: 18H17\n"
                             "Kernel slide: 0x000000000d2c8000\n"
                             "Date/Time: 2021-11-03 09:10:05.37 +0700\n";
    constexpr std::string_view kTime = R"("2021-11-03 09:10:05.37 +0700")";
    for (const std::optional<std::string_view> name : {std::optional<std::string_view>(), std::optional<std::string_view>("log.txt")}) {
        SCOPED_TRACE(name ? "opened" : "pasted");
        const json::Value reading = reader_analyze(text, name);
        EXPECT_EQ(at(reading, {"timestamp"}), kTime);
        EXPECT_EQ(at(reading, {"device_info", "model_identifier"}), R"("iPhone9,3")");
    }
}

// A customer's typed lines with no report beside them name no phone, on any road.
TEST(TypedLinesWithoutAReport, NameNoPhone) {
    for (const std::string& text : {std::string("Hardware Model: iPhone10,2\n"),
                                   std::string("Máy: iPhone10,2\nPhiên bản: 16.7.10\nBuild: 20H350\n"
                                               "Máy bị kernel panic liên tục sau khi thay pin\n"),
                                   std::string("Model: iPhone10,2\niOS 16.7.10\n")}) {
        SCOPED_TRACE(text);
        const json::Value pasted = reader_analyze(text, std::nullopt);
        const json::Value opened = reader_analyze(text, "log.txt");
        const json::Value photo = for_tests::photo_reading(text);
        for (const json::Value* reading : {&pasted, &opened, &photo}) {
            for (const std::string_view fact : {"model_identifier", "ios_version", "ios_build"}) {
                EXPECT_EQ(at(*reading, {"device_info", fact}), "null") << fact;
            }
        }
    }
}

// A helpdesk's log exported as JSON Lines, a panic line under a key that says "panic" in each of
// many lines and one whole report in another: each panic line is a panic of its own, and the
// log holds several reports; the same log whose panic key holds a customer's sentences holds the
// one report.
TEST(PanicTextUnderAnyKey, IdentifiesItsReport) {
    const std::string file = shapes::iphone8plus_smc_ips();
    const auto log = [&](const std::vector<std::string>& said) {
        std::string text;
        for (size_t i = 0; i < said.size(); ++i) {
            text += "{\"ts\":\"2024-06-03T03:4" + std::to_string(i) + ":12.118Z\",\"device\":\"A" + std::to_string(i) +
                    "\",\"panic_log\":\"" + shapes::json_escaped(said[i]) + "\"}\n";
        }
        return text;
    };
    const struct {
        const char* name;
        std::string text;
        bool several;
    } cases[] = {
        {"distinct short panic lines and a whole report",
         log({"panic(cpu 0 caller 0xfffffff01a4e3d80): AOP PANIC - k2 bosch control",
              "panic(cpu 5 caller 0xfffffff02b1c0e14): Kernel data abort. at pc 0xfffffff02b1c0e14",
              "panic(cpu 1 caller 0xfffffff0126e8f4c): userspace watchdog timeout: no successful checkins from backboardd",
              file}),
         true},
        {"a customer's sentences saying panic and a whole report",
         log({"Máy bị kernel panic hoài", "Vẫn panic sau khi thay pin", file}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json::Value pasted = reader_analyze(c.text, std::nullopt);
        EXPECT_EQ(at(pasted, {"parse_warnings"}).find(kSeveral) != std::string::npos, c.several);
        const json::Value photo = for_tests::photo_reading(c.text);
        EXPECT_EQ(at(photo, {"parsed", "parse_warnings"}).find(kSeveral) != std::string::npos, c.several);
        EXPECT_EQ(at(pasted, {"device_info", "model_identifier"}), c.several ? "null" : R"("iPhone10,2")");
        EXPECT_EQ(at(photo, {"device_info", "model_identifier"}), c.several ? "null" : R"("iPhone10,2")");
    }
}

}  // namespace
}  // namespace vkr::dorer
