// Reports as technicians receive them: cut off, pasted below typed lines, or copied from
// their watchdog message on. Every field that stands in the text is read, and a fragment
// keeps its warnings and review gates.
#include "reader_analysis/fragment_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/writer.h"
#include "ocr_observation/text_observation.h"
#include "reader_analysis/reader_analysis.h"
#include "reader_analysis/reader_dorer_text.h"
#include "reader_analysis/reply_at_for_tests.h"

namespace vkr::dorer {
namespace {

using for_tests::fixture;

std::string text_of(const json::Value* value) { return value ? json::compact_json_text(*value) : "<absent>"; }
std::string at(const json::Value& value, std::initializer_list<std::string_view> path) {
    const json::Value* at = &value;
    for (std::string_view key : path) at = at ? at->get(key) : nullptr;
    return text_of(at);
}

// The text up to (not including) the first occurrence of `anchor` plus `extra` bytes of it.
std::string cut_at(const std::string& text, std::string_view anchor, size_t extra = 0) {
    const size_t at = text.find(anchor);
    EXPECT_NE(at, std::string::npos) << anchor;
    return text.substr(0, at + extra);
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The report written with the other word for the panic that the reader also takes.
std::string in_dorer_wording(std::string text) {
    for (auto [from, to] : {std::pair<std::string_view, std::string_view>{"panicString", "dorerString"},
                            {"panic(", "dorer("},
                            {"Panic String:", "Dorer String:"}}) {
        text = replaced(std::move(text), from, to);
    }
    return text;
}

// Every line of `text` behind `prefix`, as a markdown code block indents a report or a forum
// reply quotes it; a forum also wraps each line at `width` columns where a space allows (the
// space taken by the break, or kept at the end of the line).
std::string each_line_behind(std::string_view prefix, std::string_view text,
                             size_t width = std::string_view::npos, bool space_kept = false) {
    std::string out;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        while (line.size() > width) {
            size_t space = line.rfind(' ', width);
            if (space == std::string_view::npos || space == 0) space = line.find(' ', width);
            if (space == std::string_view::npos) break;
            out.append(prefix).append(line.substr(0, space)).append(space_kept ? " \n" : "\n");
            line.remove_prefix(space + 1);
        }
        out.append(prefix).append(line).append("\n");
        start = end + 1;
    }
    return out;
}

std::string forum_quote(std::string_view report, size_t width, bool space_kept) {
    return each_line_behind("> ", report, width, space_kept);
}

constexpr std::string_view kNoModel = "Không xác định được model/identifier máy từ file.";
constexpr std::string_view kObjectTwo =
    "Object 2 (nội dung report Dorer) không parse được -- chỉ khôi phục được metadata ở object 1. Không thể chẩn "
    "đoán từ file này.";
constexpr std::string_view kFragment =
    "PARTIAL_TEXT_FRAGMENT: Literal fields only; malformed/truncated input remains Unsupported. Not a verified raw "
    "Dorer report.";
constexpr std::string_view kNoIos = "Không xác định được phiên bản iOS từ file.";
constexpr std::string_view kNoDorer = "Không tìm thấy panic string trong file.";
constexpr std::string_view kNoDorerLine =
    "File không có dòng \"Dorer String:\" -- đọc nội dung panic bắt đầu từ dòng \"dorer(\".";
constexpr std::string_view kUnrecognised =
    "Không nhận diện được định dạng file. Không phải JSON hợp lệ và không tìm thấy các trường panic log dạng text cũ.";

std::string warnings(std::initializer_list<std::string_view> texts) {
    json::Array list;
    for (std::string_view text : texts) list.emplace_back(text);
    return json::compact_json_text(json::Value(std::move(list)));
}

// A text report whose header a technician typed above its body, saved with CR LF ends.
constexpr std::string_view kTypedHeaderCrlf =
    "Incident Identifier: 0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF\r\n"
    "Hardware Model: iPhone11,6\r\n"
    "OS Version: iPhone OS 16.7.5 (20H307)\r\n"
    "\r\n"
    "panic(cpu 0 caller 0xfffffff02318ac40): SEP Panic: :sks /sks : 0x0002f2a8 0x0002e3c0 0x0002e1d4 0x00000000\r\n"
    "Debugger message: panic\r\n"
    "Memory ID: 0x0\r\n"
    "OS release type: User\r\n"
    "OS version: 20H307\r\n";

TEST(CutReports, EveryFieldThatStandsInTheTextIsRead) {
    const std::string wdt = fixture("wdt_complete.ips");
    const std::string thermal = fixture("watchdog_thermal.ips");
    struct Case {
        std::string name;
        std::string text;
        std::string identifier;  // device_identifier
        std::string model;       // the device facts' model
        std::string ios;         // the device facts' iOS version
        std::string build;       // the device facts' build
        std::string incident;
        std::string family;      // dorer_family, then the recognition's primary family
        std::string warnings;
        std::string integrity;
        std::string panic_start;
        std::string cut;  // dorer_string_cut
    };
    const std::string wdt_incident = "\"6A1F2B3C-9D8E-4F70-8A6B-5C4D3E2F1A0B\"";
    const std::string thermal_incident = "\"5E0A6B8C-3F2D-4D1E-9A7B-2C4E6F8A0B1D\"";
    const std::string iphone9 = "\"iPhone9,1\"";
    const std::string fragment = "\"PARTIAL_OR_MALFORMED_TEXT_OBSERVATION\"";
    const std::string wdt_family = "null WATCHDOG_UNSPECIFIED";
    const std::string wdt_panic = "Debugger message: WDT timeout\nMemory ID: 0x6";
    const std::string cut_fragment = warnings({kNoModel, kObjectTwo, kFragment});
    const std::string plain_fragment = warnings({kUnrecognised, kFragment});
    const std::vector<Case> cases = {
        {"cut after the panic string", cut_at(wdt, "\"panicFlags\" : \"0", 18), iphone9, iphone9, "\"15.8.3\"",
         "\"19H386\"", wdt_incident, wdt_family, cut_fragment, fragment, wdt_panic, "<absent>"},
        {"cut inside the panic string", cut_at(wdt, "Kernel version: Darwin", 14), iphone9, iphone9, "\"15.8.3\"",
         "\"19H386\"", wdt_incident, wdt_family, cut_fragment, fragment, wdt_panic, "true"},
        {"cut inside an escape", cut_at(wdt, "\\nOS release", 1), iphone9, iphone9, "\"15.8.3\"", "\"19H386\"",
         wdt_incident, wdt_family, cut_fragment, fragment, wdt_panic, "true"},
        {"cut inside a unicode escape", cut_at(wdt, "Memory ID") + "\\u00", iphone9, iphone9, "\"15.8.3\"",
         "\"19H386\"", wdt_incident, wdt_family, cut_fragment, fragment, "Debugger message: WDT timeout\n", "true"},
        // No panic text to diagnose: unsupported, but the device stands in the members before the cut.
        {"cut before the panic string", cut_at(wdt, "\"panicString\"", 5), "null", iphone9, "\"15.8.3\"",
         "\"19H386\"", wdt_incident, "null INSUFFICIENT", warnings({kNoModel, kObjectTwo}), "\"UNSUPPORTED\"", "",
         "<absent>"},
        // Quotes curled by a chat app: the members before the cut are read all the same.
        {"curled quotes, cut before the panic string", cut_at(fixture("chat_smart_quotes.ips"), "\u201CpanicString", 6),
         "null", "\"iPhone10,4\"", "\"16.7.10\"", "\"20H350\"", "\"7B2E9A41-3C5D-4E6F-8A9B-0C1D2E3F4A5B\"",
         "null INSUFFICIENT", warnings({kNoModel, kObjectTwo}), "\"UNSUPPORTED\"", "", "<absent>"},
        {"header line and an opened body", cut_at(wdt, "\"build\"", 4), "null", "null", "\"15.8.3\"", "\"19H386\"",
         wdt_incident, "null INSUFFICIENT", warnings({kNoModel, kObjectTwo}), "\"UNSUPPORTED\"", "", "<absent>"},
        {"header line only", wdt.substr(0, wdt.find('\n')), "null", "null", "\"15.8.3\"", "\"19H386\"", wdt_incident,
         "null INSUFFICIENT", warnings({kNoModel, kNoDorer}), "\"STRICT_PARSER_ACCEPTED\"", "", "<absent>"},
        {"thermal report cut in its sensor line", cut_at(thermal, "Missing sensor(s): TG0B", 23), "\"iPhone14,2\"",
         "\"iPhone14,2\"", "\"16.1.1\"", "\"20B101\"", thermal_incident, "\"thermal_missing_sensor\" THERMAL_WATCHDOG",
         cut_fragment, fragment, "panic(cpu 3 caller 0xfffffff02a1c3f58): userspace watchdog timeout", "true"},
        {"typed lines above a whole report", "iPhone9,1\niOS 15.8.3\n" + wdt, iphone9, iphone9, "\"15.8.3\"",
         "\"19H386\"", wdt_incident, wdt_family, plain_fragment, fragment, wdt_panic, "<absent>"},
        {"watchdog message without its panic line", "Debugger message: WDT timeout\nMemory ID: 0x6\nOS version: 19H386\n",
         "null", "null", "null", "\"19H386\"", "null", wdt_family, plain_fragment, fragment, wdt_panic, "<absent>"},
        {"userspace watchdog without its panic line",
         "userspace watchdog timeout: no successful checkins from com.apple.thermalmonitord in 180 seconds\n"
         "Missing sensor(s): mic1\n",
         "null", "null", "null", "null", "null", "\"thermal_missing_sensor\" THERMAL_WATCHDOG", plain_fragment, fragment,
         "userspace watchdog timeout: no successful checkins", "<absent>"},
        // What a customer quoted of a watchdog panic, without its opening line.
        {"check-in message and sensor line quoted alone",
         "no successful checkins from thermalmonitord (2 induced crashes)\nMissing sensor(s): Prs0\n", "null", "null",
         "null", "null", "null", "null MISSING_SENSOR", plain_fragment, fragment,
         "no successful checkins from thermalmonitord (2 induced crashes)\nMissing sensor(s): Prs0", "<absent>"},
        // A model typed above a panic text that names none is offered; a version typed there is
        // the document's, never the phone's.
        {"legacy body under a bare model line", fixture("legacy_bare_model.txt"), "null", "\"iPhone12,1\"", "null",
         "\"21C62\"", "null", "\"thermal_missing_sensor\" THERMAL_WATCHDOG", warnings({kNoDorerLine, kNoModel}),
         "\"STRICT_PARSER_ACCEPTED\"", "panic(cpu 4 caller 0xfffffff0271e3c48)", "<absent>"},
        {"shop note above a text report: bare model and an iOS line with its build", fixture("ios_line_note.txt"),
         "null", "\"iPhone15,2\"", "null", "\"21F90\"", "null", "\"watchdog\" USERSPACE_WATCHDOG",
         warnings({kNoDorerLine, kNoModel}), "\"STRICT_PARSER_ACCEPTED\"", "panic(cpu 1 caller 0xfffffff0287c5a10)",
         "<absent>"},
        // Folded by a chat app inside the panic text, its fold mark after the cut.
        {"cut by a \"See more\" fold", cut_at(wdt, "Kernel version: Darwin", 40) + "\u2026 See more", iphone9, iphone9,
         "\"15.8.3\"", "\"19H386\"", wdt_incident, wdt_family, cut_fragment, fragment, wdt_panic, "true"},
        // Typed by hand above the body, with CR LF line ends: a whole text report all the same.
        {"header typed above a text body, CR LF", std::string(kTypedHeaderCrlf), "\"iPhone11,6\"", "\"iPhone11,6\"",
         "\"16.7.5\"", "\"20H307\"", "\"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF\"", "\"sep\" SEP", warnings({kNoDorerLine}),
         "\"STRICT_PARSER_ACCEPTED\"", "panic(cpu 0 caller 0xfffffff02318ac40): SEP Panic", "<absent>"},
        // A forum reply: its own line above the quoted report, wrapped inside the JSON strings.
        {"forum reply quoting a wrapped report", "My phone keeps restarting, here is the log:\n" +
         forum_quote(thermal, 72, false), "\"iPhone14,2\"", "\"iPhone14,2\"", "\"16.1.1\"", "\"20B101\"",
         thermal_incident, "\"thermal_missing_sensor\" THERMAL_WATCHDOG", plain_fragment, fragment,
         "panic(cpu 3 caller 0xfffffff02a1c3f58): userspace watchdog timeout: no successful checkins from "
         "thermalmonitord in 180 seconds\nservice: thermalmonitord", "<absent>"},
        {"forum reply quoting a wrapped report, spaces kept at the line ends",
         "Same here after the screen swap:\n\n" + forum_quote(wdt, 72, true) + "\nAny idea?\n", iphone9, iphone9,
         "\"15.8.3\"", "\"19H386\"", wdt_incident, wdt_family, plain_fragment, fragment, wdt_panic, "<absent>"},
        {"forum reply quoting a wrapped report cut in its panic text",
         "Log below\n" + forum_quote(cut_at(thermal, "Missing sensor(s): TG0B", 23), 72, false), "\"iPhone14,2\"",
         "\"iPhone14,2\"", "\"16.1.1\"", "\"20B101\"", thermal_incident,
         "\"thermal_missing_sensor\" THERMAL_WATCHDOG", plain_fragment, fragment,
         "panic(cpu 3 caller 0xfffffff02a1c3f58): userspace watchdog timeout: no successful", "true"},
        // Shapes of posts and pages: a fenced or indented code block, the report pasted twice,
        // a quote cut with a mark, quotes turned into entities, non-breaking spaces.
        {"markdown code fence with words around it",
         "Here is the log:\n\n```json\n" + thermal + "```\n\nAny idea what this sensor is?\n", "\"iPhone14,2\"",
         "\"iPhone14,2\"", "\"16.1.1\"", "\"20B101\"", thermal_incident, "\"thermal_missing_sensor\" THERMAL_WATCHDOG",
         plain_fragment, fragment, "panic(cpu 3 caller 0xfffffff02a1c3f58): userspace watchdog timeout", "<absent>"},
        {"indented code block", "Crash log:\n\n" + each_line_behind("    ", wdt) + "\nThanks\n", iphone9, iphone9,
         "\"15.8.3\"", "\"19H386\"", wdt_incident, wdt_family, plain_fragment, fragment, wdt_panic, "<absent>"},
        {"report pasted twice under a line", "Log:\n" + thermal + "\n" + thermal, "\"iPhone14,2\"",
         "\"iPhone14,2\"", "\"16.1.1\"", "\"20B101\"", thermal_incident, "\"thermal_missing_sensor\" THERMAL_WATCHDOG",
         plain_fragment, fragment, "panic(cpu 3 caller 0xfffffff02a1c3f58): userspace watchdog timeout", "<absent>"},
        {"quoted report cut with an ellipsis",
         "See log\n" + forum_quote(cut_at(thermal, "Missing sensor(s): TG0B", 23), 72, false) + "> ...\n",
         "\"iPhone14,2\"", "\"iPhone14,2\"", "\"16.1.1\"", "\"20B101\"", thermal_incident,
         "\"thermal_missing_sensor\" THERMAL_WATCHDOG", plain_fragment, fragment,
         "panic(cpu 3 caller 0xfffffff02a1c3f58): userspace watchdog timeout", "true"},
        {"report cut with a truncated mark", cut_at(wdt, "Kernel version: Darwin", 14) + "\n[truncated]\n", iphone9,
         iphone9, "\"15.8.3\"", "\"19H386\"", wdt_incident, wdt_family, cut_fragment, fragment, wdt_panic, "true"},
        {"quotes turned into entities by a web page", "Copied from the thread:\n" + replaced(wdt, "\"", "&quot;"),
         iphone9, iphone9, "\"15.8.3\"", "\"19H386\"", wdt_incident, wdt_family, plain_fragment, fragment, wdt_panic,
         "<absent>"},
        {"non-breaking spaces in a text report", replaced(std::string(kTypedHeaderCrlf), ": ", ":\u00A0"),
         "\"iPhone11,6\"", "\"iPhone11,6\"", "\"16.7.5\"", "\"20H307\"", "\"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF\"",
         "\"sep\" SEP", warnings({kNoDorerLine}), "\"STRICT_PARSER_ACCEPTED\"",
         "panic(cpu 0 caller 0xfffffff02318ac40):", "<absent>"},
        {"legacy body with a bare model line quoted in a reply",
         "Customer sent this:\n" + forum_quote(fixture("legacy_bare_model.txt"), 72, false), "\"iPhone12,1\"",
         "\"iPhone12,1\"",
         "null", "\"21C62\"", "null", "\"thermal_missing_sensor\" THERMAL_WATCHDOG",
         warnings({kUnrecognised, kFragment}), fragment, "panic(cpu 4 caller 0xfffffff0271e3c48)", "<absent>"},
        {"legacy body with its build on the OS version line", fixture("legacy_os_version_build.txt"),
         "\"iPhone10,3\"", "\"iPhone10,3\"", "\"14.8\"", "\"18H17\"", "\"2B4D6F80-1A3C-4E5F-8071-92A3B4C5D6E7\"",
         "null I2C", "[]", "\"STRICT_PARSER_ACCEPTED\"", "panic(cpu 1 caller 0xfffffff01a3b5c7d): i2c1", "<absent>"},
        // A forced reset keeps its panic text under "string", beside the flags of the panic.
        {"forced reset report", fixture("forced_reset_151.ips"), "\"iPhone14,5\"", "\"iPhone14,5\"", "\"17.4.1\"",
         "\"21E237\"", "\"C4E2A0B8-6D1F-4A3E-9B5C-7F8E0D2A4C61\"", "null OTHER_DORER", "[]", "\"STRICT_PARSER_ACCEPTED\"",
         "panic(cpu 1 caller 0xfffffff0281c4e9c): btn_rst: SMC forced reset", "<absent>"},
        // Another bug type holds no panic text under "string", and its flags are no panic text.
        {"report of another bug type with the flags of a panic", replaced(fixture("forced_reset_151.ips"),
         "\"bug_type\":\"151\"", "\"bug_type\":\"210\""), "\"iPhone14,5\"", "\"iPhone14,5\"", "\"17.4.1\"",
         "\"21E237\"", "\"C4E2A0B8-6D1F-4A3E-9B5C-7F8E0D2A4C61\"", "null INSUFFICIENT", warnings({kNoDorer}),
         "\"STRICT_PARSER_ACCEPTED\"", "", "<absent>"},
        // A post that begins inside the body: no brace, its members complete before the cut.
        {"body cut at its start", fixture("wdt_body_without_its_start.txt"), "\"iPhone7,2\"", "\"iPhone7,2\"",
         "\"9.3.2\"", "\"13F69\"", "\"3F1C5A7E-2B4D-4E6F-8A0C-1D3E5F7A9B2C\"", wdt_family,
         warnings({kNoModel, kNoIos, kObjectTwo, kFragment}), fragment, "Debugger message: WDT timeout\nOS version: 13F69\n",
         "<absent>"},
        // The start of a body alone, cut before its panic text: no panic to diagnose, but the
        // build line names the iOS version and the incident stands complete.
        {"body start cut before its panic text", cut_at(fixture("sep_single_body.json"), "\"panicString\""), "null",
         "\"iPhone12,1\"", "\"17.2\"", "\"21C62\"", "\"A0B1C2D3-E4F5-4617-8293-A4B5C6D7E8F9\"", "null INSUFFICIENT",
         warnings({kUnrecognised}), "\"UNSUPPORTED\"", "", "<absent>"},
        // Copied from one character too late: the panic text's key lost its opening quote.
        {"panic text key without its opening quote", fixture("key_without_its_quote.txt"), "null", "null", "null",
         "\"20G75\"", "null", "null DATA_ABORT", plain_fragment, fragment,
         "panic(cpu 4 caller 0xfffffff0236a8f40): Kernel data abort. at pc 0xfffffff023e1b2c8, lr 0x5f3e7ff023e1b2a0 "
         "(saved state: 0xffffffe8d3a2b5e0)\n\t  x0:  0x0000000000000000", "<absent>"},
    };
    for (const Case& c : cases) {
        for (const bool dorer_wording : {false, true}) {
            SCOPED_TRACE(c.name + (dorer_wording ? " (dorer wording)" : ""));
            const json::Value result = reader_analyze(dorer_wording ? in_dorer_wording(c.text) : c.text, "report.ips");
            EXPECT_EQ(at(result, {"device_identifier"}), c.identifier);
            EXPECT_EQ(at(result, {"device_info", "model_identifier"}), c.model);
            EXPECT_EQ(at(result, {"device_info", "ios_version"}), c.ios);
            EXPECT_EQ(at(result, {"device_info", "ios_build"}), c.build);
            EXPECT_EQ(at(result, {"incident_id"}), c.incident);
            EXPECT_EQ(at(result, {"dorer_family"}) + " " + result.get("recognition")->get("primary_family")->as_string(),
                      c.family);
            EXPECT_EQ(at(result, {"parse_warnings"}), c.warnings);
            EXPECT_EQ(at(result, {"input_integrity"}), c.integrity);
            const std::string panic = result.get("dorer_string")->as_string();
            const std::string expected_start = dorer_wording ? in_dorer_wording(c.panic_start) : c.panic_start;
            EXPECT_TRUE(panic.starts_with(expected_start)) << panic.substr(0, 80);
            EXPECT_EQ(panic.empty(), c.panic_start.empty());
            EXPECT_EQ(at(result, {std::string_view(kDorerStringCutKey)}), c.cut);
        }
    }
}

// Reports as chat apps and forums pass them on: quotes curled, non-breaking spaces and CR LF
// line ends, lines behind quote marks or line numbers, a header line retyped by hand, a
// watchdog text under plain-text labels. Every field that stands in the text is read, and
// the text stays a fragment.
TEST(CutReports, ReportsDamagedOnTheWayAreReadToTheirFields) {
    struct Case {
        std::string file;
        std::string model;
        std::string ios;
        std::string build;
        std::string incident;
        std::string family;  // dorer_family, then the recognition's primary family
        std::string panic_start;
    };
    const std::vector<Case> cases = {
        {"chat_smart_quotes.ips", "\"iPhone10,4\"", "\"16.7.10\"", "\"20H350\"",
         "\"7B2E9A41-3C5D-4E6F-8A9B-0C1D2E3F4A5B\"", "null WATCHDOG_UNSPECIFIED",
         "Debugger message: WDT timeout\nMemory ID: 0x6\n"},
        {"quoted_reply.txt", "\"iPhone13,2\"", "\"16.5\"", "\"20F66\"", "\"3D9F1A27-6B4C-4E8D-9F0A-1B2C3D4E5F60\"",
         "\"thermal_missing_sensor\" THERMAL_WATCHDOG", "panic(cpu 0 caller 0xfffffff0213a8e44): userspace watchdog"},
        {"numbered_lines.txt", "\"iPhone11,8\"", "\"17.1.2\"", "\"21B101\"", "\"8C1B2A3D-4E5F-4A6B-9C7D-8E9F0A1B2C3D\"",
         "\"sep\" SEP", "panic(cpu 5 caller 0xfffffff02789ab10): SEP Panic"},
        {"wdt_message_labels.txt", "\"iPhone12,3\"", "\"17.3.1\"", "\"21D61\"",
         "\"4A6C8E0F-2B4D-4F61-8A3C-5E7F9A1B3C5D\"", "null WATCHDOG_UNSPECIFIED",
         "Debugger message: WDT timeout\nMemory ID: 0x6"},
        {"typed_header.ips", "\"iPhone14,5\"", "\"17.6.1\"", "\"21G93\"", "\"1E3A5C7B-9D0F-4B2E-8C6A-4D2F0B8E6C1A\"",
         "null I2C", "panic(cpu 0 caller 0xfffffff0262b3e80): i2c0::_checkBusStatus"},
    };
    for (const Case& c : cases) {
        for (const bool dorer_wording : {false, true}) {
            SCOPED_TRACE(c.file + (dorer_wording ? " (dorer wording)" : ""));
            const std::string text = fixture(c.file);
            ASSERT_FALSE(text.empty());
            const json::Value result = reader_analyze(dorer_wording ? in_dorer_wording(text) : text, c.file);
            EXPECT_EQ(at(result, {"device_info", "model_identifier"}), c.model);
            EXPECT_EQ(at(result, {"device_identifier"}), c.model);
            EXPECT_EQ(at(result, {"device_info", "ios_version"}), c.ios);
            EXPECT_EQ(at(result, {"device_info", "ios_build"}), c.build);
            EXPECT_EQ(at(result, {"incident_id"}), c.incident);
            EXPECT_EQ(at(result, {"dorer_family"}) + " " + result.get("recognition")->get("primary_family")->as_string(),
                      c.family);
            EXPECT_EQ(at(result, {"input_integrity"}), "\"PARTIAL_OR_MALFORMED_TEXT_OBSERVATION\"");
            EXPECT_NE(at(result, {"parse_warnings"}).find("PARTIAL_TEXT_FRAGMENT"), std::string::npos);
            const std::string panic = result.get("dorer_string")->as_string();
            EXPECT_TRUE(panic.starts_with(dorer_wording ? in_dorer_wording(c.panic_start) : c.panic_start))
                << panic.substr(0, 80);
            // Escapes of a JSON panic text are decoded; no mark of the chat app is left in it.
            EXPECT_EQ(panic.find("\\n"), std::string::npos);
            EXPECT_EQ(panic.find("\r"), std::string::npos);
        }
    }
}

TEST(CutReports, AFragmentKeepsItsReviewGates) {
    const std::string cut = cut_at(fixture("wdt_complete.ips"), "Kernel version: Darwin", 14);
    const json::Value result = reader_analyze(cut, "report.ips");
    // A fragment is never a verified raw report: the triage is told no model and is blocked.
    const json::Value& blocked = *result.get("smart_triage")->get("blocked_reasons");
    EXPECT_EQ(blocked.as_array().back().as_string(), "MALFORMED_INPUT_OBSERVATION_ONLY");
    EXPECT_EQ(at(result, {"smart_triage", "source"}), "\"TEXT_FRAGMENT\"");
    EXPECT_EQ(at(result, {"watchdog", "source"}), "\"TEXT_FRAGMENT\"");
    EXPECT_EQ(at(result, {"partial_input_observation", "source_type"}), "\"TEXT_FRAGMENT_NOT_RAW_REPORT\"");
    // The strict reading stays beside it as it was.
    EXPECT_EQ(at(result, {"strict_parser_result", "format"}), "\"Unsupported\"");
    EXPECT_EQ(at(result, {"strict_parser_result", "dorer_string"}), "\"\"");
    EXPECT_EQ(at(result, {"format"}), "\"Unsupported\"");
    // The panic text is read as the whole report would give it: escapes decoded.
    EXPECT_EQ(at(result, {"dorer_string"}),
              R"("Debugger message: WDT timeout\nMemory ID: 0x6\nOS release type: User\nOS version: 19H386\nKernel version")");
}

// A watchdog's message quoted without its opening line: the lines that hold it are the panic
// text, the words around them are not, and the text keeps every gate of a fragment.
TEST(CutReports, AWatchdogMessageQuotedWithoutItsOpeningLineIsTheLinesThatHoldIt) {
    struct Case {
        std::string text;
        std::string panic;  // empty: no fragment
        std::string crashes = "null";  // the induced crashes the watchdog fields read
        std::string service = "";      // the service they read, when the case names one
    };
    const std::vector<Case> cases = {
        {"no successful checkins from thermalmonitord (2 induced crashes)\nMissing sensor(s): Prs0\n",
         "no successful checkins from thermalmonitord (2 induced crashes)\nMissing sensor(s): Prs0", "2"},
        {"Khach gui:\r\n  No successful checkins from SpringBoard\r\nmay tu khoi dong lai\r\n",
         "No successful checkins from SpringBoard"},
        {"missing sensor(s): TG0B mic1", "missing sensor(s): TG0B mic1"},
        {"the phone says a sensor is missing and there were no successful checkins\n", ""},
        // The opener behind the sender's words on its line: the service and check-in lines of
        // the message between it and the sensor line are the message's own.
        {"Khách gửi: userspace watchdog timeout: no successful checkins from thermalmonitord in 180 seconds\n"
         "service: thermalmonitord (2 induced crashes)\n"
         "locationd checkin ok, mediaserverd checkins ok\n"
         "Missing sensor(s): mic2\n"
         "máy tự khởi động lại\n",
         "Khách gửi: userspace watchdog timeout: no successful checkins from thermalmonitord in 180 seconds\n"
         "service: thermalmonitord (2 induced crashes)\n"
         "locationd checkin ok, mediaserverd checkins ok\n"
         "Missing sensor(s): mic2",
         "2"},
        // Lines that name services make no message of their own.
        {"service: thermalmonitord (2 induced crashes)\nlocationd checkin ok\n", ""},
        // A phone wrapped the message at a blank before its service.
        {"Khach gui: no successful checkins from\nthermalmonitord\nMissing sensor(s): mic2\nmay sap nguon\n",
         "Khach gui: no successful checkins from\nthermalmonitord\nMissing sensor(s): mic2", "null", "\"thermalmonitord\""},
        // Lines that name services join only the message they follow, not the sender's own
        // lines elsewhere in the text.
        {"service: thay pin (3 induced crashes)\nKhach gui:\nno successful checkins from thermalmonitord\n"
         "Missing sensor(s): mic2\nmay tu khoi dong lai\nservice: ep kinh\nwifi checkin ok\n",
         "no successful checkins from thermalmonitord\nMissing sensor(s): mic2"},
        {"no successful checkins from thermalmonitord\nservice: thermalmonitord (2 induced crashes)\n"
         "Khach gui them:\nlocationd checkin ok\n",
         "no successful checkins from thermalmonitord\nservice: thermalmonitord (2 induced crashes)", "2"},
        // Pasted from a chat, blank lines between the message's lines (one of them holding
        // only blanks): they end nothing, so its service line and crash count stay with it.
        {"Khach gui:\n\nno successful checkins from thermalmonitord in 180 seconds\n\n"
         "service: thermalmonitord (2 induced crashes)\n \r\n\r\nlocationd checkin ok\n\nMissing sensor(s): mic2\n\n"
         "may tu khoi dong lai\n",
         "no successful checkins from thermalmonitord in 180 seconds\nservice: thermalmonitord (2 induced crashes)\n"
         "locationd checkin ok\nMissing sensor(s): mic2",
         "2", "\"thermalmonitord\""},
        // Copied from its opening statement on: the panic text is everything from that line,
        // not only the lines a quoted message would keep.
        {"userspace watchdog timeout: no successful checkins from thermalmonitord in 180 seconds\n"
         "service: thermalmonitord (2 induced crashes)\nMissing sensor(s): TG0B TG1B\nDebugger message: panic\n"
         "Memory ID: 0x6\nOS version: 20B101\n",
         "userspace watchdog timeout: no successful checkins from thermalmonitord in 180 seconds\n"
         "service: thermalmonitord (2 induced crashes)\nMissing sensor(s): TG0B TG1B\nDebugger message: panic\n"
         "Memory ID: 0x6\nOS version: 20B101",
         "2", "\"thermalmonitord\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const json::Value result = reader_analyze(c.text);
        EXPECT_EQ(result.get("dorer_string")->as_string().str(), c.panic);
        if (c.panic.empty()) {
            EXPECT_EQ(at(result, {"input_integrity"}), "\"UNSUPPORTED\"");
            continue;
        }
        EXPECT_EQ(at(result, {"watchdog", "watchdog_induced_crashes"}), c.crashes);
        if (!c.service.empty()) {
            EXPECT_EQ(at(result, {"watchdog", "watchdog_service"}), c.service);
        }
        EXPECT_EQ(at(result, {"input_integrity"}), "\"PARTIAL_OR_MALFORMED_TEXT_OBSERVATION\"");
        EXPECT_EQ(result.get("parse_warnings")->as_array().back().as_string(), kFragment);
        EXPECT_EQ(result.get("smart_triage")->get("blocked_reasons")->as_array().back().as_string(),
                  "MALFORMED_INPUT_OBSERVATION_ONLY");
        EXPECT_EQ(at(result, {"smart_triage", "source"}), "\"TEXT_FRAGMENT\"");
        EXPECT_EQ(at(result, {"partial_input_observation", "source_type"}), "\"TEXT_FRAGMENT_NOT_RAW_REPORT\"");
    }
}

TEST(CutReports, TwoPanicsOrIncidentsInACutReportAreNotMerged) {
    const std::string cut = cut_at(fixture("fragment_truncated.ips"), "Debugger message");
    for (const std::string& text : {cut + " panic(cpu 1 caller 0x2): again",
                                    cut + "\\n\"incident\" : \"11111111-2222-4333-8444-555555555555\""}) {
        const json::Value result = reader_analyze(text, "report.ips");
        EXPECT_EQ(at(result, {"input_integrity"}), "\"UNSUPPORTED\"");
        EXPECT_EQ(result.get("parse_warnings")->as_array().back().as_string(),
                  "MULTIPLE_DORER_OR_INCIDENT_FRAGMENTS_NOT_MERGED");
        EXPECT_EQ(at(result, {"dorer_string"}), "\"\"");
    }
}

// A report seen again is one report, and a technician's note after it is none: the text
// reads as the report's file does, pasted and as a photo's text, its watchdog fields and
// sensors included (two copies of its panic header left them unread).
TEST(CutReports, OneReportSeenAgainOrWithANoteReadsAsItsFile) {
    const std::string thermal = fixture("watchdog_thermal.ips");
    const std::string header_line = thermal.substr(0, thermal.find('\n') + 1);
    struct Case {
        const char* shape;
        std::string text;
        bool file_warnings = false;  // pasted, it keeps the parser's warnings of the file, no more
    } cases[] = {
        // A number or a quoted phrase is a JSON value, but a note: the parser reads the
        // report's two objects alone.
        {"a note that starts with a number", thermal + "\n3 lần restart trong 1 giờ, đã thay pin zin vẫn bị.\n", true},
        {"a note of numbers and words", thermal + "5 phút restart 1 lần\n", true},
        {"a quoted note", thermal + "\n\"Khách nói máy rơi nước tuần trước\"\n", true},
        {"its panic's first line quoted before it",
         "Máy khách báo panic(cpu 3 caller 0xfffffff02a1c3f58): userspace watchdog timeout: no successful checkins "
         "from thermalmonitord in 180 seconds\n\nLog đây:\n" + thermal},
        {"its panic's first line quoted, the poster's words on the next line",
         "Máy khách báo panic(cpu 3 caller 0xfffffff02a1c3f58): userspace watchdog timeout: no successful checkins "
         "from thermalmonitord in 180 seconds\nLog đầy đủ:\n" + thermal},
        {"its header line doubled", header_line + thermal},
        {"pasted twice", thermal + thermal},
        {"pasted twice, once with CR LF", replaced(thermal, "\n", "\r\n") + "\n" + thermal},
        {"pasted twice, a chat's lines between",
         thermal + "\nanh ơi\nmáy này\nthay pin rồi\nvẫn bị\nlog lần 2\nđây\nnhé\nanh xem giúp\n" + thermal},
    };
    const json::Value file = reader_analyze(thermal, "report.ips");
    ASSERT_EQ(at(file, {"watchdog", "missing_sensors"}), R"(["TG0B","TG1B"])");
    const ReaderDorerText reader(for_tests::packs());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const json::Value pasted = reader_analyze(c.text);
        const json::Value photo = ocr::ocr_dorer_observation(c.text, for_tests::packs(), &reader).value();
        EXPECT_EQ(at(pasted, {"parse_warnings"}).find("MULTIPLE_DORER_OR_INCIDENT_FRAGMENTS_NOT_MERGED"), std::string::npos);
        if (c.file_warnings) {
            EXPECT_EQ(at(pasted, {"parse_warnings"}), at(file, {"parse_warnings"}));
        }
        EXPECT_EQ(at(photo, {"parsed", "parse_warnings"}).find("MULTIPLE_DORER_OR_INCIDENT_FRAGMENTS_NOT_MERGED"),
                  std::string::npos);
        for (const json::Value* reading : {&pasted, &photo}) {
            for (const auto path : {std::initializer_list<std::string_view>{"recognition", "primary_family"},
                                    {"watchdog", "missing_sensors"},
                                    {"watchdog", "watchdog_service"},
                                    {"device_info", "model_identifier"}}) {
                EXPECT_EQ(at(*reading, path), at(file, path)) << (reading == &pasted ? "pasted" : "photo");
            }
        }
    }
}

// A copy saved in a legacy code page and read back as UTF-8 has U+FFFD where its no-break
// spaces stood: between words it reads as a blank, as the other unusual spaces do.
TEST(CutReports, AnUnusualBlankBetweenWordsReadsAsABlank) {
    const auto forum_copy = [](std::string_view blank) {
        const std::string b(blank);
        return "panic(cpu 1 caller 0xfffffff02a1c3f58): userspace watchdog timeout: no successful checkins from "
               "thermalmonitord in 180 seconds\nservice: thermalmonitord (2 induced crashes)\ncurrent menu:" + b +
               "Missing" + b + "sensor(s):" + b + "Prs0\nDebugger message: panic\nOS version: 21C62\n";
    };
    const json::Value spaced = reader_analyze(forum_copy(" "));
    ASSERT_EQ(at(spaced, {"watchdog", "missing_sensors"}), R"(["Prs0"])");
    for (std::string_view blank : {"\u202F", "\u3000", "\t", "\uFFFD"}) {
        SCOPED_TRACE(blank);
        const json::Value result = reader_analyze(forum_copy(blank));
        EXPECT_EQ(at(result, {"watchdog", "missing_sensors"}), R"(["Prs0"])");
        EXPECT_EQ(at(result, {"recognition", "primary_family"}), at(spaced, {"recognition", "primary_family"}));
    }
}

// Quote marks count only in a block of two or more marked lines, blank lines between them
// allowed: lone marked lines with the post's own words between them are the post's text.
TEST(ChatMarks, LoneQuoteLinesApartAreNoQuotedBlock) {
    EXPECT_EQ(blank_chat_marks("> Debugger message: panic\nthe phone restarts every hour\n> Memory ID: 0x6\n"),
              std::nullopt);
    EXPECT_EQ(blank_chat_marks("> Debugger message: panic\n> Memory ID: 0x6\n"),
              "  Debugger message: panic\n  Memory ID: 0x6\n");
    EXPECT_EQ(blank_chat_marks("> Debugger message: panic\n\n> Memory ID: 0x6\n"),
              "  Debugger message: panic\n\n  Memory ID: 0x6\n");
}

}  // namespace
}  // namespace vkr::dorer
