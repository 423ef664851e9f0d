// Every shape of text around a report (notes, quotes, copies, screenshots, two reports), on
// the paste and file road and on the photo road: one report reads as its file alone reads,
// two say so and read neither.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/file_io.h"
#include "json/writer.h"
#include "ocr_observation/text_observation.h"
#include "reader_analysis/reader_analysis.h"
#include "reader_analysis/reader_dorer_text.h"
#include "reader_analysis/reply_at_for_tests.h"
#include "reader_analysis/report_shapes_for_tests.h"

namespace vkr::dorer {
namespace {

using for_tests::at;
using for_tests::packs;

constexpr std::string_view kSeveral = "MULTIPLE_DORER_OR_INCIDENT_FRAGMENTS_NOT_MERGED";

bool says_several(const json::Value& reply, std::initializer_list<std::string_view> warnings) {
    return at(reply, warnings).find(kSeveral) != std::string::npos;
}

// What a reading of one report shows of it: its phone, its family and its watchdog.
void expect_reads_as(const json::Value& reading, const json::Value& file) {
    for (const auto path : {std::initializer_list<std::string_view>{"device_info", "model_identifier"},
                            {"recognition", "primary_family"},
                            {"watchdog", "missing_sensors"},
                            {"watchdog", "watchdog_service"},
                            {"watchdog", "watchdog_induced_crashes"}}) {
        EXPECT_EQ(at(reading, path), at(file, path)) << *path.begin();
    }
}

TEST(ShapesPastedOrOpened, ReadAsTheirFileOrSayTheyHoldSeveral) {
    for (const shapes::Shape& shape : shapes::shapes()) {
        for (const std::optional<std::string_view> name : {std::optional<std::string_view>(), std::optional<std::string_view>("log.ips")}) {
            SCOPED_TRACE(shape.name + (name ? " (opened)" : " (pasted)"));
            const json::Value reading = reader_analyze(shape.text, name);
            // Several: the reply says so and reads neither (not even a whole first report).
            EXPECT_EQ(says_several(reading, {"parse_warnings"}), shape.several);
            if (shape.several) {
                EXPECT_EQ(at(reading, {"dorer_string"}), R"("")");
                continue;
            }
            if (shape.file.empty()) continue;
            const json::Value file = reader_analyze(shape.file, name);
            ASSERT_NE(at(file, {"recognition", "primary_family"}), R"("INSUFFICIENT")");
            expect_reads_as(reading, file);
            if (shape.whole) {
                EXPECT_EQ(at(reading, {"input_integrity"}), at(file, {"input_integrity"}));
            }
        }
    }
}

TEST(ShapesFromAPhoto, ReadAsTheirFileOrSayTheyHoldSeveral) {
    const ReaderDorerText reader(packs());
    for (const shapes::Shape& shape : shapes::shapes()) {
        SCOPED_TRACE(shape.name);
        const json::Value reading = ocr::ocr_dorer_observation(shape.text, packs(), &reader).value();
        EXPECT_EQ(says_several(reading, {"parsed", "parse_warnings"}), shape.several);
        EXPECT_EQ(at(reading, {"review_required"}), "true");
        if (shape.several) {
            EXPECT_EQ(at(reading, {"parsed", "dorer_string"}), R"("")");
            EXPECT_EQ(at(reading, {"watchdog", "missing_sensors"}), "[]");
            EXPECT_EQ(at(reading, {"recognition", "primary_family"}), R"("INSUFFICIENT")");
            continue;
        }
        if (shape.file.empty()) continue;
        const json::Value file = ocr::ocr_dorer_observation(shape.file, packs(), &reader).value();
        ASSERT_NE(at(file, {"recognition", "primary_family"}), R"("INSUFFICIENT")");
        expect_reads_as(reading, file);
    }
}

// Screenshots of a shop's documents that keep a report JSON-escaped in a string, as the
// engine read them: wrapped at the screen's width, quotes curled, the escaped quote at a line's
// start read as a V, a one read as an l, a cpu's 0 read as ®. Each reads as its report's photo
// reads: an iPhone 13 Pro Max's microphone watchdog (the model read, or offered to confirm
// where the engine misread it), whatever the key that holds it says; or two phones' reports,
// whose panic lines say plainly different things, several, whatever form each report takes. A
// web page's intake form writes the report's quotes as "&quot;", a service record's YAML string
// escapes them (the escaped quote before the product read as a V): their photos keep the model,
// the iOS version and the build their report's own photo shows, one build line's OS read as 0S
// included. A Markdown note's product read with a glyph more (iPhonel17,4: 17,4 or 11,4) offers
// the one its own summary line names. A form whose field holds the report from the tag's own
// line keeps the report's header, and its iOS version, pasted and photographed.
TEST(DocumentsFromAPhoto, ReadAsTheirReportsPhotoOrSayTheyHoldSeveral) {
    const std::filesystem::path reports =
        std::filesystem::path(VKR_TEST_DATA_DIR).parent_path().parent_path().parent_path().parent_path() /
        "web/src/knowledge/fixtures/reports";
    const struct {
        const char* file;
        bool several;
        const char* family;
        const char* model;      // read
        const char* candidate;  // offered to confirm; "<absent>" when none is
        const char* ios_version;
        const char* ios_build;
    } cases[] = {
        {"thermal-mic1-13promax-17-5-rma-sheet-panic-log.ocr.txt", false, R"("THERMAL_WATCHDOG")", "null",
         R"("iPhone14,3")", R"("17.5.1")", R"("21F90")"},
        {"thermal-mic1-13promax-17-5-rma-sheet-log.ocr.txt", false, R"("THERMAL_WATCHDOG")", "null", R"("iPhone14,3")",
         R"("17.5.1")", R"("21F90")"},
        {"thermal-mic1-13promax-17-5-helpdesk-ticket.ocr.txt", false, R"("THERMAL_WATCHDOG")", R"("iPhone14,3")",
         "<absent>", R"("17.5.1")", R"("21F90")"},
        {"several-phones-slack-export.ocr.txt", true, R"("INSUFFICIENT")", "null", "<absent>", "null", "null"},
        // An escaped .ips in one message, a text report (no escaped quote in it) in the next.
        {"several-phones-telegram-export.ocr.txt", true, R"("INSUFFICIENT")", "null", "<absent>", "null", "null"},
        {"thermal-mic2-14pro-18-0-1-html-intake-form.ocr.txt", false, R"("THERMAL_WATCHDOG")", "null",
         R"("iPhone15,2")", R"("18.0.1")", R"("22A3370")"},
        {"thermal-mic1-15pro-17-4-1-yaml-service-record.ocr.txt", false, R"("THERMAL_WATCHDOG")", R"("iPhone16,1")",
         "<absent>", R"("17.4.1")", R"("21E236")"},
        {"thermal-mic2-14pro-18-0-1-html-form-log-on-tag-line.ocr.txt", false, R"("THERMAL_WATCHDOG")", "null",
         R"("iPhone15,2")", R"("18.0.1")", R"("22A3370")"},
        {"thermal-mic1-16plus-18-1-markdown-note.ocr.txt", false, R"("THERMAL_WATCHDOG")", "null", R"("iPhone17,4")",
         R"("18.1")", R"("22B83")"},
    };
    const ReaderDorerText reader(packs());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string text = read_file_bytes((reports / c.file).string()).value();
        const json::Value photo = ocr::ocr_dorer_observation(text, packs(), &reader).value();
        EXPECT_EQ(says_several(photo, {"parsed", "parse_warnings"}), c.several);
        EXPECT_EQ(at(photo, {"recognition", "primary_family"}), c.family);
        EXPECT_EQ(at(photo, {"device_info", "model_identifier"}), c.model);
        EXPECT_EQ(at(photo, {"device_info", "model_candidate", "value"}), c.candidate);
        EXPECT_EQ(at(photo, {"device_info", "ios_version"}), c.ios_version);
        EXPECT_EQ(at(photo, {"device_info", "ios_build"}), c.ios_build);
        // Pasted, the same text reads the same.
        const json::Value pasted = reader_analyze(text);
        EXPECT_EQ(says_several(pasted, {"parse_warnings"}), c.several);
        EXPECT_EQ(at(pasted, {"recognition", "primary_family"}), c.family);
        EXPECT_EQ(at(pasted, {"device_info", "ios_version"}), c.ios_version);
    }
}

}  // namespace
}  // namespace vkr::dorer
