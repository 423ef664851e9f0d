// What identifies a report stands where one of a few words does: a string or a cell without
// them is passed over unread, so a word missed here would lose a report inside a document.
#include "reader_analysis/report_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "reader_analysis/reply_at_for_tests.h"
#include "reader_analysis/report_shapes_for_tests.h"

namespace vkr::dorer {
namespace {

// The module's reports: its files, and the shapes reports arrive in.
std::vector<std::string> report_texts() {
    std::vector<std::string> texts;
    for (const auto& entry : std::filesystem::directory_iterator(VKR_TEST_DATA_DIR)) {
        texts.push_back(for_tests::fixture(entry.path().filename().string()));
    }
    for (const shapes::Shape& shape : shapes::shapes()) texts.push_back(shape.text);
    texts.push_back(shapes::iphone7_text_report());
    texts.push_back(shapes::iphone8plus_smc_ips());
    for (const shapes::Ios12Report& report : shapes::ios12_reports()) texts.push_back(shapes::ios12_ips(report));
    return texts;
}

TEST(ReportIdentity, EveryReadingsLineHoldsAWordItsPatternNeeds) {
    std::set<IdentityForm> forms;
    for (const std::string& text : report_texts()) {
        const std::vector<IdentityReading> readings = read_identity(text).value();
        for (const IdentityReading& reading : readings) {
            // The reading's own line from where it starts: what a JSON string or a cell holds of it.
            const size_t end = text.find('\n', reading.begin);
            const std::string_view line =
                std::string_view(text).substr(reading.begin, end == std::string::npos ? end : end - reading.begin);
            const std::vector<IdentityReading> own_readings = read_identity(line).value();
            for (const IdentityReading& own : own_readings) {
                forms.insert(own.form);
                EXPECT_TRUE(may_hold_identity(line)) << line;
            }
        }
    }
    // Each pattern is asked, through every form it reads.
    EXPECT_EQ(forms.size(), kIdentityForms);
}

TEST(ReportIdentity, ATextWithoutTheWordsHoldsNoReadingUnlessALetterIsWrittenOtherwise) {
    struct Case {
        const char* edge;
        std::string text;     // as a JSON string's contents or a cell write it
        std::string decoded;  // what it stands for
        bool may;
    } cases[] = {
        {"a customer's words", "Khách báo máy panic liên tục, sáng nay lại bị panic", "", false},
        {"a log's message", "kernel panic, restarting", "", false},
        {"a letter as a JSON escape", "panic(cpu 2 \\u0063aller 0xfffffff0291c7e34): userspace watchdog timeout",
         "panic(cpu 2 caller 0xfffffff0291c7e34): userspace watchdog timeout", true},
        {"the long s, which a caseless pattern takes for an s", "Missing \u017Fensor(s): mic2",
         "Missing \u017Fensor(s): mic2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        EXPECT_EQ(may_hold_identity(c.text), c.may);
        // Where the words are missing, only a letter written otherwise can hold a reading.
        const std::vector<IdentityReading> readings = read_identity(c.may ? c.decoded : c.text).value();
        EXPECT_EQ(readings.empty(), !c.may);
    }
}

}  // namespace
}  // namespace vkr::dorer
