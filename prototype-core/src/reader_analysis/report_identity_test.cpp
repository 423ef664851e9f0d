// What identifies a report stands where one of a few words does: a JSON string without them is
// passed over unread, so a word missed here would lose a report inside a document.
#include "reader_analysis/report_identity.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vkr::dorer {
namespace {

// Each pattern through a line as reports write it, that holds its own word and no other of
// them: a word left out of the list is missed by its row.
TEST(ReportIdentity, EachPatternsLineHoldsAWordItNeeds) {
    const std::string_view lines[] = {
        R"("incident_id":"9D3B7F21-6C4A-4E58-B1D0-2A7E5C9F8B36")",
        "Incident Identifier: 9D3B7F21-6C4A-4E58-B1D0-2A7E5C9F8B36",
        R"("incident" : "9D3B7F21-6C4A-4E58-B1D0-2A7E5C9F8B36")",
        R"("timestamp":"2025-09-02 16:41:19.00 +0700")",
        R"("date" : "2025-09-02 16:41:07.63 +0700")",
        "Date/Time:        2025-09-02 16:41:07.63 +0700",
        R"("product" : "iPhone13,2")",
        "Hardware Model:      iPhone13,2",
        R"("product":"iPad13,1")",
        R"x("os_version":"iPhone OS 17.2 (21C62)")x",
        "OS version: 21C62",
        R"x("build" : "iPhone OS 17.2 (21C62)")x",
        R"("build":"21C62")",
        "panic(cpu 2 caller 0xfffffff0291c7e34): userspace watchdog timeout",
        "no successful checkins from thermalmonitord in 180 seconds",
        "service: thermalmonitord (3 induced crashes)",
        "Missing sensor(s): mic2",
        "Boot session UUID: 4E7A1C93-0B5D-4F26-8E3A-91C4D7B2F605",
        "Kernel slide:      0x0000000021b94000",
    };
    std::set<IdentityForm> forms;
    for (const std::string_view line : lines) {
        SCOPED_TRACE(line);
        const std::vector<IdentityReading> readings = read_identity(line).value();
        EXPECT_FALSE(readings.empty());
        for (const IdentityReading& reading : readings) forms.insert(reading.form);
        EXPECT_TRUE(may_hold_identity(line));
    }
    // Every pattern is asked, through every form it reads.
    EXPECT_EQ(forms.size(), kIdentityForms);
}

TEST(ReportIdentity, ATextWithoutTheWordsHoldsNoReadingUnlessALetterIsWrittenOtherwise) {
    struct Case {
        const char* edge;
        std::string text;     // as a JSON string's contents write it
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
