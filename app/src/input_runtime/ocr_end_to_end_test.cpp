// Screenshot OCR on the real program, as the page drives it: a rendered phone screenshot read
// by the program's own worker and its reading parsed, two jobs at once with a third refused
// and a cancel that ends a running one, bad pictures each answered with their code, and the
// runtime diagnostics report of the running program.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <sstream>
#include <vector>

#include "base/file_io.h"
#include "base/stop_test_for_tests.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/ocr/test_pictures_for_tests.h"
#include "program_for_tests.h"
#include "shell/test_support.h"
#include "text/base64.h"
#include "text/sha256.h"

namespace vkr {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::child_processes;
using test_support::parse;
using test_support::text_at;

std::string screenshot(std::string_view name) {
    return read_file_bytes(std::string(VKR_OCR_SCREENSHOT_DIR) + "/" + std::string(name)).value();
}

json::Value ocr_data(std::string_view job_id, const std::string& picture) {
    return json::Object{{"job_id", job_id}, {"base64", text::base64_encode(picture)}};
}

class OcrRoad : public ::testing::Test {
protected:
    test_support::Sandbox box;
    test_support::Program program{{}, box.env(box.data_dir.string()), box.home};
    test_support::PageSession page{program};

    ~OcrRoad() override { program.terminate(); }

