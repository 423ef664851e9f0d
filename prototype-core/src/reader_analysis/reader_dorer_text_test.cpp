// The observation of a screenshot's text, given the reader's reading to fall back on, reads
// the panic text the reader reads from the same text pasted, and keeps the review gates of
// text read from a photo.
#include "reader_analysis/reader_dorer_text.h"

#include <gtest/gtest.h>

#include <string>

#include "dorer_core/parse_warnings.h"
#include "json/writer.h"
#include "reader_analysis/count_reports.h"
#include "reader_analysis/reader_analysis.h"
#include "reader_analysis/reply_at_for_tests.h"

namespace vkr::dorer {
namespace {

using for_tests::at;
using for_tests::packs;

json::Value observed(std::string_view text, bool with_reader) {
    const ReaderDorerText reader(packs());
    return ocr::ocr_dorer_observation(text, packs(), with_reader ? &reader : nullptr).value();
}

TEST(ScreenshotText, WithoutAPanicHeaderReadsWhatThePastedTextReads) {
    struct Case {
        const char* shape;
        std::string text;
        const char* family;   // the recognition's primary family
        const char* service;  // the watchdog service read
    } cases[] = {
        {"watchdog time-out from its debugger message on",
         "Hardware Model: iPhone12,3\nIncident Identifier: 4A6C8E0F-2B4D-4F61-8A3C-5E7F9A1B3C5D\n"
         "Debugger message: WDT timeout\nMemory ID: 0x6\nOS version: 21D61\n",
         R"("WATCHDOG_UNSPECIFIED")", "null"},
        {"plain-text report whose panic text is a watchdog time-out",
         "Incident Identifier: 2B4D6F81-3A5C-4E7F-9B1D-3F5A7C9E1B3D\nHardware Model: iPhone13,2\n"
         "OS Version: iPhone OS 17.6.1 (21G93)\n\nPanic String: Debugger message: WDT timeout\nMemory ID: 0x6\n",
         R"("WATCHDOG_UNSPECIFIED")", "null"},
        {"check-in message behind the sender's words",
         "Khách gửi: no successful checkins from thermalmonitord in 180 seconds\nMissing sensor(s): mic2\nMáy sập nguồn\n",
         R"("MISSING_SENSOR")", R"("thermalmonitord")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const json::Value image = observed(c.text, true);
        const json::Value pasted = reader_analyze(c.text);
        EXPECT_NE(at(pasted, {"dorer_string"}), R"("")");
        EXPECT_EQ(at(image, {"parsed", "dorer_string"}), at(pasted, {"dorer_string"}));
        EXPECT_EQ(at(image, {"recognition", "primary_family"}), c.family);
        EXPECT_EQ(at(pasted, {"recognition", "primary_family"}), c.family);
        EXPECT_EQ(at(image, {"watchdog", "watchdog_service"}), c.service);
        EXPECT_EQ(at(pasted, {"watchdog", "watchdog_service"}), c.service);
        EXPECT_EQ(at(image, {"watchdog", "missing_sensors"}), at(pasted, {"watchdog", "missing_sensors"}));
        // Still text read from a photo: no panic preamble seen, review asked, read as OCR.
        EXPECT_EQ(at(image, {"readability"}), R"("PARTIAL")");
        EXPECT_EQ(at(image, {"review_required"}), "true");
        EXPECT_NE(at(image, {"missing"}).find("DORER_PREAMBLE"), std::string::npos);
        EXPECT_EQ(at(image, {"watchdog", "source"}), R"("OCR")");
        EXPECT_EQ(at(image, {"smart_triage", "source"}), R"("OCR")");
        // The reader's text need not stand in the text as it is: no span is claimed for it.
        EXPECT_EQ(at(image, {"evidence_spans"}).find("dorer_excerpt"), std::string::npos);
    }
}

// A thermal watchdog of an iPhone 11 as its text shows on the phone's screen.
constexpr const char* kOneReport =
    "\"incident\" : \"4A6C8E0F-2B4D-4F61-8A3C-5E7F9A1B3C5D\",\n"
    "panic(cpu 2 caller 0xfffffff02a1c3f58): userspace watchdog timeout: no successful checkins from thermalmonitord\n"
    "service: thermalmonitord (2 induced crashes)\nMissing sensor(s): TG0B\nDebugger message: panic\n";

TEST(ScreenshotText, AReportWithItsPanicHeaderReadsAsBefore) {
    const std::string cases[] = {
        // The excerpt selection finds the header: the reader is not needed.
        "product: iPhone12,1\npanic(cpu 1 caller 0xfffffff0217a2c10): Kernel data abort. at pc 0xfffffff021b4a1c8\n",
        // No panic at all.
        "Settings\nPrivacy & Security\nAnalytics Data\n",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(json::compact_json_text(observed(text, true)), json::compact_json_text(observed(text, false)));
    }
    // One report shown twice under its one incident is one report, read as it is shown once:
    // its watchdog fields and sensor too.
    const json::Value twice = observed(std::string(kOneReport) + kOneReport, true);
    const json::Value once = observed(kOneReport, false);
    for (const auto path : {std::initializer_list<std::string_view>{"parsed", "dorer_string"},
                            {"recognition", "primary_family"},
                            {"watchdog", "missing_sensors"},
                            {"watchdog", "watchdog_service"}}) {
        EXPECT_EQ(at(twice, path), at(once, path));
    }
    EXPECT_EQ(at(twice, {"watchdog", "missing_sensors"}), R"(["TG0B"])");
}

// A phone's view of a report read from a screenshot names its model in its product member,
// however the engine curled the member's quotes: the photo's road reads it as the paste's.
TEST(ScreenshotText, AProductMemberNamesTheModelHoweverItsQuotesCurled) {
    const std::string panic =
        "\"panicString\" : \"panic(cpu 1 caller 0xfffffff0217a2c10): Kernel data abort. at pc 0xfffffff021b4a1c8\\n\",\n}\n";
    for (const std::string product : {"\"product\" : \"iPhone13,2\",", "\u201Cproduct\u201D : \u201CiPhone13,2\u201D,",
                                      "\u2018product\u2019 : \u2018iPhone13,2\u2019,", "\u201Cproduct\" : \"iPhone13,2\u201D,",
                                      // A closing quote read as an opening one, and the other way round.
                                      "\u201Cproduct\u201C : \u201CiPhone13,2\u201D,",
                                      "\u2018product\u2019 : \u2019iPhone13,2\u2019,"}) {
        SCOPED_TRACE(product);
        const std::string text = "{\n" + product + "\n" + panic;
        EXPECT_EQ(at(observed(text, true), {"device_info", "model_identifier"}), R"("iPhone13,2")");
        EXPECT_EQ(at(reader_analyze(text), {"device_info", "model_identifier"}), R"("iPhone13,2")");
    }
}

// Two entries of a report file viewer as the engine reads them: each a file-name line, its
// header object wrapped over three lines, its product and panic text, read with every token
// a count looks for misread (curled quotes, "panictepu" for "panic(cpu", a curled single
// quote after the key, an identifier broken by a blank and read with S for 5).
constexpr const char* kTwoEntriesMisread =
    "panic-full-2024-11-02-101512.000.ips\n"
    "{\u201Cbug_type\u201D:\"210\",\"timestamp\":\"2024-11-02\n10:15:12.00 +0700\",\"os_version\":\"iPhone OS 17.2\n"
    "(21C62)\",\"incident_id\":\"44A1 B2C3-D4ES-\nAF60-8172-93A4BSC6D7E8\"}\n"
    "\u201Cproduct\u201D : \u201CiPhone12,1\u201D,\n"
    "\u201CpanicString\u2019 : \u201Cpanictepu 1 caller 0xfffffff02a1c3f58): userspace watchdog timeout: no\n"
    "successful checkins from thermalmonitord in 180 seconds\\nservice: thermalmonitord (2\n"
    "induced crashes)\\nMissing sensor(s): TG0B \\n\"\n"
    "panic-full-2024-11-02-134051.000.ips\n"
    "{\u201Cbug_type\u201D:\"210\",\"timestamp\":\"2024-11-02\n13:40:51.00 +0700\",\"os_version\":\"iPhone OS 17.2\n"
    "(21C62)\",\"incident_id\":\"7C2D 9E0F-1A2B-\n3C4D-5E6F-7O8192A3B4C5\"}\n"
    "\u201Cproduct\u201D : \u201CiPhone12,1\u201D,\n"
    "\u201CpanicString\u2019 : \u201Cpanictepu 4 caller 0xfffffff0286b9c04): userspace watchdog timeout: no\n"
    "successful checkins from thermalmonitord in 180 seconds\\nservice: thermalmonitord (1\n"
    "induced crashes)\\nMissing sensor(s): mic1 \\n\"\n";

// Two reports in one screenshot (a forum post, a customer's message, a file viewer): the
// photo's road finds both where the same text pasted does, reads neither and says so as the
// reader does, so that neither is judged as the whole case and their sensors never make one
// panic. The reply of the text pasted ends with the same warning and reads none of them
// either, also where the strict parser read a whole report out of it.
TEST(ScreenshotText, ATextOfSeveralReportsReadsNoneOfThemAndSaysSo) {
    const auto report = [](const char* incident, const char* cpu, const char* sensors) {
        return std::string("{\"bug_type\":\"210\",\"incident_id\":\"") + incident + "\"}\n{\"product\":\"iPhone12,1\","
               "\"panicString\":\"panic(cpu " + cpu + " caller 0xfffffff02a1c3f58): userspace watchdog timeout: no "
               "successful checkins from thermalmonitord in 180 seconds\\nservice: thermalmonitord (2 induced crashes)"
               "\\nMissing sensor(s): " + sensors + "\\nDebugger message: panic\\n\"}\n";
    };
    const std::string many_values = "File chứa 4 JSON object, chỉ dùng 2 object đầu tiên.";
    const auto quoted_panic = [](const char* cpu, const char* caller, const char* sensor) {
        return std::string("panic(cpu ") + cpu + " caller " + caller + "): userspace watchdog timeout: no successful "
               "checkins from thermalmonitord in 180 seconds\nservice: thermalmonitord (2 induced crashes)\n"
               "Missing sensor(s): " + sensor + "\nDebugger message: panic\n";
    };
    struct Case {
        const char* shape;
        std::string text;
        std::string pasted_warning;  // how the reader says it of the text pasted, besides the last warning
    } cases[] = {
        {"two whole reports, a battery sensor then the microphone",
         report("1A2B3C4D-0000-4000-8000-000000000121", "1", "TG0B") +
             report("1A2B3C4D-0000-4000-8000-000000000122", "5", "mic1 Prs0"),
         many_values},
        // The strict parser reads the first; nothing else says that a second report follows.
        {"two whole reports, only the first with a panic text",
         report("1A2B3C4D-0000-4000-8000-000000000121", "1", "TG0B") +
             "{\"bug_type\":\"210\",\"incident_id\":\"1A2B3C4D-0000-4000-8000-000000000122\"}\n"
             "{\"product\":\"iPhone12,1\",\"panicFlags\":\"0x902\"}\n",
         many_values},
        // A customer quoted both panics, each from its first line: the watchdog fields alone
        // saw two panic headers.
        {"two quoted panics, a battery sensor then the microphone",
         quoted_panic("1", "0xfffffff02a1c3f58", "TG0B") + "\n" + quoted_panic("4", "0xfffffff0286b9c04", "mic1"),
         std::string(kWarnReportsNotMerged)},
        {"two entries of a file viewer, every token misread", kTwoEntriesMisread, std::string(kWarnReportsNotMerged)},
        {"two header objects of two times",
         "{\"bug_type\":\"210\",\"timestamp\":\"2024-11-02 10:15:12.00 +0700\"}\n{\"product\":\"iPhone12,1\"}\n"
         "{\"bug_type\":\"210\",\"timestamp\":\"2024-11-02 13:40:51.00 +0700\"}\n{\"product\":\"iPhone12,1\"}\n",
         many_values},
        {"two watchdog messages quoted without their first lines",
         "no successful checkins from thermalmonitord\nMissing sensor(s): TG0B\nlần sau:\n"
         "no successful checkins from thermalmonitord\nMissing sensor(s): mic1\n",
         std::string(kWarnReportsNotMerged)},
        // As the engine reads a phone's view of them: curled quotes, each long line wrapped,
        // the incidents cut by the wrap.
        {"two reports of one battery sensor read from a screenshot",
         "{\"bug_type\": \"210\", \"incident_id\": \"1A2B3C4D-0000-4000-8000-\n000000000111\"}\n{\n"
         "\"product\": \"iPhone12,1\",\n\u201CpanicString\u201D: \"panic(cpu 2 caller OxfffffffO2alc3f58):\n"
         "userspace watchdog timeout: no successful checkins\nfrom thermalmonitord in 180 seconds\\nservice:\n"
         "thermalmonitord (2 induced crashes)\\nMissing\nsensor(s): TGOB\\nDebugger message: panic\\n\"\n}\n"
         "{\"bug_type\": \"210\", \"incident_id\": \"1A2B3C4D-0000-4000-8000-\n000000000112\"}\n{\n"
         "\u201Cproduct\u201D: \"iPhone12,1\",\n\"panicString\": \"panic(cpu 4 caller OxfffffffO2alc3f58):\n"
         "userspace watchdog timeout: no successful checkins\nfrom thermalmonitord in 180 seconds\\nservice:\n"
         "thermalmonitord (3 induced crashes)\\nMissing\nsensor(s): TGOB\\nDebugger message: panic\\n\"\n}\n",
         std::string(kWarnReportsNotMerged)},
        {"the sensor lines of two incidents",
         "\"incident\" : \"4A6C8E0F-2B4D-4F61-8A3C-5E7F9A1B3C5D\",\nMissing sensor(s): mic2\n"
         "\"incident\" : \"9B8C7D6E-5F4A-4B3C-8D2E-1F0A9B8C7D6E\",\nMissing sensor(s): Prs0\n",
         std::string(kWarnReportsNotMerged)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const json::Value image = observed(c.text, true);
        const json::Value pasted = reader_analyze(c.text);
        const std::string pasted_warnings = at(pasted, {"parse_warnings"});
        EXPECT_NE(pasted_warnings.find(json::compact_json_text(json::Value(c.pasted_warning))), std::string::npos)
            << pasted_warnings;
        EXPECT_TRUE(pasted_warnings.ends_with("\"" + std::string(kWarnReportsNotMerged) + "\"]")) << pasted_warnings;
        EXPECT_TRUE(text_holds_several_reports(c.text).value());
        EXPECT_EQ(at(pasted, {"dorer_string"}), R"("")");
        EXPECT_EQ(at(pasted, {"watchdog", "missing_sensors"}), "[]");

        EXPECT_EQ(at(image, {"parsed", "dorer_string"}), R"("")");
        const std::string warnings = at(image, {"parsed", "parse_warnings"});
        EXPECT_TRUE(warnings.ends_with("\"" + std::string(kWarnReportsNotMerged) + "\"]")) << warnings;
        EXPECT_EQ(at(image, {"watchdog", "missing_sensors"}), "[]");
        EXPECT_EQ(at(image, {"recognition", "primary_family"}), R"("INSUFFICIENT")");
        EXPECT_EQ(at(image, {"review_required"}), "true");
        EXPECT_EQ(at(image, {"watchdog", "source"}), R"("OCR")");
    }
}

}  // namespace
}  // namespace vkr::dorer
