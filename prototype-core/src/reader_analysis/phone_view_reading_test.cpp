// A report as a phone shows it, read back from a screenshot: its JSON strings wrapped at the
// screen's width, some of its quotes curled, a slash misread. Pasted, and as a photo's text,
// it reads as the JSON it shows: each wrapped string joined, the panic text only ever the
// panic member's value.
#include <gtest/gtest.h>

#include <string>

#include "json/writer.h"
#include "reader_analysis/reader_analysis.h"
#include "reader_analysis/reply_at_for_tests.h"

namespace vkr::dorer {
namespace {

using for_tests::at;
using for_tests::packs;
using for_tests::photo_reading;

// The observation of a screenshot's text, as the photo road makes it.
// A watchdog time-out's view: the screen's top lines, the header wrapped at blanks and after
// a hyphen of its identifier, the body one member a line. `members` stand between "product"
// and "incident", `panic_member` after it.
std::string wdt_view(std::string_view members, std::string_view panic_member) {
    return std::string("9:41\n< Analytics Data wdt.ips\n"
                       "{\"bug_type\":\"210\",\"timestamp\":\"2024-11-02\n"
                       "21:05:17.00 +0700\",\"os_version\":\"iPhone OS 16.7.10\n"
                       "(20H350)\",\"incident_id\":\"7B2E9A41-\n"
                       "3C5D-4E6F-8A9B-0C1D2E3F4A5B\"}\n"
                       "{\n"
                       "\"build\" : \"iPhone OS 16.7.10 (20H350)\",\n"
                       "\"product\" : \"iPhone10,4\",\n") +
           std::string(members) +
           "\"incident\" : \"7B2E9A41-3C5D-4E6F-8A9B-\n"
           "0C1D2E3F4A5B\",\n" +
           std::string(panic_member) + "\"panicFlags\" : \"0x0\"\n}\n";
}

constexpr std::string_view kWdtPanic = "Debugger message: WDT timeout\nMemory ID: 0x6\nOS version: 20H350\n";

TEST(PhoneView, ReadsAsTheJsonItShowsOnBothRoads) {
    const std::string whole = wdt_view("", "\"panicString\" : \"Debugger message: WDT timeout\\nMemory ID: 0x6\\nOS "
                                           "version: 20H350\\n\",\n");
    struct Case {
        const char* shape;
        std::string text;
        std::string panic;   // the panic text both roads read
        const char* family;  // the recognition's primary family on both roads
        bool header = true;  // the view shows the report's header
    } cases[] = {
        {"a string wrapped at a blank, and after a word's hyphen",
         wdt_view("", "\"panicString\" : \"Debugger message: WDT\ntimeout\\nMemory ID: 0x6\\nOS version:\n20H350\\n\",\n"),
         std::string(kWdtPanic), R"("WATCHDOG_UNSPECIFIED")"},
        // The screen kept the blank at the line's end: the wrap adds none.
        {"a string wrapped after a blank",
         wdt_view("", "\"panicString\" : \"Debugger message: WDT \ntimeout\\nMemory ID: 0x6\\nOS version: \n20H350\\n\",\n"),
         std::string(kWdtPanic), R"("WATCHDOG_UNSPECIFIED")"},
        // The screen wrapped a member's comma onto a line of its own, too small a glyph for
        // the engine; another key's opening quote was read as two glyphs.
        {"a member's comma lost with its line, a key's quote read twice",
         wdt_view("\"kernel\" : \"Darwin Kernel Version 22.6.0: Tue Jul 2\n20:47:35 PDT 2024\"\n",
                  "\"\u201CpanicString\" : \"Debugger message: WDT\ntimeout\\nMemory ID: 0x6\\nOS version:\n20H350\\n\",\n"),
         std::string(kWdtPanic), R"("WATCHDOG_UNSPECIFIED")"},
        // Photographed scrolled down: the header and the body's brace above the screen, its
        // first line a member with a blank before its colon.
        {"a view from its product member on", whole.substr(whole.find("\"product\" :")), std::string(kWdtPanic),
         R"("WATCHDOG_UNSPECIFIED")", false},
        {"a string wrapped right after the backslash of an escape",
         wdt_view("", "\"panicString\" : \"Debugger message: WDT timeout\\\nnMemory ID: 0x6\\nOS version: 20H350\\n\",\n"),
         std::string(kWdtPanic), R"("WATCHDOG_UNSPECIFIED")"},
        {"curled quotes around the key and the value, the closing one curled the wrong way",
         wdt_view("", "\u201CpanicString\u201D : \u201CDebugger message: WDT\ntimeout\\nMemory ID: 0x6\\nOS version: "
                      "20H350\\n\u201C,\n"),
         std::string(kWdtPanic), R"("WATCHDOG_UNSPECIFIED")"},
        {"a slash read as V, after its backslash and in its place",
         wdt_view("\"kernel\" : \"Darwin Kernel Version 22.6.0: Tue Jul 2\n20:47:35 PDT 2024; root:xnu-\n"
                  "8796.142.1.703.8~1\\VRELEASE_ARM64_T8015\",\n",
                  "\"panicString\" : \"Debugger message: WDT timeout\\nMemory ID: 0x6\\nKernel version:\n"
                  "root:xnu-8796.142.1.703.8~1V/RELEASE_ARM64_T8015\\n\",\n"),
         "Debugger message: WDT timeout\nMemory ID: 0x6\nKernel version: root:xnu-8796.142.1.703.8~1V/RELEASE_ARM64_T8015\n",
         R"("WATCHDOG_UNSPECIFIED")"},
        {"a panic text with its header and no section after it, members below it",
         wdt_view("", "\"panicString\" : \"panic(cpu 1 caller 0xfffffff0217a2c10): Kernel data\nabort. at pc "
                      "0xfffffff021b4a1c8, lr\n0xfffffff021b4a0f4\\n\",\n\"otherString\" : \"\\n** Stackshot "
                      "Succeeded ** Bytes\nTraced 198312 **\\n\",\n"),
         "panic(cpu 1 caller 0xfffffff0217a2c10): Kernel data abort. at pc 0xfffffff021b4a1c8, lr 0xfffffff021b4a0f4\n",
         R"("DATA_ABORT")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const json::Value pasted = reader_analyze(c.text);
        const json::Value photo = photo_reading(c.text);
        EXPECT_EQ(at(pasted, {"dorer_string"}), json::compact_json_text(json::Value(c.panic)));
        EXPECT_EQ(at(photo, {"parsed", "dorer_string"}), json::compact_json_text(json::Value(c.panic)));
        EXPECT_EQ(at(pasted, {"recognition", "primary_family"}), c.family);
        EXPECT_EQ(at(photo, {"recognition", "primary_family"}), c.family);
        // The header's members, wrapped at a blank and after a hyphen, and the body's.
        if (c.header) {
            EXPECT_EQ(at(pasted, {"timestamp"}), R"("2024-11-02 21:05:17.00 +0700")");
        }
        EXPECT_EQ(at(pasted, {"incident_id"}), R"("7B2E9A41-3C5D-4E6F-8A9B-0C1D2E3F4A5B")");
        // Still a fragment pasted, and text that asks for review read from a photo.
        EXPECT_EQ(at(pasted, {"input_integrity"}), R"("PARTIAL_OR_MALFORMED_TEXT_OBSERVATION")");
        EXPECT_EQ(at(photo, {"review_required"}), "true");
        EXPECT_EQ(at(photo, {"smart_triage", "source"}), R"("OCR")");
        // What the reading read outside a joined string is where it stands in the text.
        const json::Value* observation = pasted.get("partial_input_observation");
        const json::Value* spans = observation != nullptr ? observation->get("evidence_spans") : nullptr;
        size_t models = 0;
        for (const json::Value& span : spans != nullptr ? spans->as_array() : json::Array{}) {
            if (at(span, {"field"}) != R"("model_identifier")") continue;
            const size_t start = span.get("start_byte")->unsigned_value();
            EXPECT_EQ(c.text.substr(start, span.get("end_byte")->unsigned_value() - start), "iPhone10,4");
            ++models;
        }
        EXPECT_EQ(models, 1u);
    }
}

// The same report whole, as the phone saved it: the strict parser reads it, and the photo
// road keeps the excerpt it selects.
TEST(PhoneView, AWholeReportReadsAsBefore) {
    const std::string report =
        "{\"bug_type\":\"210\",\"timestamp\":\"2024-11-02 21:05:17.00 +0700\",\"os_version\":\"iPhone OS 16.7.10 "
        "(20H350)\",\"incident_id\":\"7B2E9A41-3C5D-4E6F-8A9B-0C1D2E3F4A5B\"}\n{\n"
        "  \"product\" : \"iPhone10,4\",\n"
        "  \"panicString\" : \"panic(cpu 1 caller 0xfffffff0217a2c10): Kernel data abort. at pc 0xfffffff021b4a1c8\\n\",\n"
        "  \"panicFlags\" : \"0x4\"\n}\n";
    const json::Value pasted = reader_analyze(report);
    EXPECT_EQ(at(pasted, {"format"}), R"("IpsTwoObject")");
    EXPECT_EQ(at(pasted, {"input_integrity"}), R"("STRICT_PARSER_ACCEPTED")");
    EXPECT_EQ(at(pasted, {"partial_input_observation"}), "<absent>");
    const json::Value photo = photo_reading(report);
    EXPECT_NE(at(photo, {"evidence_spans"}).find(R"("field":"dorer_excerpt")"), std::string::npos);
    EXPECT_TRUE(at(photo, {"parsed", "dorer_string"}).starts_with("\"panic(cpu 1 caller 0xfffffff0217a2c10)"));
}

// A phone's view of two reports, one below the other, is two reports whatever the reading
// made of their identifiers, keys and braces; one report's identifier read a glyph apart in
// its header and its body is one, and an object its body wraps onto a line of its own is no
// second report, nor is a header whose time the screen cut.
TEST(PhoneView, ShowsAsManyReportsAsItShowsHeadersAndBodiesOrPanicTexts) {
    // The first report: its body's identifier ending in `body_id_end`, its body closed by
    // `closing`.
    const auto first = [](std::string_view body_id_end, std::string_view closing) {
        return "{\"bug_type\":\"210\",\"incident_id\":\"2D4F6A8C-0E1B-4D3F-9A5C-\n7E9B1D3F5A7C\"}\n{\n"
               "\"product\" : \"iPhone12,1\",\n\"incident\" : \"2D4F6A8C-0E1B-4D3F-9A5C-\n" +
               std::string(body_id_end) +
               "\",\n\"memoryStatus\" :\n{\"pageSize\" : 16384},\n"
               "\"panicString\" : \"Debugger message: WDT\ntimeout\\nMemory ID: 0x6\\n\"\n" +
               std::string(closing) + "\n";
    };
    // The second report, its identifiers read with letters no identifier holds, its panic
    // member under `panic_key`.
    const auto second = [](std::string_view panic_key) {
        return "{\"bug_type\":\"210\",\"incident_id\":\"8EOA2C4E-6B1D-4F3A-8C5E-\n9B1D3F5A7C9E\"}\n{\n"
               "\"product\" : \"iPhone12,1\",\n\"incident\" : \"8EOQA2C4E-6B1D-4F3A-8C5E-\n9B1D3F5A7C9E\",\n\"" +
               std::string(panic_key) + "\" : \"Debugger message: WDT\ntimeout\\nMemory ID: 0x7\\n\"\n}\n";
    };

    // The body's identifier as read: the header's, a glyph apart, two glyphs apart.
    for (const std::string_view body_id_end : {"7E9B1D3F5A7C", "7E9B1D3F5A78", "7E9B1D3F5E78"}) {
        SCOPED_TRACE(body_id_end);
        const json::Value one = reader_analyze(first(body_id_end, "}"));
        EXPECT_EQ(at(one, {"dorer_string"}), R"("Debugger message: WDT timeout\nMemory ID: 0x6\n")");
        EXPECT_EQ(at(one, {"incident_id"}), R"("2D4F6A8C-0E1B-4D3F-9A5C-7E9B1D3F5A7C")");
    }
    struct Case {
        const char* shape;
        std::string text;
    } cases[] = {
        {"both panic members read", first("7E9B1D3F5A7C", "}") + second("panicString")},
        {"the second panic key misread: four values", first("7E9B1D3F5A78", "}") + second("oanicString")},
        {"the first body's brace misread: two panic members", first("7E9B1D3F5A7C", ">,") + second("panicString")},
        // Two reports' identifiers share nothing: their two bodies alone are two reports.
        {"two bodies",
         "{\n\"incident\" : \"2D4F6A8C-0E1B-4D3F-9A5C-\n7E9B1D3F5A7C\",\n\"panicString\" : \"Debugger message: WDT\ntimeout\\n\"\n}\n"
         "{\n\"incident\" : \"8E0A2C4E-6B1D-4F3A-8C5E-\n9B1D3F5A7C9E\",\n\"panicString\" : \"Debugger message: WDT\ntimeout\\n\"\n}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const json::Value two = reader_analyze(c.text);
        EXPECT_EQ(at(two, {"dorer_string"}), R"("")");
        EXPECT_NE(at(two, {"parse_warnings"}).find("MULTIPLE_DORER_OR_INCIDENT_FRAGMENTS_NOT_MERGED"), std::string::npos);
        EXPECT_EQ(at(photo_reading(c.text), {"parsed", "dorer_string"}), R"("")");
    }
    // The screen's bottom shows the top line of a header cut inside its time: it shows nothing
    // that identifies a report (a cut time is unknown), and the view is the one report it shows.
    const json::Value one = reader_analyze(first("7E9B1D3F5A7C", "}") + "{\"bug_type\":\"210\",\"timestamp\":\"2025-05-04\n");
    EXPECT_EQ(at(one, {"parse_warnings"}).find("MULTIPLE_DORER_OR_INCIDENT_FRAGMENTS_NOT_MERGED"), std::string::npos);
    EXPECT_EQ(at(one, {"recognition", "primary_family"}), R"("WATCHDOG_UNSPECIFIED")");
}

// A report too long for one screen, photographed in screenshots that overlap, each showing
// a few lines of the one before under its own top bars. Their read texts joined (what a
// technician pastes, or confirms as one case) read as the report does where they repeat the
// panic's first line or not: the engine reads a repeated line a little differently each time
// ("Oxfff..." and "Oxftf...") and the last line of a screen may be cut at its edge.
TEST(PhoneView, ScreenshotsThatOverlapReadAsTheReportTheyShow) {
    const std::string top = "9:41\n< Analytics Data thermal_sensor.ips\n";
    const std::string header =
        "{\"bug_type\":\"210\",\"timestamp\":\"2025-\n06-18 14:22:09.00\n+0700\",\"os_version\":\"iPhone OS 17.5.1\n"
        "(21F90)\",\"incident_id\":\n\"3C9E1A7B-5D2F-4B8C-9E0A-\n6F1D3B5C7E9A\"}\n{\n"
        "\"build\" : \"iPhone OS 17.5.1 (21F90)\",\n\"product\" : \"iPhone12,1\",\n"
        "\"incident\" : \"3C9E1A7B-5D2F-4B8C-\n9E0A-6F1D3B5C7E9A\",\n";
    // The panic member's lines as the screen wraps them; `address` as the engine read it.
    const auto panic_lines = [](std::string_view address) {
        return "\"panicString\" : \"panic(cpu 4 caller\n" + std::string(address) +
               "): userspace watchdog\ntimeout: no successful checkins from\nthermalmonitord in 180 seconds\\nservice:\n"
               "thermalmonitord (1 induced\n";
    };
    const std::string rest = "crashes)\\nMissing sensor(s):\nTG0B\\nDebugger message:\npanic\\nMemory ID: 0x6\\nOS "
                             "release type:\nUser\\nOS version: 21F90\\n\",\n\"panicFlags\" : \"0x902\"\n}\n";
    const std::string chat_top = "9:41\n< Khách hàng\n";
    const std::string chat_panic = "panic(cpu 4 caller\nOxfffffffO265e9a1c):\nuserspace watchdog\ntimeout: no successful\n";
    struct Case {
        const char* shape;
        std::string text;
        const char* model;
    } cases[] = {
        {"the phone's view, the panic's first line repeated, a screen's last line cut",
         top + header + panic_lines("OxfffffffO2b64a0d8") + "crashes)\\nMis\n" + top +
             panic_lines("OxftfffffO2b64a0d8") + rest,
         R"("iPhone12,1")"},
        {"the phone's view, lines after the panic's first line repeated",
         top + header + panic_lines("OxfffffffO2b64a0d8") + top + "thermalmonitord in 180 seconds\\nservice:\n"
             "thermalmonitord (1 induced\n" + rest,
         R"("iPhone12,1")"},
        {"the phone's view, the header's lines repeated",
         top + header.substr(0, header.find("{\n\"build")) + top + header + panic_lines("OxfffffffO2b64a0d8") + rest,
         R"("iPhone12,1")"},
        {"a chat in three screenshots",
         chat_top + "Máy em tự khởi động lại, log đây:\n" + chat_panic + chat_top + chat_panic +
             "checkins from\nthermalmonitord in 180\nseconds\nservice: thermalmonitord (1\ninduced crashes)\n"
             "Missing sensor(s): TG0B\n" + chat_top + "induced crashes)\nMissing sensor(s): TG0B\n"
             "Debugger message: panic\nMemory ID: 0x6\nOS version: 21F90\n",
         "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const json::Value pasted = reader_analyze(c.text);
        const json::Value photo = photo_reading(c.text);
        EXPECT_EQ(at(pasted, {"parse_warnings"}).find("MULTIPLE_DORER_OR_INCIDENT_FRAGMENTS_NOT_MERGED"), std::string::npos);
        for (const json::Value* reading : {&pasted, &photo}) {
            EXPECT_EQ(at(*reading, {"recognition", "primary_family"}), R"("THERMAL_WATCHDOG")");
            EXPECT_EQ(at(*reading, {"watchdog", "missing_sensors"}), R"(["TG0B"])");
            EXPECT_EQ(at(*reading, {"watchdog", "watchdog_service"}), R"("thermalmonitord")");
            EXPECT_EQ(at(*reading, {"device_info", "model_identifier"}), c.model);
        }
        // Read once: the panic text holds its first line and its sensor line once.
        const std::string panic = pasted.get("dorer_string")->as_string();
        EXPECT_EQ(panic.find("userspace watchdog"), panic.rfind("userspace watchdog")) << panic;
        EXPECT_EQ(panic.find("Missing sensor"), panic.rfind("Missing sensor")) << panic;
    }
}

// The engine reads a sensor's zero as the letter O: the view's text pasted names the sensor the
// photo's reading names.
TEST(PhoneView, ASensorNameWithOForItsZeroReadsAsThatSensorOnBothRoads) {
    for (const auto& [list, sensors] : {std::pair<std::string_view, std::string_view>{"mic1 PrsO", R"(["mic1","Prs0"])"},
                                        {"TGOB TG1B", R"(["TG0B","TG1B"])"},
                                        {"TGOB", R"(["TG0B"])"}}) {
        SCOPED_TRACE(list);
        const std::string text = wdt_view(
            "", "\"panicString\" : \"panic(cpu 3 caller 0xfffffff0266e2b18): userspace watchdog timeout: no\n"
                "successful checkins from thermalmonitord in 180 seconds\\nservice: thermalmonitord (3 induced\n"
                "crashes)\\nMissing sensor(s): " + std::string(list) + "\\nDebugger message: panic\\n\",\n");
        const json::Value pasted = reader_analyze(text);
        const json::Value photo = photo_reading(text);
        EXPECT_EQ(at(pasted, {"watchdog", "missing_sensors"}), sensors);
        EXPECT_EQ(at(photo, {"watchdog", "missing_sensors"}), sensors);
        EXPECT_EQ(at(pasted, {"recognition", "primary_family"}), at(photo, {"recognition", "primary_family"}));
    }
}

}  // namespace
}  // namespace vkr::dorer