    json::Value reply_of(std::string_view action, const json::Value& data) const {
        return parse(page.invoke("input_action", json::compact_json_text(json::Object{{"action", action}, {"data", data}})));
    }
    // The value of a call that must succeed; a refusal stops the test.
    json::Value value_of(std::string_view action, const json::Value& data) const {
        const json::Value reply = reply_of(action, data);
        if (text_at(reply, {"ok"}) != "true") ::vkr::test_support::stop_test(std::string(action) + ": " + text_at(reply, {"error"}));
        return *reply.get("value");
    }
    // The error code of a call, or "ok".
    std::string outcome_of(std::string_view action, const json::Value& data) const {
        const json::Value reply = reply_of(action, data);
        return text_at(reply, {"ok"}) == "true" ? "ok" : reply.get("error")->as_string();
    }
    // Waits (boundedly) until the program runs `count` workers.
    bool wait_for_workers(std::size_t count) const {
        for (int waited_ms = 0; waited_ms < 20'000; waited_ms += 5) {
            if (child_processes(program.pid()).size() == count) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
};

TEST_F(OcrRoad, AScreenshotIsReadByTheWorkerAndItsReadingParsed) {
    const json::Value result = value_of("ocr", ocr_data("7d3c-shot", screenshot("smc_legacy-light.png")));
    ASSERT_TRUE(result.is_object());
    EXPECT_GE(result.get("passes")->as_array().size(), 1u);
    EXPECT_TRUE(result.get("duration_ms")->is_unsigned());
    EXPECT_TRUE(result.get("stage_timing")->get("primary_worker")->is_object()) << "the worker's own timing";
    EXPECT_EQ(child_processes(program.pid()), std::vector<pid_t>{});

    // The page sends the reading back for the report's fields.
    const json::Value reading =
        value_of("parse_ocr", json::Object{{"text", *result.get("layout_text")}, {"ocr", json::Array{result}}});
    EXPECT_EQ(text_at(reading, {"device_info", "model_identifier"}), R"("iPhone11,8")");
    EXPECT_EQ(text_at(reading, {"device_info", "ios_version"}), R"("12.3.1")");
    EXPECT_EQ(text_at(reading, {"device_info", "ios_build"}), R"("16F203")");
    // The panic line, up to the caller address (whose zeros the engine may read as O).
    const std::string panic_line = reading.get("dorer_string")->as_string();
    EXPECT_TRUE(panic_line.starts_with("panic(cpu 1 caller ")) << panic_line;
    EXPECT_NE(panic_line.find("\"SMC PANIC - ASSERTION FAILED: sensor array index"), std::string::npos) << panic_line;
}

// A screenshot reads what its text reads pasted: the same panic text, family and watchdog
// service through the photo's road as through the report reader, and the review gates of
// text read from a photo. Among them, reports that hold no panic header: a watchdog time-out
// copied from its debugger message on, and a customer's check-in message behind their own
// words on its line, wrapped by the phone before its service.
TEST_F(OcrRoad, AScreenshotReadsWhatItsTextReadsPasted) {
    struct Case {
        const char* screenshot;
        const char* family;  // the recognition's primary family on both roads
    } cases[] = {
        {"wdt_message_labels-light.png", R"("WATCHDOG_UNSPECIFIED")"},
        {"checkin_message_quoted-light.png", R"("MISSING_SENSOR")"},
        {"data-abort-12-1-light.png", R"("DATA_ABORT")"},
        {"watchdog_thermal-light.png", R"("THERMAL_WATCHDOG")"},
        {"thermal-12-5-light.png", R"("THERMAL_WATCHDOG")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screenshot);
        const json::Value result = value_of("ocr", ocr_data("same-reading", screenshot(c.screenshot)));
        const json::Value& text = *result.get("layout_text");
        const json::Value image = value_of("parse_ocr", json::Object{{"text", text}, {"ocr", json::Array{result}}});
        const json::Value validation = value_of("validate", json::Object{{"text", text}, {"method", "IMAGE"}});
        const json::Value pasted = parse(page.invoke(
            "analyze_dorer_local", json::compact_json_text(json::Object{{"rawText", text}, {"sourceFilename", json::Value()}})));

        EXPECT_NE(text_at(image, {"dorer_string"}), R"("")");
        EXPECT_EQ(text_at(image, {"dorer_string"}), text_at(pasted, {"value", "dorer_string"}));
        EXPECT_EQ(text_at(image, {"ocr_observation", "recognition", "primary_family"}), c.family);
        EXPECT_EQ(text_at(pasted, {"value", "recognition", "primary_family"}), c.family);
        EXPECT_EQ(text_at(image, {"watchdog", "watchdog_service"}), text_at(pasted, {"value", "watchdog", "watchdog_service"}));
        // Read from a photo, the text still asks for review.
        EXPECT_EQ(text_at(validation, {"classification"}), R"("OCR_REQUIRES_REVIEW")");
        EXPECT_EQ(text_at(image, {"ocr_observation", "review_required"}), "true");
        EXPECT_EQ(text_at(image, {"ocr_observation", "readability"}), R"("PARTIAL")");
        EXPECT_EQ(text_at(image, {"smart_triage", "source"}), R"("OCR")");
    }
}

// A screenshot of two reports of one phone (a forum post, a customer's message) is two
// reports on the photo's road as on the paste's: neither is read, nor are the sensors of the
// two made one panic's, and the reply says so as the reader's does.
TEST_F(OcrRoad, AScreenshotOfTwoReportsReadsNeitherAsItsTextPastedDoes) {
    const std::string not_merged = R"("MULTIPLE_DORER_OR_INCIDENT_FRAGMENTS_NOT_MERGED")";
    for (const char* shot : {"several-files-tg0b-12-1-light.png", "several-files-tg0b-mic1-12-1-light.png"}) {
        SCOPED_TRACE(shot);
        const json::Value result = value_of("ocr", ocr_data("two-reports", screenshot(shot)));
        const json::Value& text = *result.get("layout_text");
        const json::Value image = value_of("parse_ocr", json::Object{{"text", text}, {"ocr", json::Array{result}}});
        const json::Value pasted = parse(page.invoke(
            "analyze_dorer_local", json::compact_json_text(json::Object{{"rawText", text}, {"sourceFilename", json::Value()}})));

        EXPECT_NE(text_at(pasted, {"value", "parse_warnings"}).find(not_merged), std::string::npos);
        EXPECT_NE(text_at(image, {"parse_warnings"}).find(not_merged), std::string::npos) << text_at(image, {"parse_warnings"});
        EXPECT_EQ(text_at(image, {"dorer_string"}), text_at(pasted, {"value", "dorer_string"}));
        EXPECT_EQ(text_at(image, {"dorer_string"}), R"("")");
        EXPECT_EQ(text_at(image, {"watchdog", "missing_sensors"}), "[]");
        EXPECT_EQ(text_at(pasted, {"value", "watchdog", "missing_sensors"}), "[]");
        EXPECT_EQ(text_at(image, {"ocr_observation", "recognition", "primary_family"}), R"("INSUFFICIENT")");
        // The image check classifies the text as the paste's does.
        for (const char* method : {"IMAGE", "PASTE"}) {
            const json::Value validation = value_of("validate", json::Object{{"text", text}, {"method", method}});
            EXPECT_EQ(text_at(validation, {"classification"}), R"("NO_DORER")") << method;
        }
        EXPECT_EQ(text_at(image, {"ocr_observation", "review_required"}), "true");
    }
}

// A report as a phone shows it: the header on one line, the body one member a line, every
// long line wrapped at the screen's width, inside the panic text too. Photographed in either
// theme, or its read text pasted, it reads the family its report reads; a watchdog time-out
// among them, whose panic text has no panic header, and a screenshot of two reports, which
// neither road reads as one. Read from a photo, the text still asks for review.
TEST_F(OcrRoad, APhonesViewOfAReportReadsTheFamilyOfTheReportItShows) {
    const auto report = [](std::string_view name) {
        return read_file_bytes(std::string(VKR_PHONE_VIEW_REPORT_DIR) + "/" + std::string(name) + ".ips").value();
    };
    const auto family_of = [](const json::Value& reading) { return text_at(reading, {"recognition", "primary_family"}); };
    // Whether a reply says that its text holds several reports.
    const auto says_several = [](const json::Value& reply) {
        return text_at(reply, {"parse_warnings"}).find("MULTIPLE_DORER_OR_INCIDENT_FRAGMENTS_NOT_MERGED") !=
                   std::string::npos ||
               text_at(reply, {"watchdog", "warnings"}).find("MULTIPLE_PANICS_NO_FIELD_MERGE") != std::string::npos;
    };
    struct Case {
        const char* report;
        const char* family;  // the recognition's primary family of the report; none: several reports
    } cases[] = {
        {"wdt_timeout", R"("WATCHDOG_UNSPECIFIED")"},
        {"thermal_sensor", R"("THERMAL_WATCHDOG")"},
        {"smc_panic", R"("SMC")"},
        {"data_abort", R"("DATA_ABORT")"},
        {"two_reports", nullptr},
        // A file viewer's two entries of one iPhone 11: two thermal panics, two sensors.
        {"file_viewer_two_entries", nullptr},
    };
    for (const Case& c : cases) {
        const json::Value own = parse(page.invoke("analyze_dorer_local",
                                                  json::compact_json_text(json::Object{
                                                      {"rawText", report(c.report)},
                                                      {"sourceFilename", std::string(c.report) + ".ips"}})));
        if (c.family != nullptr) {
            EXPECT_EQ(family_of(*own.get("value")), c.family) << c.report;
        }
        for (const char* theme : {"light", "dark"}) {
            const std::string shot = std::string(c.report) + "-" + theme + ".png";
            SCOPED_TRACE(shot);
            const std::string picture = read_file_bytes(std::string(VKR_OCR_PHONE_VIEW_DIR) + "/" + shot).value();
            const json::Value result = value_of("ocr", ocr_data("phone-view", picture));
            const json::Value& text = *result.get("layout_text");
            const json::Value image = value_of("parse_ocr", json::Object{{"text", text}, {"ocr", json::Array{result}}});
            const json::Value pasted = *parse(page.invoke("analyze_dorer_local",
                                                          json::compact_json_text(json::Object{
                                                              {"rawText", text}, {"sourceFilename", json::Value()}})))
                                            .get("value");
            if (c.family == nullptr) {
                EXPECT_TRUE(says_several(pasted)) << text.as_string();
                EXPECT_EQ(text_at(pasted, {"dorer_string"}), R"("")");
                EXPECT_TRUE(says_several(image)) << text.as_string();
                // Two reports' sensors are never one panic's.
                EXPECT_EQ(text_at(image, {"watchdog", "missing_sensors"}), "[]") << text.as_string();
                EXPECT_EQ(text_at(pasted, {"watchdog", "missing_sensors"}), "[]") << text.as_string();
                continue;
            }
            EXPECT_EQ(family_of(*image.get("ocr_observation")), c.family) << text.as_string();
            EXPECT_EQ(family_of(pasted), c.family) << text.as_string();
            EXPECT_EQ(text_at(image, {"dorer_string"}), text_at(pasted, {"dorer_string"}));
            EXPECT_EQ(text_at(pasted, {"input_integrity"}), R"("PARTIAL_OR_MALFORMED_TEXT_OBSERVATION")");
            const json::Value validation = value_of("validate", json::Object{{"text", text}, {"method", "IMAGE"}});
            EXPECT_EQ(text_at(validation, {"classification"}), R"("OCR_REQUIRES_REVIEW")");
            EXPECT_EQ(text_at(image, {"ocr_observation", "review_required"}), "true");
            EXPECT_EQ(text_at(image, {"smart_triage", "source"}), R"("OCR")");
        }
    }
}

// A report too long for one screen, photographed in two or three screenshots that overlap:
// the phone's own view at a larger text size, or its panic text in a chat, each screenshot
// repeating lines of the one before under its own top bars (the panic's first line among
// them or not), a screen's last line cut at its edge. Their read texts joined, as the photos
// of one case or pasted, read as the report's file does: its family, its sensors and, where
// the view shows it, its model; never as several reports.
TEST_F(OcrRoad, AReportInScreenshotsThatOverlapReadsAsItsFile) {
    const auto analyze = [&](const std::string& text, const json::Value& filename) {
        return *parse(page.invoke("analyze_dorer_local",
                                  json::compact_json_text(json::Object{{"rawText", text}, {"sourceFilename", filename}})))
                    .get("value");
    };
    const std::string not_merged = "MULTIPLE_DORER_OR_INCIDENT_FRAGMENTS_NOT_MERGED";
    std::vector<fs::path> sets;
    for (const fs::directory_entry& entry : fs::directory_iterator(VKR_PHONE_VIEW_REPORT_DIR)) {
        if (entry.path().extension() == ".screens") sets.push_back(entry.path());
    }
    std::sort(sets.begin(), sets.end());
    ASSERT_GE(sets.size(), 6u);
    for (const fs::path& set : sets) {
        SCOPED_TRACE(set.filename().string());
        std::string report_name;
        bool chat = false;
        std::size_t screens = 0;
        std::istringstream lines(read_file_bytes(set.string()).value());
        for (std::string key; lines >> key;) {
            std::string value;
            std::getline(lines, value);
            value = value.substr(value.find_first_not_of(' '));
            if (key == "report") report_name = value;
            if (key == "view") chat = value == "chat";
            if (key == "rows") screens = static_cast<std::size_t>(std::count(value.begin(), value.end(), ' ')) + 1;
        }
        const json::Value file =
            analyze(read_file_bytes((set.parent_path() / report_name).string()).value(), json::Value(report_name));

        json::Array results;
        std::string joined;
        for (std::size_t screen = 1; screen <= screens; ++screen) {
            const std::string shot = std::string(VKR_OCR_SCROLLED_VIEW_DIR) + "/" + set.stem().string() + "-" +
                                     std::to_string(screen) + ".png";
            json::Value result = value_of("ocr", ocr_data("overlap", read_file_bytes(shot).value()));
            if (screen > 1) joined += '\n';
            joined += result.get("layout_text")->as_string();
            results.push_back(std::move(result));
        }
        const json::Value image = value_of("parse_ocr", json::Object{{"text", joined}, {"ocr", json::Value(std::move(results))}});
        const json::Value pasted = analyze(joined, json::Value());

        EXPECT_EQ(text_at(pasted, {"parse_warnings"}).find(not_merged), std::string::npos) << joined;
        EXPECT_EQ(text_at(image, {"parse_warnings"}).find(not_merged), std::string::npos) << joined;
        const std::string family = text_at(file, {"recognition", "primary_family"});
        EXPECT_EQ(text_at(pasted, {"recognition", "primary_family"}), family) << joined;
        EXPECT_EQ(text_at(image, {"ocr_observation", "recognition", "primary_family"}), family) << joined;
        // The photo's road reads a sensor's 0 that the engine read as O; pasted, the text names
        // no sensor but those it shows, and never another report's.
        const std::string sensors = text_at(file, {"watchdog", "missing_sensors"});
        EXPECT_EQ(text_at(image, {"watchdog", "missing_sensors"}), sensors) << joined;
        for (const json::Value& sensor : pasted.get("watchdog")->get("missing_sensors")->as_array()) {
            EXPECT_NE(sensors.find(json::compact_json_text(sensor)), std::string::npos) << joined;
        }
        if (!chat) {
            const std::string model = text_at(file, {"device_info", "model_identifier"});
            EXPECT_EQ(text_at(pasted, {"device_info", "model_identifier"}), model) << joined;
            EXPECT_EQ(text_at(image, {"device_info", "model_identifier"}), model) << joined;
        }
    }
}

TEST_F(OcrRoad, TwoJobsRunWhileAThirdIsRefusedAndACancelStopsARunningJob) {
    const std::string picture = screenshot("i2c_panic-light.png");
    auto first = std::async(std::launch::async, [&] { return outcome_of("ocr", ocr_data("job-a", picture)); });
    auto second = std::async(std::launch::async, [&] { return outcome_of("ocr", ocr_data("job-b", picture)); });
    ASSERT_TRUE(wait_for_workers(2));
    EXPECT_EQ(outcome_of("ocr", ocr_data("job-c", picture)), "OCR_BUSY");
    EXPECT_EQ(child_processes(program.pid()).size(), 2u) << "the third started no worker";

    EXPECT_EQ(value_of("cancel", json::Object{{"job_id", "job-a"}}), parse(R"({"cancel_requested":true})"));
    EXPECT_EQ(first.get(), "TASK_CANCELLED");
    EXPECT_EQ(child_processes(program.pid()).size(), 1u) << "the cancelled job's worker is gone";
    EXPECT_EQ(value_of("cancel", json::Object{{"job_id", "job-b"}}), parse(R"({"cancel_requested":true})"));
    EXPECT_EQ(second.get(), "TASK_CANCELLED");
    EXPECT_EQ(child_processes(program.pid()), std::vector<pid_t>{});
}

TEST_F(OcrRoad, BadPicturesAreEachAnsweredWithTheirCodeAndNoWorkerOutlivesItsJob) {
    using namespace platform::testing;
    const std::string png_start("\x89PNG\r\n\x1a\n", 8);
    const std::string small = png_file(plain_picture(64, 32, 255).get());
    std::string damaged = png_file(labelled_picture(60, 40).get());
    damaged[damaged.find("IDAT") + 6] ^= 0x55;
    const std::string small_jpeg = jpeg_file(plain_picture(64, 32, 255).get());
    const std::string padded = text::base64_encode(png_start + "x");
    auto with = [](json::Object data, std::string_view key, json::Value value) {
        data.insert(std::string(key), std::move(value));
        return json::Value(std::move(data));
    };
    const json::Object job{{"job_id", "job-1"}};
    struct Case {
        const char* behaviour;
        json::Value data;
        const char* outcome;
    } cases[] = {
        // The program's own checks, before any worker starts.
        {"no picture", job, "IMAGE_INVALID"},
        {"a picture that is no string", with(job, "base64", 7), "IMAGE_INVALID"},
        {"Base64 one byte over its limit", with(job, "base64", std::string(14'680'065, 'A')), "IMAGE_LIMIT"},
        {"an empty picture", ocr_data("job-1", ""), "IMAGE_INVALID"},
        {"two bytes", ocr_data("job-1", "\xFF\xD8"), "IMAGE_INVALID"},
        {"a GIF", ocr_data("job-1", "GIF89a\x01\x00\x01\x00"), "IMAGE_INVALID"},
        {"Base64 without padding", with(job, "base64", padded.substr(0, padded.size() - 1)), "IMAGE_INVALID"},
        {"Base64 with a line break", with(job, "base64", padded.substr(0, 4) + "\n" + padded.substr(4)), "IMAGE_INVALID"},
        {"a picture one byte over its limit", ocr_data("job-1", png_start + std::string(10'485'753, 'x')), "IMAGE_INVALID"},
        {"rotation 4", with(ocr_data("job-1", small).as_object(), "rotation", 4), "IMAGE_INVALID"},
        // The worker's decoding. The pictures it reads come last: after every failure above,
        // a job of the same id works.
        {"a picture of exactly the limit, not a PNG past its signature",
         ocr_data("job-1", png_start + std::string(10'485'752, 'x')), "IMAGE_DECODE_FAILED"},
        {"more than 24,000,000 pixels declared", ocr_data("job-1", png_header_only(6000, 4001)), "IMAGE_DIMENSION_LIMIT"},
        {"a frame of height 0", ocr_data("job-1", png_header_only(640, 0)), "IMAGE_DIMENSION_LIMIT"},
        {"damaged pixel data", ocr_data("job-1", damaged), "IMAGE_DECODE_FAILED"},
        {"a JPEG start and nothing more", ocr_data("job-1", "\xFF\xD8\xFF"), "IMAGE_DECODE_FAILED"},
        {"Exif whose directory lies past its end",
         ocr_data("job-1", with_exif_segment(small_jpeg, "II" + le16(42) + le32(0xFFFFFF00))), "ok"},
        {"Exif whose directory chain loops", ocr_data("job-1", with_exif_segment(small_jpeg, orientation_tiff(6, 8))),
         "ok"},
        {"rotation -1 passes to the worker", with(ocr_data("job-1", small).as_object(), "rotation", -1), "ok"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome_of("ocr", c.data), c.outcome) << c.behaviour;
        EXPECT_EQ(child_processes(program.pid()), std::vector<pid_t>{}) << c.behaviour;
    }
}

TEST(OcrRoadWithoutLanguageData, TheEngineIsReportedUnavailable) {
    test_support::Sandbox box;
    test_support::Environment env = box.env(box.data_dir.string());
    env["TESSDATA_PREFIX"] = box.home.string();  // an empty folder: no English data
    test_support::Program program({}, env);
    test_support::PageSession page(program);
    const std::string picture = platform::testing::png_file(platform::testing::plain_picture(64, 32, 255).get());
    const json::Value reply = parse(page.invoke(
        "input_action", json::compact_json_text(json::Object{{"action", "ocr"}, {"data", ocr_data("j", picture)}})));
    EXPECT_EQ(text_at(reply, {"error"}), R"("OCR_ENGINE_UNAVAILABLE")");
    program.terminate();
}

TEST_F(OcrRoad, TheDiagnosticsReportDescribesTheRunningProgramAndNamesNoPath) {
    const json::Value report = value_of("diagnostics", json::Value());
    EXPECT_EQ(text_at(report, {"exe_sha256"}),
              "\"" + text::sha256_file_hex(VKR_EXECUTABLE_PATH, std::uint64_t(1) << 40).value() + "\"");
    EXPECT_EQ(text_at(report, {"pid"}), std::to_string(program.pid()));
    EXPECT_EQ(text_at(report, {"working_directory_matches_exe_directory"}), "false") << "started in another folder";
    EXPECT_EQ(text_at(report, {"adjacent_recognition_pack_exists"}), "false");
    EXPECT_EQ(text_at(report, {"recognition_pack_valid"}), "true");
    const std::string text = json::compact_json_text(report);
    EXPECT_EQ(text.find('/'), std::string::npos) << text;
    EXPECT_EQ(value_of("diagnostics", json::Object{{"ignored", 1}}), report);

    // Started from the program's own folder (with a data folder of its own: one program
    // per data folder).
    test_support::Sandbox its_box;
    test_support::Program in_its_folder({}, its_box.env(its_box.data_dir.string()),
                                        fs::path(VKR_EXECUTABLE_PATH).parent_path());
    test_support::PageSession its_page(in_its_folder);
    const json::Value its_report = parse(its_page.invoke("input_action", R"({"action":"diagnostics","data":null})"));
    EXPECT_EQ(text_at(its_report, {"value", "working_directory_matches_exe_directory"}), "true");
    in_its_folder.terminate();
}

}  // namespace
}  // namespace vkr
