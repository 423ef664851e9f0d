// How many reports a text holds, at every edge of the rule: two readings of one field that
// cannot be one report's are two reports, and nothing else is.
#include "reader_analysis/count_reports.h"

#include <gtest/gtest.h>

#include <string>

#include "reader_analysis/report_shapes_for_tests.h"

namespace vkr::dorer {
namespace {

using shapes::chat_lines;
using shapes::chat_screenshot;
using shapes::first_line;
using shapes::ips;
using shapes::panic_text;
using shapes::Report;
using shapes::report_a;
using shapes::report_b;

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Report A with `change` made to what identifies it.
Report a_with(void (*change)(Report&)) {
    Report r = report_a();
    change(r);
    return r;
}

// Two chat screenshots of report A that overlap from its caller's line on, the second reading
// the caller as `misread`.
std::string overlap_reading_caller_as(std::string_view misread) {
    std::vector<std::string> second = chat_lines(report_a());
    second[1] = std::string(misread) + "): userspace";
    return chat_screenshot(chat_lines(report_a()), 0, 7, "Log:") + chat_screenshot(second, 0, 14);
}

TEST(ReportCount, TwoReadingsOfOneFieldThatCannotBeOneReportsAreTwoReports) {
    const Report& a = report_a();
    const std::string a_ips = ips(a);
    const Report a_mic1_prs0 = a_with([](Report& r) { r.sensors = "mic1 Prs0"; });
    const std::string two_sensors = ips(a_mic1_prs0);
    const std::string two_thermal_sensors = ips(a_with([](Report& r) { r.sensors = "TG0B TG1B"; }));
    struct Case {
        const char* edge;
        std::string text;
        bool several;
    } cases[] = {
        // Text that identifies nothing decides nothing.
        {"words, numbers and quoted phrases", "15\n\"anh ơi máy em bị panic i2c gì đó\"\nMáy hay bị panic cpu, 3 lần\n",
         false},
        {"panic cpu without its caller beside a report", "Máy bị panic cpu 2 lần\n" + a_ips, false},
        // O, I, S and B for 0, 1, 5 and 8 in identifiers, hex numbers and times: values read so
        // are values, the same or another.
        {"two incidents read with O for 0",
         "\"incident\" : \"9D3B7F21-6C4A-4E58-B1DO-2A7E5C9F8B36\",\n\"incident\" : \"51FO8C6E-A27D-4B93-9E14-C6D3O85AF7B2\",\n",
         true},
        {"an incident read with O for 0 below its report", a_ips + "Incident Identifier: 9D3B7F21-6C4A-4E58-B1DO-2A7E5C9F8B36\n",
         false},
        {"a caller read with O for 0, another report's",
         first_line(a) + "\n" + replaced(first_line(a), "0xfffffff0291c7e34", "OxfffffffO2a3d9b1O") + "\n", true},
        {"times read with O and S, two times",
         "{\"bug_type\":\"210\",\"timestamp\":\"2O25-09-02 16:41:O7.00 +0700\"}\n"
         "{\"bug_type\":\"210\",\"timestamp\":\"2O25-09-04 O9:O3:SS.00 +0700\"}\n",
         true},
        {"a sensor read with O for 0", two_sensors + "Missing sensor(s): PrsO\n", false},
        {"another sensor read with O for 0", two_sensors + "Missing sensor(s): TGOB\n", true},
        // Where one copy breaks off and the next takes up its last lines, two misread glyphs
        // are one value; three are another.
        {"overlapping screenshots, the caller read two glyphs apart", overlap_reading_caller_as("0xfffffff0291c7f3a"), false},
        {"overlapping screenshots, the caller read three glyphs apart", overlap_reading_caller_as("0xfffffff0291c8f3a"),
         true},
        {"overlapping screenshots, the caller read with a glyph more",
         overlap_reading_caller_as("0xfffffff0291c7e3f4"), false},
        {"overlapping screenshots, the caller read with two glyphs less and one other",
         overlap_reading_caller_as("0xfffffff0291c7f"), true},
        {"overlapping screenshots, the cpu read a glyph apart",
         replaced(overlap_reading_caller_as(a.caller), "Log:\npanic(cpu 2", "Log:\npanic(cpu 7"), false},
        // Elsewhere digits are exact: two complete copies that differ in one glyph are two, and
        // a quote is no copy broken off.
        {"its first line quoted above it, the caller two glyphs apart",
         replaced(first_line(a), a.caller, "0xfffffff0291c7f3a") + "\n" + a_ips, true},
        {"two whole panic texts whose callers are a glyph apart",
         panic_text(a) + "\n" + panic_text(a_with([](Report& r) { r.caller = "0xfffffff0291c7e35"; })), true},
        {"two whole panic texts whose crash counts differ",
         panic_text(a) + "\n" + panic_text(a_with([](Report& r) { r.crashes = "4"; })), true},
        {"two whole panic texts whose cpus differ", panic_text(a) + "\n" + panic_text(a_with([](Report& r) { r.cpu = "3"; })),
         true},
        {"two first lines whose callers are a glyph apart",
         first_line(a) + "\n" + first_line(a_with([](Report& r) { r.caller = "0xfffffff0291c7e35"; })) + "\n", true},
        // The header's and the body's incident of one report read from a picture: two glyphs
        // apart they are one, three apart two.
        {"header and body incidents two glyphs apart", replaced(a_ips, "\"incident\" : \"9D3B7F21-6C4A-4E58-B1D0-2A7E5C9F8B36",
                                                                "\"incident\" : \"9D3B7F21-6C4A-4E58-B1D0-2A7E5C9F8E38"),
         false},
        {"header and body incidents three glyphs apart", replaced(a_ips, "\"incident\" : \"9D3B7F21-6C4A-4E58-B1D0-2A7E5C9F8B36",
                                                                  "\"incident\" : \"9D3B7F21-6C4A-4E58-B1D0-2A7E5C9FAE38"),
         true},
        // One instant in the header's form and the body's; another second is another time.
        {"header and body times of one instant", a_ips, false},
        {"header and body times a second apart", replaced(a_ips, a.body_time, "2025-09-02 16:41:08.63"), true},
        // A cut or damaged value is unknown.
        {"a header cut inside its time, then another report",
         "{\"bug_type\":\"210\",\"timestamp\":\"2025-09-0\n" + ips(report_b()), false},
        {"an incident cut at the text's end after its report", a_ips + "\"incident\" : \"51F08C6E-A27D-4B93-9E14", false},
        {"a caller cut at a screen's edge below its report", a_ips + "panic(cpu 2 caller 0xfffffff0291c\n9:41\n", false},
        {"a message cut with an ellipsis and the poster's words",
         "panic(cpu 2 caller 0xfffffff0291c7e34): userspace watchdog timeout… máy restart liên tục\n" + a_ips, false},
        {"a message cut with three dots and the poster's words",
         "panic(cpu 2 caller 0xfffffff0291c7e34): userspace watchdog... may restart\n" + a_ips, false},
        {"a caller damaged by a glyph no hex number has",
         first_line(a) + "\n" + replaced(first_line(a), "0xfffffff0291c7e34", "0xfffftff02a3d9b10") + "\n", false},
        // A sensor list that is part of the other agrees; its last name may be cut.
        {"a sensor line naming a part of the report's list", two_sensors + "Missing sensor(s): Prs0\n", false},
        {"a sensor list cut in its last name", two_thermal_sensors + "Missing sensor(s): TG0B TG1", false},
        {"a sensor list whose last name is another's", two_thermal_sensors + "Missing sensor(s): TG0B TG2", true},
        {"a sensor line naming another sensor", two_sensors + "Missing sensor(s): mic2\n", true},
        // A watchdog's service is one written with "com.apple." or without.
        {"its service quoted without com.apple.",
         a_ips + "Khách gửi: no successful checkins from thermalmonitord in 180 seconds\n", false},
        {"another service quoted", a_ips + "Khách gửi: no successful checkins from backboardd in 180 seconds\n", true},
        // A report's own nested panic is that report.
        {"a nested panic", ips(a, shapes::nested_panic(a, true)), false},
        // How far apart, and in which order, changes nothing.
        {"the same report far apart", a_ips + std::string(20000, '\n') + "thanks\n" + a_ips, false},
        {"two reports far apart", a_ips + std::string(20000, '\n') + ips(report_b()), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        const Result<ReportCount> count = count_reports(c.text);
        ASSERT_TRUE(count) << count.error().code;
        EXPECT_EQ(count->several, c.several);
        if (c.several) {
            EXPECT_EQ(count->one_copy, std::nullopt);
        }
    }
}

// The one copy is the text with every place that shows the report again blanked at its
// length; a text that shows it once is read as it stands.
TEST(ReportCount, TheOneCopyShowsTheReportOnce) {
    const std::string a_ips = ips(report_a());
    struct Case {
        const char* shape;
        std::string text;
        std::optional<std::string> one_copy;
    } cases[] = {
        {"the report alone", a_ips, std::nullopt},
        {"a note after it", a_ips + "3 lần/ngày\n", std::nullopt},
        {"pasted twice", a_ips + a_ips, [&] {
             std::string blanked = a_ips;
             for (char& c : blanked) c = c == '\n' ? '\n' : ' ';
             return blanked + a_ips;
         }()},
        {"its first line quoted above it", first_line(report_a()) + " (khách gửi)\n\n" + a_ips,
         std::string(first_line(report_a()).size() + std::string_view(" (khách gửi)").size(), ' ') + "\n\n" + a_ips},
        {"its first line quoted below it", a_ips + "> " + first_line(report_a()) + "\n",
         a_ips + std::string(first_line(report_a()).size() + 2, ' ') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const ReportCount count = count_reports(c.text).value();
        EXPECT_FALSE(count.several);
        EXPECT_EQ(count.one_copy, c.one_copy);
    }
}

}  // namespace
}  // namespace vkr::dorer
