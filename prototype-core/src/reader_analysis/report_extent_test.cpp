// A report is read from where it starts to where it ends, wherever it stands in a text: what
// stands above it (a note, a heading, a fence) and what a person typed below it (the phone's
// model, iOS version or build, another incident) is the document's, on the paste and file road
// and on the photo road. Two phones' reports in the same shapes stay two.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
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
// its last value closes (where nothing after the text's last brace opens a report, there), a text
// report from the lines above its panic text to the first line a panic text never holds.
TEST(ReportExtents, EachReportFromWhereItStartsToWhereItEnds) {
    const std::string header = R"({"bug_type":"210","incident_id":"9D3B7F21-6C4A-4E58-B1D0-2A7E5C9F8B36"})";
    const std::string body = "{\n  \"product\" : \"iPhone15,5\",\n  \"panicString\" : \"panic(cpu 0 caller 0x1): x\"\n}";
    const std::string panic = "panic(cpu 0 caller 0xfffffff0291c7e34): userspace watchdog timeout\nOS version: 22G100\n";
    constexpr size_t kTextEnd = static_cast<size_t>(-1);
    constexpr size_t kLastClose = kTextEnd - 1;  // past the text's last brace
    const struct {
        const char* name;
        std::string text;
        std::vector<ReportExtent> extents;
    } cases[] = {
        {"a header and a body, a model typed below", header + "\n" + body + "\niPhone15,4\n", {{0, kLastClose}}},
        {"a header and a body, another report's panic text below",
         header + "\n" + body + "\n" + panic, {{0, header.size()}, {header.size() + 1, header.size() + 1 + body.size()},
                                            {header.size() + 1 + body.size(), kTextEnd}}},
        {"a byte-order mark and blanks before them", "\xEF\xBB\xBF \n" + header + body + "\n", {{5, kLastClose}}},
        {"a header, then its body's members without braces, then its panic text",
         header + "\n\"product\" : \"iPhone15,5\"\n" + panic, {{0, header.size()}, {header.size(), kTextEnd}}},
        {"a body alone, a version typed below", body + "\niOS 15.4\n", {{0, body.size()}}},
        {"words before the header", "Log:\n" + header + body, {{5, kTextEnd}}},
        {"a wiki's code block around the body, a version typed below", "{code}\n" + body + "\n{code}\niOS 15.4\n",
         {{7, kLastClose}}},
        {"a wiki's code block around the body", "{code}\n" + body + "\n{code}\n", {{7, kLastClose}}},
        {"a web form's field holding the report from its tag's line",
         "<form>\n<textarea name=\"log\">" + header + "\n" + body + "</textarea>\n</form>\n", {{28, kLastClose}}},
        {"a tag before a brace that opens no value, above the body", "<p>{code}</p>\n" + body + "\n<p>{code}</p>\n",
         {{14, kLastClose}}},
        {"a body cut in its first key", "Log:\n{\"produ", {{5, kTextEnd}}},
        {"a panic text under a model line, a build typed below", "iPhone15,5\n" + panic + "Build: 23A355\n",
         {{0, 11 + panic.size()}}},
        {"a panic text, its own build line and a build typed below", panic + "OS Build: 23A355\n", {{0, panic.size()}}},
        {"a panic text, then a report's header", panic + header, {{0, panic.size()}, {panic.size(), kTextEnd}}},
        {"a report's header, then a panic text", header + "\n" + panic, {{0, header.size()}, {header.size(), kTextEnd}}},
        {"no report at all", "Hardware Model: iPhone15,5\nBuild: 23A355\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<std::vector<IdentityReading>> readings = read_identity(c.text);
        ASSERT_TRUE(readings);
        std::vector<ReportExtent> expected = c.extents;
        for (ReportExtent& extent : expected) {
            if (extent.end == kLastClose) extent.end = c.text.find_last_of("}]") + 1;
            extent.end = std::min(extent.end, c.text.size());
        }
        EXPECT_EQ(report_extents(c.text, *readings), expected);
    }
}

TEST(ExtentShapesPastedOrOpened, ReadAsTheirBareReportOrSayTheyHoldSeveral) {
    std::map<std::string, json::Value> bare;
    for (const extent_shapes::Shape& shape : extent_shapes::shapes()) {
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
    for (const extent_shapes::Shape& shape : extent_shapes::shapes()) {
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
