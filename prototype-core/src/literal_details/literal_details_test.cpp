/*
 * Runs the extractor on short texts and compares the complete list of observations, including
 * order and byte spans, with what is expected. A helper reads the JSON result back into plain
 * structs so that a mismatch prints in a readable form. Further tests cover row order, byte
 * offsets after multi-byte text, the cap and the exact JSON shape. The last one feeds hand-written
 * observations to the bus controller collectors, without the extractor.
 */
#include "literal_details/literal_details.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"

namespace vkr::dorer {
namespace {

// Equality compares all five members, so a test fails on a wrong span or status as well as on a
// wrong literal.
struct Seen {
    std::string kind;
    std::string raw;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string status;
    friend bool operator==(const Seen&, const Seen&) = default;
};

// GoogleTest uses this to print a failed comparison. The mixed brackets show that the end offset
// is exclusive.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << s.kind << " '" << s.raw << "' [" << s.start << "," << s.end << ") " << s.status;
}

// Keeps the order of the JSON list, which the tests rely on. Each observation must carry the five
// members read here.
std::vector<Seen> observations_of(std::string_view text) {
    const json::Value result = extract_literal_details(text);
    std::vector<Seen> seen;
    for (const json::Value& o : result.get("observations")->as_array()) {
        seen.push_back({o.get("kind")->as_string(), o.get("raw")->as_string(), *o.get("start_byte")->get_u64(),
                        *o.get("end_byte")->get_u64(), o.get("status")->as_string()});
    }
    return seen;
}

// The statuses are spelled out instead of taken from the header, so a change to the written value
// makes these tests fail.
constexpr std::string_view kUnverified = "LITERAL_UNVERIFIED";
constexpr std::string_view kUncertain = "UNCERTAIN_GLYPH_NO_CHARACTER_REPAIR";

TEST(ExtractLiteralDetails, ReportsEachLiteralVerbatimWithItsByteSpan) {
    struct Case {
        std::string text;
        std::vector<Seen> expected;
    };
    // The spans cover the capture only: in "AOP PANIC - pulse pearl - power(2) @x" the literal
    // starts after 12 bytes and is 22 long, hence 12 to 34. PANIC and DORER forms are paired to
    // show that both wordings match. In the case with four observations the order is that of the
    // rows, so the mailbox text at byte 16 comes after the client at byte 65.
    const Case cases[] = {
        {"Userspace watchdog timeout: no successful checkins from com.apple.thermalmonitord",
         {{"WATCHDOG_SERVICE", "com.apple.thermalmonitord", 56, 81, std::string(kUnverified)}}},
        {"bus i2cO stuck", {{"BUS_CONTROLLER", "i2cO", 4, 8, std::string(kUncertain)}}},
        {"bus i2c4 stuck", {{"BUS_CONTROLLER", "i2c4", 4, 8, std::string(kUnverified)}}},
        {"Exception class=0x2f000000 x", {{"EXCEPTION_CLASS", "0x2f000000", 16, 26, std::string(kUnverified)}}},
        {"Exception class: Ox2f000000 x", {{"EXCEPTION_CLASS", "Ox2f000000", 17, 27, std::string(kUncertain)}}},
        {"token TA1I here", {{"TECHNICAL_TOKEN", "TA1I", 6, 10, std::string(kUncertain)}}},
        {"token TA12 here", {{"TECHNICAL_TOKEN", "TA12", 6, 10, std::string(kUnverified)}}},
        {"AOP PANIC - pulse pearl - power(2) @x",
         {{"AOP_TASK_CONTEXT", "pulse pearl - power(2)", 12, 34, std::string(kUnverified)}}},
        {"AOP DORER - pulse pearl - power(2)",
         {{"AOP_TASK_CONTEXT", "pulse pearl - power(2)", 12, 34, std::string(kUnverified)}}},
        {"SEP Panic: :sks /sks exception",
         {{"SEP_TASK_CONTEXT", "sks /sks exception", 12, 30, std::string(kUnverified)}}},
        {"SEP Dorer::sks/sks", {{"SEP_TASK_CONTEXT", "sks/sks", 11, 18, std::string(kUnverified)}}},
        {"ans2 recoverable dorer-unexpected link down",
         {{"STORAGE_LINK_CONTEXT", "ans2 recoverable dorer-unexpected link down", 0, 43, std::string(kUnverified)}}},
        {"ANS2 Recoverable Panic - Unexpected link down",
         {{"STORAGE_LINK_CONTEXT", "ANS2 Recoverable Panic - Unexpected link down", 0, 45, std::string(kUnverified)}}},
        {"DCP DORER-RTKit endpoint timeout",
         {{"DCP_TIMEOUT_CONTEXT", "RTKit endpoint timeout", 10, 32, std::string(kUnverified)}}},
        {"DCP PANIC - RTKit endpoint timeout",
         {{"DCP_TIMEOUT_CONTEXT", "RTKit endpoint timeout", 12, 34, std::string(kUnverified)}}},
        {"- RTKitTask(12) OUTBOX3 not ready - i2c3_checkInterrupts Client: AOP/opt~/dev~/power",
         {{"RTKIT_TASK", "RTKitTask(12)", 2, 15, std::string(kUnverified)},
          {"BUS_CONTROLLER", "i2c3", 36, 40, std::string(kUnverified)},
          {"RTKIT_CLIENT", "AOP/opt~/dev~/power", 65, 84, std::string(kUnverified)},
          {"MAILBOX_CONTEXT", "OUTBOX3 not ready", 16, 33, std::string(kUnverified)}}},
        {"SMC target/d12V ok", {{"SMC_TARGET", "d12V", 11, 15, std::string(kUnverified)}}},
        {"", {}},
    };
    // The text is streamed so that a failure names its case.
    for (const Case& c : cases) EXPECT_EQ(observations_of(c.text), c.expected) << c.text;
}

TEST(ExtractLiteralDetails, RunsTheRowsInOrderAndNeverMergesSpans) {
    // Offsets run on across the line break. The first line takes 74 bytes with its newline, and
    // the 30 bytes up to the assertion text bring its start to 104.
    const std::string text =
        "i2c2::_checkBusStatus Unexpected bus status 0x12 for device audio-speaker\n"
        "SMC PANIC - ASSERTION FAILED: sensor array at target/d331Vtarget.cpp:412\n";
    // Two rows may read the same bytes: the target at 127 to 131 lies inside the assertion text at
    // 104 to 146, and both are reported. The device comes first although it stands at byte 60,
    // because its row is tried first.
    const std::vector<Seen> expected{
        {"I2C_DEVICE", "audio-speaker", 60, 73, std::string(kUnverified)},
        {"BUS_CONTROLLER", "i2c2", 0, 4, std::string(kUnverified)},
        {"ASSERTION_CONTEXT", "sensor array at target/d331Vtarget.cpp:412", 104, 146, std::string(kUnverified)},
        {"I2C_FUNCTION", "_checkBusStatus", 6, 21, std::string(kUnverified)},
        // "d331V" runs into "target.cpp", so only the row for the joined form reads it.
        {"SMC_TARGET", "d331", 127, 131, std::string(kUnverified)},
    };
    EXPECT_EQ(observations_of(text), expected);
}

TEST(ExtractLiteralDetails, CountsOffsetsInBytesAfterMultiByteText) {
    const std::string text = "lỗi nguồn: i2c7";  // "ỗ" and "ồ" are three bytes each
    const std::vector<Seen> seen = observations_of(text);
    // Stops the test here on a wrong count, since the lines below index the first element.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].start, text.find("i2c7"));
    // Eleven characters stand before the literal, but the two accented vowels of three bytes each
    // add four, which gives 15.
    EXPECT_EQ(seen[0].start, 15u);
}

TEST(ExtractLiteralDetails, StopsAtNinetySixObservationsEarliestRowsFirst) {
    std::string text;
    // The RTKit versions are put first in the text, so only the row order can bring the bus
    // controllers to the front. Together there are 110 candidates for 96 places.
    for (int i = 0; i < 90; ++i) text += "RTKit-v" + std::to_string(i) + " ";
    for (int i = 0; i < 20; ++i) text += "i2c" + std::to_string(i) + " ";
    const std::vector<Seen> seen = observations_of(text);
    ASSERT_EQ(seen.size(), kMaxLiteralObservations);
    // The bus controllers come from an earlier row than the RTKit versions.
    EXPECT_EQ(seen[0].kind, "BUS_CONTROLLER");
    // The 20 bus controllers fill places 0 to 19.
    EXPECT_EQ(seen[19].kind, "BUS_CONTROLLER");
    EXPECT_EQ(seen[20].kind, "RTKIT_VERSION");
    // 96 less 20 leaves 76 places for versions, numbered 0 to 75.
    EXPECT_EQ(seen.back().raw, "RTKit-v75");
}

TEST(ExtractLiteralDetails, ClaimsNoMeaningAndNoCause) {
    const json::Value result = extract_literal_details("i2c4");
    // Pins the whole output. The keys are expected in alphabetical order, not in the order in
    // which the extractor lists them.
    EXPECT_EQ(json::compact_json_text(result),
              R"({"observations":[{"component_meaning":null,"end_byte":4,"kind":"BUS_CONTROLLER","raw":"i2c4",)"
              R"("relative_to":"PARSED_DORER_STRING","start_byte":0,"status":"LITERAL_UNVERIFIED"}],)"
              R"("physical_cause_confirmed":false})");
}

TEST(LiteralDetails, BusControllerLiteralsNeedExactKindStatusAndAStringRaw) {
    // The first three items each break one condition: the kind in lower case, a status with a
    // suffix, and a raw value that is a number. The last two are accepted and differ only in case.
    const json::Value items = json::json_value_from_str(
        R"([{"kind":"bus_controller","status":"LITERAL_UNVERIFIED","raw":"a"},)"
        R"({"kind":"BUS_CONTROLLER","status":"LITERAL_UNVERIFIED_X","raw":"b"},)"
        R"({"kind":"BUS_CONTROLLER","status":"LITERAL_UNVERIFIED","raw":7},)"
        R"({"kind":"BUS_CONTROLLER","status":"LITERAL_UNVERIFIED","raw":"I2C3 Check9"},)"
        R"({"kind":"BUS_CONTROLLER","status":"LITERAL_UNVERIFIED","raw":"i2c3 check9"}])")
                                  .value();
    // Both accepted items appear, because the list form keeps repeats.
    EXPECT_EQ(collect_bus_controller_literal_texts(items.as_array()), (std::vector<std::string>{"i2c3 check9", "i2c3 check9"}));
    // After lower-casing the two texts are equal, so the set holds one.
    EXPECT_EQ(collect_bus_controller_literal_set(&items).size(), 1u);
    EXPECT_TRUE(collect_bus_controller_literal_set(nullptr).empty());
}

}  // namespace
}  // namespace vkr::dorer
