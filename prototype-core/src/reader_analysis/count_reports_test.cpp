// How many reports a text holds, at every edge of the rule: two readings of one field that
// cannot be one report's are two reports, and nothing else is.
#include "reader_analysis/count_reports.h"

#include <gtest/gtest.h>

#include <optional>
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

// Two screenshots of report A's viewer: the first from its header to its caller's line, the
// next from its panic line on, reading the panic line as `panic_line` and the caller's line
// as `caller_line`.
std::string overlap_reading(std::string_view panic_line, std::string_view caller_line) {
    std::vector<std::string> next = shapes::phone_view_lines(report_a());
    next[9] = panic_line;
    next[10] = caller_line;
    return shapes::viewer_screenshot(shapes::phone_view_lines(report_a()), 0, 11) + shapes::viewer_screenshot(next, 9, 21);
}
std::string overlap_reading_caller_as(std::string_view misread) {
    return overlap_reading("  \"panicString\" : \"panic(cpu 2 caller", std::string(misread) + "): userspace watchdog");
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
        {"overlapping screenshots, the repeated panic line's message read a glyph apart",
         overlap_reading("  \"panicString\" : \"panic(cpu 2 caller", a.caller + "): userspaco watchdog"), false},
        {"overlapping screenshots, the cpu read a glyph apart",
         overlap_reading("  \"panicString\" : \"panic(cpu 7 caller", a.caller + "): userspace watchdog"), false},
        // Elsewhere digits are exact: two complete copies that differ in one glyph are two, and
        // a quote is no copy broken off, nor is a copy cut that shows no more than the lines the
        // next repeats.
        {"a copy cut after its caller's line, then the whole copy reading the caller two glyphs apart",
         shapes::viewer_screenshot(shapes::phone_view_lines(a), 9, 11) +
             replaced(shapes::viewer_screenshot(shapes::phone_view_lines(a), 9, 21), a.caller, "0xfffffff0291c7f3a"),
         true},
        {"a header cut before its incident, then the next report's header and panic text, three minutes later",
         [] {
             Report early = report_a();
             early.header_time = "2025-09-04 09:12:44";
             Report later = report_b();
             later.header_time = "2025-09-04 09:15:48";
             const std::string cut = shapes::header_line(early);
             return cut.substr(0, cut.find("\"incident_id\"")) + "\n" + shapes::header_line(later) + panic_text(later);
         }(),
         true},
        {"the first screenshot showing only the lines the next repeats, a glyph apart",
         chat_screenshot(chat_lines(a), 0, 7, "Log:") + replaced(chat_screenshot(chat_lines(a), 0, 14), "(cpu 2", "(cpu 7"),
         true},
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
        // The header's time, when the report was written, is compared only with a header's; the
        // body's, when the phone panicked, only with a body's; a text report's only with its kind.
        {"header and body times 12 s apart, as a phone writes them", a_ips, false},
        {"header and body times 18 s apart", ips(report_b()), false},
        {"header and body times 3 s apart", ips(shapes::report_c()), false},
        {"its header doubled, the second written 3 s later", shapes::header_line(a) + replaced(a_ips, a.header_time, "2025-09-02 16:41:22"),
         true},
        {"its body's date again, another second", a_ips + "  \"date\" : \"2025-09-02 16:41:08.63 +0700\",\n", true},
        {"a text report's time beside the file's, seconds apart",
         "Date/Time:       2025-09-02 16:41:10.02 +0700\n" + a_ips, false},
        {"a header cut before its incident, then another report's body: its time is no body's",
         shapes::header_line(a).substr(0, shapes::header_line(a).find("\"incident_id\"")) + "\n" +
             ips(report_b()).substr(ips(report_b()).find('\n') + 1),
         false},
        {"two text reports' times", "Date/Time: 2025-09-02 16:41:10.02 +0700\nDate/Time: 2025-09-04 09:03:55.18 +0700\n", true},
        {"an intake line's date and time above a text report's",
         "Date/Time: 2025-09-04 09:12:40\nDate/Time: 2025-09-02 16:41:10.02 +0700\n", false},
        {"a time written with slashes above a text report's",
         "Date/Time: 04/09/2025 09:03:55.18 +0700\nDate/Time: 2025-09-02 16:41:10.02 +0700\n", false},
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

// A field is read where a report writes it: a report object's member (its key quoted, or at its
// line's start where a phone's view curled or lost its quotes), a text report's label at its
// line's start, a panic text's own line. The same key in a person's sentence is a note. Below a
// report, a line in a text report's label form that no panic text follows is the document's too,
// and so is a panic text's line standing above its panic line (a panic text starts there), and
// a JSON object of a report's values that no body or panic text follows and that writes no
// report's bug type (a shop tool's line); a member of a report's JSON is a body whose brace was
// cut off.
TEST(ReportCount, AFieldIsReadOnlyWhereAReportWritesIt) {
    const Report& b = report_b();
    const std::string a_ips = ips(report_a());
    constexpr bool kTheDocuments = false;
    struct Case {
        const char* form;
        std::string text;  // below the report, holding report B's value
        bool several;      // among the header lines of a panic text pasted below the file
        std::optional<bool> alone_below = std::nullopt;  // alone below the file, where it differs
    } cases[] = {
        // A person's words.
        {"another ticket's incident in a sentence", "Previous incident: " + b.incident, false},
        {"an incident id in a sentence", "Khách gửi lại incident id: " + b.incident, false},
        {"a repair date", "Repair date: 2024-08-12 15:40:00", false},
        {"a build in a sentence", "Đã update lên iOS 18.1, build: 22B83", false},
        {"a model in a sentence", "Máy trước là product: iPhone12,1", false},
        {"a sensor line in a sentence", "Khách báo Missing sensor(s): mic1", false},
        {"a service line in a sentence", "Lỗi cũ service: com.apple.backboardd (2 induced crashes)", false},
        {"a boot session in a sentence", "Máy kia Boot session UUID: " + b.boot, false},
        {"a kernel slide in a sentence", "Log cũ Kernel slide: " + b.slide, false},
        // A report's own forms.
        {"a header's incident", "{\"bug_type\":\"210\",\"incident_id\":\"" + b.incident + "\"}", true},
        {"a body's incident", "  \"incident\" : \"" + b.incident + "\",", true},
        {"a body's incident in curled quotes", "\u201Cincident\u201D : \u201C" + b.incident + "\u201D", true},
        {"a body's incident quoted as a web page writes it", "&quot;incident&quot;: &quot;" + b.incident + "&quot;", true},
        {"a body's incident, its opening quote lost", "Khách gửi incident\": \"" + b.incident + "\"", true},
        {"a body's incident at its line's start, its quotes lost", "incident : " + b.incident, true},
        {"a text report's incident", "Incident Identifier: " + b.incident, true, kTheDocuments},
        {"a text report's incident under an editor's line number", "  7  Incident Identifier: " + b.incident, true, kTheDocuments},
        {"an incident after a count in a sentence", "Đã gửi 2 incident: " + b.incident, false},
        {"a header's time", "{\"bug_type\":\"210\",\"timestamp\":\"" + b.header_time + ".00 +0700\"}", true},
        {"a body's time at its line's start, its quotes lost", "date : " + b.body_time + " +0700", true},
        // A time is a report's only in the form a report writes it: with its hundredths and
        // its zone (OCR may read a comma for the point). A shop's or a chat export's time
        // under the same keys, and a report's time cut before its zone, decide nothing.
        {"a body's time read with a comma for the point", "date : 2025-09-04 09:03:55,18 +0700", true},
        {"a header's time west of Greenwich", "{\"timestamp\":\"2025-09-04 09:04:13.00 -0400\"}", true, kTheDocuments},
        {"a repair ticket's date", "Date: 2025-09-04 09:40:12", false},
        {"a chat export's date", "   \"date\": \"2025-09-04T09:03:55\",", false},
        {"a chat export's time stamp with its zone", "      \"timestamp\": \"2025-09-04T02:04:13.123+00:00\",", false},
        {"a time without its hundredths", "  \"date\" : \"2025-09-04 09:03:55 +0700\",", false},
        {"a time without its zone", "  \"date\" : \"2025-09-04 09:03:55.18\",", false},
        {"a header's time cut before its zone", "{\"bug_type\":\"210\",\"timestamp\":\"2025-09-04 09:04:13.00", false},
        {"a body's model", "  \"product\" : \"iPhone12,1\",", true},
        {"another report's header written with single-quoted keys",
         "{'bug_type':'210','timestamp':'" + b.header_time + ".00 +0700','incident_id':'" + b.incident + "'}", true},
        {"a header's model code", "{\"modelCode\":\"iPhone12,1\"}", true, kTheDocuments},
        {"a text report's model", "Hardware Model:      iPhone12,1", true, kTheDocuments},
        {"a header's build", "{\"os_version\":\"iPhone OS 18.1 (22B83)\"}", true, kTheDocuments},
        {"a body's build", "    \"build\" : \"22B83\"", true},
        {"a text report's build", "OS Version:          iPhone OS 18.1 (22B83)", true, kTheDocuments},
        {"a panic text's build", "OS version: 22B83", false},
        {"a panic text's sensor line after a line-break escape", "\"panicString\" : \"x\\nMissing sensor(s): mic1\\n\"", true},
        {"a panic text's sensor line quoted in a forum", "> Missing sensor(s): mic1", true},
        {"a panic text's service line", "service: com.apple.backboardd (2 induced crashes)", true},
        {"a panic text's boot session", "Boot session UUID: " + b.boot, false},
        {"a panic text's kernel slide", "Kernel slide:      " + b.slide, false},
        // A panic text's message stands wherever it is quoted, as OCR reads it.
        {"its own check-in quoted, read successfu1", "Khách gửi: no successfu1 checkins from thermalmonitord in 180 seconds",
         false},
        {"another check-in quoted, read successfu1", "Khách gửi: no successfu1 checkins from backboardd in 180 seconds", true},
        {"its own check-in quoted, read successfuI", "Khách gửi: no successfuI checkins from thermalmonitord in 180 seconds",
         false},
        {"another check-in quoted, read successfuI", "Khách gửi: no successfuI checkins from backboardd in 180 seconds", true},
        {"its own check-in quoted, read therma1monitord",
         "Khách gửi: no successful checkins from com.apple.therma1monitord in 180 seconds", false},
        {"its first line quoted, read successfu1", replaced(first_line(report_a()), "successful", "successfu1"), false},
        {"its first line quoted, read successfuI", replaced(first_line(report_a()), "successful", "successfuI"), false},
        {"its first line quoted, read therma1monitord", replaced(first_line(report_a()), "thermalmonitord", "therma1monitord"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        const Result<ReportCount> headed = count_reports(a_ips + "\n" + c.text + "\n" + panic_text(report_a()));
        ASSERT_TRUE(headed) << headed.error().code;
        EXPECT_EQ(headed->several, c.several);
        const Result<ReportCount> below = count_reports(a_ips + "\n" + c.text + "\n");
        ASSERT_TRUE(below) << below.error().code;
        EXPECT_EQ(below->several, c.alone_below.value_or(c.several));
    }
}

// Sensor lists agree where each is part of one list the text shows, however many there are.
TEST(ReportCount, SensorListsAgreeWhereEachIsPartOfOne) {
    const std::string two_sensors = ips(a_with([](Report& r) { r.sensors = "mic1 Prs0"; }));
    struct Case {
        const char* shape;
        std::string text;
        bool several;
    } cases[] = {
        {"its two sensors on lines of their own below it",
         two_sensors + "Missing sensor(s): mic1\nMissing sensor(s): Prs0\n", false},
        {"its two sensors on lines of their own above it",
         "Missing sensor(s): Prs0\nMissing sensor(s): mic1\n" + two_sensors, false},
        {"another sensor above it", "Missing sensor(s): mic2\n" + two_sensors, true},
        {"two one-name lists and no list holding both",
         panic_text(a_with([](Report& r) { r.sensors = "mic1"; })) + "Missing sensor(s): Prs0\n", true},
        {"a longer list holding its list (its own cut short)", two_sensors + "Missing sensor(s): mic1 Prs0 TG0B\n", false},
        {"a list of as many names, one another", two_sensors + "Missing sensor(s): mic1 TG0B\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        EXPECT_EQ(count_reports(c.text).value().several, c.several);
    }
}

// The one copy is the text with every place that shows the report again blanked at its
// length; a text that shows it once is read as it stands.
TEST(ReportCount, TheOneCopyShowsTheReportOnce) {
    const std::string a_ips = ips(report_a());
    const std::string cut = a_ips.substr(0, a_ips.find("Missing sen") + 11);
    const auto blanked = [](std::string text) {
        for (char& c : text) c = c == '\n' ? '\n' : ' ';
        return text;
    };
    struct Case {
        const char* shape;
        std::string text;
        std::optional<std::string> one_copy;
    } cases[] = {
        {"the report alone", a_ips, std::nullopt},
        {"a note after it", a_ips + "3 lần/ngày\n", std::nullopt},
        {"pasted twice", a_ips + a_ips, blanked(a_ips) + a_ips},
        {"its first line quoted above it", first_line(report_a()) + " (khách gửi)\n\n" + a_ips,
         std::string(first_line(report_a()).size() + std::string_view(" (khách gửi)").size(), ' ') + "\n\n" + a_ips},
        {"its first line quoted below it", a_ips + "> " + first_line(report_a()) + "\n",
         a_ips + std::string(first_line(report_a()).size() + 2, ' ') + "\n"},
        {"a copy cut in its panic text, then the whole copy on the same line", cut + a_ips, blanked(cut) + a_ips},
        {"a word with a lost character above it pasted twice", "Kh\uFFFDch:\n" + a_ips + a_ips,
         "Kh\u2009ch:\n" + blanked(a_ips) + a_ips},
        {"copied out of a spreadsheet cell", shapes::spreadsheet_cell(a_ips) + "\r\n", a_ips},
        {"a note in quotes alone, no cell", "\"anh ơi máy em bị panic i2c\"", std::nullopt},
        {"a spreadsheet row: its cell, a tab and a note cell", shapes::spreadsheet_cell(a_ips) + "\tmáy rơi nước\r\n",
         a_ips + "\nmáy rơi nước"},
        {"a ticket exported as JSON, the report in a message's body", shapes::ticket_export({a_ips}), a_ips},
        {"a report of one JSON object, its panic text beside a message",
         "{\"message\":\"log\",\"panicString\":\"" + shapes::json_escaped(shapes::panic_text(report_a())) + "\"}",
         std::nullopt},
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
