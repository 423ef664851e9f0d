// A note kept with a report: the customer's words in quotes or a tray number, on a line of
// its own above or below the report, each a JSON value of its own. Pasted, opened as a file
// or read from a photo, the text reads as the report's file alone does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/writer.h"
#include "reader_analysis/reader_analysis.h"
#include "reader_analysis/reply_at_for_tests.h"

namespace vkr::dorer {
namespace {

using for_tests::at;
using for_tests::fixture;
using for_tests::packs;
using for_tests::photo_reading;
using Path = std::vector<std::string_view>;

// What the technician is told of the report, on the paste and the file roads.
const Path kReaderPaths[] = {
    {"format"},
    {"parse_warnings"},
    {"input_integrity"},
    {"incident_id"},
    {"timestamp"},
    {"os_version"},
    {"device_identifier"},
    {"dorer_string"},
    {"dorer_family"},
    {"device_info", "model_identifier"},
    {"device_info", "ios_build"},
    {"recognition", "primary_family"},
    {"watchdog", "missing_sensors"},
    {"watchdog", "watchdog_service"},
    {"smart_triage", "blocked_reasons"},
};
// The same, of a photo's text.
const Path kPhotoPaths[] = {
    {"parsed", "dorer_string"},
    {"parsed", "parse_warnings"},
    {"device_info", "model_identifier"},
    {"recognition", "primary_family"},
    {"watchdog", "missing_sensors"},
};

TEST(ReportNotes, ANoteAboveOrBelowTheReportReadsAsItsFileOnEveryRoad) {
    struct Note {
        const char* shape;
        std::string above;
        std::string below;
    };
    const Note notes[] = {
        {"the customer's words quoted above", "\"anh ơi máy em bị panic i2c gì đó, 5 phút tắt 1 lần\"\n", ""},
        {"quoted above, a blank line after", "\"Khách nói máy rơi nước tuần trước, sau đó restart liên tục\"\n\n", ""},
        {"a tray number above", "15\n", ""},
        {"a tray number above, a blank line after", "15\n\n", ""},
        {"the customer's words quoted below", "", "\n\"Khách nói máy rơi nước tuần trước, sau đó restart liên tục\"\n"},
        {"a tray number below", "", "\n15\n"},
        {"a number above and words quoted below", "15\n", "\"anh ơi máy em bị panic i2c gì đó\"\n"},
    };
    // An i2c panic of an iPhone X, and two thermal watchdog panics (TG0B TG1B, mic2).
    for (const char* name : {"i2c_panic.ips", "watchdog_thermal.ips", "thermal_mic2.ips"}) {
        const std::string report = fixture(name);
        ASSERT_FALSE(report.empty()) << name;
        const json::Value pasted_file = reader_analyze(report);
        const json::Value opened_file = reader_analyze(report, "report.ips");
        const json::Value photo_file = photo_reading(report);
        ASSERT_EQ(at(opened_file, {"format"}), "\"IpsTwoObject\"") << name;
        for (const Note& note : notes) {
            SCOPED_TRACE(std::string(name) + ": " + note.shape);
            const std::string text = note.above + report + note.below;
            const json::Value pasted = reader_analyze(text);
            const json::Value opened = reader_analyze(text, "report.ips");
            for (const Path& path : kReaderPaths) {
                EXPECT_EQ(at(pasted, path), at(pasted_file, path)) << "pasted " << path.front();
                EXPECT_EQ(at(opened, path), at(opened_file, path)) << "opened " << path.front();
            }
            const json::Value photo = photo_reading(text);
            for (const Path& path : kPhotoPaths) EXPECT_EQ(at(photo, path), at(photo_file, path)) << path.front();
        }
    }
}

}  // namespace
}  // namespace vkr::dorer
