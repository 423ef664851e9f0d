/*
 * Runs texts built in the code through parse_dorer_log and compares the resulting record with the
 * expected form, fields and notes. The tests go from choosing the form, through notes that stand
 * beside the report's objects, to the JSON fields, the labelled legacy text and the repair of
 * bytes. Two take another way in: one rebuilds the record from unsieved JSON values with
 * extract_ips_fields as a second opinion on the parser's own, and the last calls
 * legacy_header_value directly. Tests share no changing state, just the constants below and two
 * helpers. parse_warnings is compared as a whole list, so a change in the order of notes fails a
 * test as surely as a missing one.
 */
#include "dorer_core/parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dorer_core/parse_warnings.h"
#include "dorer_core/parsed_log_json.h"
#include "json/reader.h"
#include "json/writer.h"
#include "record_lists/capped_list_for_tests.h"

namespace vkr::dorer {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Made into strings once, so that the expected lists of std::string below can be written from them
// and compared with parse_warnings in one step.
const std::string kNoModel(kWarnNoModel);
const std::string kNoIos(kWarnNoIos);
const std::string kObjectTwo(kWarnObjectTwoUnreadable);
const std::string kUnrecognised(kWarnUnrecognisedFormat);
const std::string kNoDorer(kWarnNoDorerString);
const std::string kNoDorerLine(kWarnNoDorerStringLine);

// The number of values read, and whether reading broke off, picks the form. None gives Unsupported
// with the single unrecognised note; one clean value gives SingleJson; one value followed by
// something unreadable gives Unsupported with the object-two note; two or more give IpsTwoObject.
// The notes come in a fixed order: model, iOS, the count or object-two note, then the missing
// panic text.
TEST(ParseDorerLogFormat, DecidesTheFormAndItsWarningsFromTheValuesRead) {
    struct Case {
        std::string name;
        std::string input;
        DorerLogFormat format;
        std::vector<std::string> warnings;
    };
    // The delimiter j is needed because the text holds a closing bracket followed by a quote,
    // after 21C62, which would end a plain raw string there.
    const std::string header = R"j({"bug_type":"210","incident_id":"A","os_version":"iPhone OS 17.2 (21C62)"})j";
    const std::string body = R"({"product":"iPhone14,2","panicString":"panic(cpu 0 caller 0x1): x"})";
    // In the truncated case the product stands complete before the cut, yet the missing-model note
    // is expected: this record takes nothing from the broken second object, while the iOS version
    // still comes from the whole header. "true story" reads one value and then fails, so it gets
    // the object-two note, whereas "truestory" reads none. The 10000 nested arrays are well formed
    // and are refused for their depth alone.
    const Case cases[] = {
        {"empty", "", DorerLogFormat::Unsupported, {kUnrecognised}},
        {"blank", " \t\r\n\u3000", DorerLogFormat::Unsupported, {kUnrecognised}},
        {"only a byte-order mark", "\xEF\xBB\xBF", DorerLogFormat::Unsupported, {kUnrecognised}},
        {"two objects", header + "\n" + body, DorerLogFormat::IpsTwoObject, {}},
        {"three objects", header + body + "{}", DorerLogFormat::IpsTwoObject,
         {"File chứa 3 JSON object, chỉ dùng 2 object đầu tiên."}},
        {"three objects, no model or iOS", "{}{}{}", DorerLogFormat::IpsTwoObject,
         {kNoModel, kNoIos, "File chứa 3 JSON object, chỉ dùng 2 object đầu tiên.", kNoDorer}},
        {"header and truncated body", header + "\n{\"product\":\"iPhone14,2\",\"panicStr",
         DorerLogFormat::Unsupported, {kNoModel, kObjectTwo}},
        {"one value and words after it", "true story", DorerLogFormat::Unsupported, {kNoModel, kNoIos, kObjectTwo}},
        {"a literal glued to a word reads nothing", "truestory", DorerLogFormat::Unsupported, {kUnrecognised}},
        {"single object", body, DorerLogFormat::SingleJson, {kNoIos}},
        {"single scalar", "42", DorerLogFormat::SingleJson, {kNoModel, kNoIos, kNoDorer}},
        {"too deep to read", std::string(10000, '[') + std::string(10000, ']'), DorerLogFormat::Unsupported,
         {kUnrecognised}},
    };
    // EXPECT lets the remaining cases run after a failure, and the streamed name tells which row
    // it was.
    for (const Case& c : cases) {
        const ParsedDorerLog record = parse_dorer_log(c.input);
        EXPECT_EQ(record.format, c.format) << c.name;
        EXPECT_EQ(record.parse_warnings, c.warnings) << c.name;
    }
}

// Covers a whole report in one piece. Inside the raw strings the \n is a JSON escape that the
// reader must decode, while the "\n" on its own between them is the real line break separating the
// two objects.
TEST(ParseDorerLogFormat, ReadsTheTwoObjectReportAsItsDevicesWriteIt) {
    const std::string report =
        R"j({"bug_type":"210","timestamp":"2024-03-11 09:14:52.00 +0700","os_version":"iPhone OS 16.1.1 (20B101)",)j"
        R"("incident_id":"5E0A6B8C"})"
        "\n"
        R"j({"build":"iPhone OS 16.1.1 (20B101)","product":"iPhone14,2","incident":"5E0A6B8C",)j"
        R"("crashReporterKey":"3f1c9e0a","panicString":"panic(cpu 3 caller 0xfffffff02a1c3f58): SEP Panic: :sks /sks\n)"
        R"(Debugger message: panic\n","osVersion":{"train":"iPhone OS 16.1.1","build":"20B101"}})";
    const ParsedDorerLog record = parse_dorer_log(report, "crash.ips");
    EXPECT_EQ(record.format, DorerLogFormat::IpsTwoObject);
    EXPECT_EQ(record.incident_id, "5E0A6B8C");
    EXPECT_EQ(record.bug_type, "210");
    EXPECT_EQ(record.timestamp, "2024-03-11 09:14:52.00 +0700");
    EXPECT_EQ(record.device_identifier, "iPhone14,2");
    // In the JSON forms the product fills the identifier alone; the model stays absent, and no
    // missing-model note follows from that. The legacy form fills both from one label.
    EXPECT_EQ(record.device_model, std::nullopt);
    // The text comes from the header. The body's osVersion is an object, not a text, so it could
    // not serve as the value itself.
    EXPECT_EQ(record.os_version, "iPhone OS 16.1.1 (20B101)");
    // The line break at the end is kept: panic text from JSON is not trimmed, unlike the legacy
    // text, which loses its trailing blank lines.
    EXPECT_EQ(record.dorer_string,
              "panic(cpu 3 caller 0xfffffff02a1c3f58): SEP Panic: :sks /sks\nDebugger message: panic\n");
    EXPECT_EQ(record.dorer_family, "sep");
    EXPECT_EQ(record.crash_reporter_key, "3f1c9e0a");
    EXPECT_EQ(record.source_filename, "crash.ips");
    EXPECT_THAT(record.parse_warnings, IsEmpty());
}

// Each "1 " takes two bytes, so the input is 2,000,000 bytes long and holds 1,000,000 values. The
// exact total must appear in the note although the record uses just the first two. With no object
// in the text, the numbers themselves count as the values.
TEST(ParseDorerLogFormat, CountsAMillionTinyValuesWithoutKeepingThem) {
    std::string input;
    input.reserve(2'000'000);
    for (int i = 0; i < 1'000'000; ++i) input += "1 ";
    const ParsedDorerLog record = parse_dorer_log(input);
    EXPECT_EQ(record.format, DorerLogFormat::IpsTwoObject);
    EXPECT_THAT(record.parse_warnings,
                ElementsAre(kNoModel, kNoIos, "File chứa 1000000 JSON object, chỉ dùng 2 object đầu tiên.", kNoDorer));
}

// A note kept with a report (the customer's words in quotes, a tray number) is a JSON value
// too, on a line above or below the report's objects: it is no part of the report, which
// reads as its file alone does, whatever stands around the note.
TEST(ParseDorerLogNotes, ANoteBesideTheReportsObjectsIsNoPartOfIt) {
    const std::string header =
        R"j({"bug_type":"210","incident_id":"99887766-5544","os_version":"iPhone OS 15.7 (19H12)"})j";
    const std::string body =
        R"({"product":"iPhone10,6","panicString":"panic(cpu 1 caller 0xfffffff01e6f7a8b): i2c2::_checkBusStatus"})";
    const std::string report = header + "\n" + body + "\n";
    const std::string single = body + "\n";
    // The quotes make the whole sentence one JSON string, so the comma and the digits in it are
    // not read as values of their own.
    const std::string quote = "\"anh ơi máy em bị panic i2c gì đó, 5 phút tắt 1 lần\"";
    // Taken as ordinary values, "15", header and body would make three: the number would serve as
    // header, the header as body, and a count note would be added. Equality with the file alone
    // shows that a note is left out of both the choice and the count. Words that follow a note
    // below the report do no harm either, even though they cannot be read as JSON.
    struct Case {
        const char* shape;
        std::string text;
        // A reference to report or single above, which therefore have to outlive the table.
        const std::string& file;
    } cases[] = {
        {"a quoted note above", quote + "\n" + report, report},
        {"a quoted note above, a blank line after it", quote + "\n\n" + report, report},
        {"a quoted note on the header's line", quote + " " + report, report},
        {"a number above", "15\n" + report, report},
        {"a number above, a blank line after it", "15\n\n" + report, report},
        {"a note of each kind above", quote + "\n15\n" + report, report},
        {"a literal above", "null\n" + report, report},
        {"a quoted note below", report + "\n" + quote + "\n", report},
        {"a number below", report + "15", report},
        {"a number and the poster's words below", report + "\n3 lần restart trong 1 giờ\n", report},
        {"a quoted note and words after its quote below", report + "\"Khách nói\" (3 lần/ngày)\n", report},
        {"a number between the header and the body", header + "\n15\n" + body + "\n", report},
        {"a quoted note above a single object", quote + "\n" + single, single},
        {"a quoted note and words below a single object", single + quote + " rồi restart\n", single},
    };
    // Guards the comparisons below: if the plain report itself were not recognised, two equally
    // unreadable records would still match and the cases would prove nothing.
    const ParsedDorerLog alone = parse_dorer_log(report);
    ASSERT_EQ(alone.format, DorerLogFormat::IpsTwoObject);
    ASSERT_THAT(alone.parse_warnings, IsEmpty());
    // The JSON text shows readable differences when a case fails; the comparison of the records
    // themselves then covers the rest.
    const auto json_form = [](const ParsedDorerLog& record) {
        return json::compact_json_text(parsed_dorer_log_to_json_value(record));
    };
    for (const Case& c : cases) {
        // Both readings get the same file name because the record stores it, and a difference
        // there would break the equality.
        const ParsedDorerLog read = parse_dorer_log(c.text, "report.ips");
        const ParsedDorerLog file = parse_dorer_log(c.file, "report.ips");
        EXPECT_EQ(json_form(read), json_form(file)) << c.shape;
        EXPECT_EQ(read, file) << c.shape;  // the members the JSON form leaves out too
    }
}

// Passing notes over hides nothing the report's own values say: a third object is counted, a
// broken one is broken, words right after an object are no note; a text of notes alone reads
// as the values it holds.
TEST(ParseDorerLogNotes, TheReportsOwnValuesDecideTheFormAsBefore) {
    const std::string header = R"j({"bug_type":"210","os_version":"iPhone OS 17.2 (21C62)"})j";
    const std::string body = R"({"product":"iPhone14,2","panicString":"panic(cpu 0 caller 0x1): x"})";
    struct Case {
        const char* shape;
        std::string input;
        DorerLogFormat format;
        std::vector<std::string> warnings;
    };
    // In the first case five values are read, 15, header, body, "note" and {}, but the count note
    // says 3, since just the objects count once there are any. A note above a cut header does not
    // step in as the first value, so the result is plainly unrecognised. "15abc" is no note, as a
    // number glued to letters does not read, and it stops the reading before the report is
    // reached. Without any object, notes are ordinary values again.
    const Case cases[] = {
        {"a third object beside a note", "15\n" + header + body + "\n\"note\"\n{}", DorerLogFormat::IpsTwoObject,
         {"File chứa 3 JSON object, chỉ dùng 2 object đầu tiên."}},
        {"a note above a cut body", "15\n" + header + "\n{\"product\":\"iPhone14,2\",\"panicStr",
         DorerLogFormat::Unsupported, {kNoModel, kObjectTwo}},
        {"a note above a cut header", "\"note\"\n{\"bug_type\":\"21", DorerLogFormat::Unsupported, {kUnrecognised}},
        {"words right after a single object", body + " words", DorerLogFormat::Unsupported, {kNoIos, kObjectTwo}},
        {"a note that does not read, above the report", "15abc\n" + header + body, DorerLogFormat::Unsupported,
         {kUnrecognised}},
        {"a quoted note and words alone", "\"note\" words", DorerLogFormat::Unsupported, {kNoModel, kNoIos, kObjectTwo}},
        {"two notes alone", "\"a\" 15", DorerLogFormat::IpsTwoObject, {kNoModel, kNoIos, kNoDorer}},
        {"three notes alone", "1 2 3", DorerLogFormat::IpsTwoObject,
         {kNoModel, kNoIos, "File chứa 3 JSON object, chỉ dùng 2 object đầu tiên.", kNoDorer}},
    };
    for (const Case& c : cases) {
        const ParsedDorerLog record = parse_dorer_log(c.input);
        EXPECT_EQ(record.format, c.format) << c.shape;
        EXPECT_EQ(record.parse_warnings, c.warnings) << c.shape;
    }
}

// The family is checked too, because it is worked out from the panic text and so shows that the
// text found under each spelling went on to the later step.
TEST(ParseDorerLogFields, ReadsBothWordingsOfThePanicKey) {
    for (std::string_view key : {"dorerString", "panicString", "PANICSTRING", "DorerString"}) {
        const std::string body = "{\"" + std::string(key) + "\":\"panic(cpu 1 caller 0x2): watchdog timeout\"}";
        const ParsedDorerLog record = parse_dorer_log(body);
        EXPECT_EQ(record.dorer_string, "panic(cpu 1 caller 0x2): watchdog timeout") << key;
        EXPECT_EQ(record.dorer_family, "watchdog") << key;
    }
}

// bug_type is the bare number 210 here and must come out as the text "210", the same as when a
// report writes it in quotes.
TEST(ParseDorerLogFields, MatchesAliasesWithAsciiFoldingAndNumbersAsText) {
    const ParsedDorerLog record =
        parse_dorer_log(R"j({"INCIDENTID":"I-1","BugType":210,"OSVERSION":"iPhone OS 15.7 (19H12)","Date":"d"})j");
    EXPECT_EQ(record.format, DorerLogFormat::SingleJson);
    EXPECT_EQ(record.incident_id, "I-1");
    EXPECT_EQ(record.bug_type, "210");
    EXPECT_EQ(record.os_version, "iPhone OS 15.7 (19H12)");
    EXPECT_EQ(record.timestamp, "d");
}

// The search goes through the object's members and asks of each whether it is an alias, rather
// than looking up one alias after another. The order in the text does not decide either:
// incident_id is written first and loses.
TEST(ParseDorerLogFields, KeyOrderDecidesBetweenTwoAliasesOfOneObject) {
    // "incident" sorts before "incident_id", so it wins although it is later in the alias list.
    const ParsedDorerLog record = parse_dorer_log(R"({"incident_id":"second","incident":"first"})");
    EXPECT_EQ(record.incident_id, "first");
}

TEST(ParseDorerLogFields, PrefersTheHeaderAndSearchesNestedValuesAfterOwnMembers) {
    const ParsedDorerLog record = parse_dorer_log(
        R"({"nested":{"product":"iPhone9,1"},"product":"   "} {"product":"iPhone10,6","bug_type":"210"})");
    // The header's own product is blank and passed over; its nested one still beats the body.
    EXPECT_EQ(record.device_identifier, "iPhone9,1");
    // The header has no bug_type, so this field comes from the body although the identifier came
    // from the header: the choice between the two is made field by field.
    EXPECT_EQ(record.bug_type, "210");
}

// The outermost array is searched at depth 0. Behind six brackets the object is at depth 6, the
// seventh and last level searched; behind seven it is at depth 7 and is passed over, even though
// the JSON itself reads without error.
TEST(ParseDorerLogFields, StopsSearchingSevenLevelsDown) {
    const std::string six_deep = R"([[[[[[{"product":"iPhone1,1"}]]]]]])";
    const std::string seven_deep = R"([[[[[[[{"product":"iPhone1,1"}]]]]]]])";
    EXPECT_EQ(parse_dorer_log(six_deep).device_identifier, "iPhone1,1");
    EXPECT_EQ(parse_dorer_log(seven_deep).device_identifier, std::nullopt);
}

// The blank dorerString does not count as panic text, so the wider search under keys that mention
// the panic takes over. Of panicInfo and dorerNote the longer text wins, and finding it also keeps
// the missing-panic note away.
TEST(ParseDorerLogFields, FallsBackToTheLongestTextUnderAnyPanicKey) {
    const ParsedDorerLog record = parse_dorer_log(
        R"({"dorerString":"  ","details":{"panicInfo":"panic(cpu 0 caller 0x1): longer text","dorerNote":"short"}})");
    EXPECT_EQ(record.dorer_string, "panic(cpu 0 caller 0x1): longer text");
    EXPECT_THAT(record.parse_warnings, ElementsAre(kNoModel, kNoIos));
}

// A list that yields no name, such as [1,2], does not end the search, which goes on to the nested
// compressedKexts. An empty text is still a name and is kept, while the number 7 and the object
// whose name is 5 are skipped. With both id and name present, id decides.
TEST(ParseDorerLogFields, ReadsKextListsOfTextsAndObjects) {
    struct Case {
        std::string input;
        std::vector<std::string> kexts;
    };
    const Case cases[] = {
        {R"({"loaded_kexts":[{"bundleID":"com.apple.a"},7,{"bundleID":"com.apple.b"}]})", {"com.apple.a", "com.apple.b"}},
        {R"({"LoadedKexts":["com.apple.x",""]})", {"com.apple.x", ""}},
        {R"({"kexts":[{"id":"i","name":"n"},{"name":5},{"name":"n2"}]})", {"i", "n2"}},
        {R"({"kexts":[1,2],"more":{"compressedKexts":["deep"]}})", {"deep"}},
        {R"({"kexts":"not a list"})", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_dorer_log(c.input).loaded_kexts, c.kexts) << c.input;
}

// Builds the text of one object with a kext list: a count of 2 gives {"kexts":["k0","k1"]}.
// extra_item is raw JSON, so a text must bring its own quotes, and it is put after a comma, so it
// needs a count of at least 1 to give valid JSON.
std::string kext_list(std::size_t count, std::string_view extra_item = "") {
    std::string text = R"({"kexts":[)";
    for (std::size_t i = 0; i < count; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\"";
    if (!extra_item.empty()) text += "," + std::string(extra_item);
    return text + "]}";
}

TEST(ParseDorerLogFields, KeepsTheFirstKextNamesUpToTheCapAndSaysWhenThereWereMore) {
    for (const records::CapCase& c : records::cases_around_cap(kMaxLoadedKexts)) {
        SCOPED_TRACE(c.count);
        // Items that give no name come between the names and do not count.
        std::string text = kext_list(c.count);
        // Goes in right behind the opening bracket. The inserted text ends in a comma, so at least
        // one name must follow it.
        text.insert(text.find('[') + 1, R"(7,{"name":5},)");
        const ParsedDorerLog record = parse_dorer_log(text);
        const std::size_t kept = std::min(c.count, kMaxLoadedKexts);
        // Has to stop the test on failure, because front() and back() below are undefined on an
        // empty list.
        ASSERT_EQ(record.loaded_kexts.size(), kept);
        EXPECT_EQ(record.loaded_kexts.front(), "k0");
        // Names are numbered from 0, so with three kept the last one is "k2". Had the two nameless
        // items used up places under the cap, a full list would end two names earlier.
        EXPECT_EQ(record.loaded_kexts.back(), "k" + std::to_string(kept - 1));
        EXPECT_EQ(record.loaded_kexts_limit_reached, c.limit_reached);
    }
}

// The record that the whole JSON values give, read without the parser's sieve.
ParsedDorerLog record_from_whole_values(std::string_view text, DorerLogFormat format) {
    // Reads the text without a sieve and keeps two values. It neither passes over notes nor
    // handles text without JSON, so it suits inputs made of objects that give at least one whole
    // value.
    const json::ValueStream stream = json::read_json_value_stream(text, 2);
    // A default-made value takes the place of the half that is missing; static, so it is made once
    // for all calls.
    static const json::Value kMissing;
    // One clean value is treated as the body. One value followed by an error is a header whose
    // body broke off, and goes in the other place on the next line.
    if (stream.count == 1 && !stream.error) return extract_ips_fields(kMissing, stream.values[0], format);
    if (stream.count == 1) return extract_ips_fields(stream.values[0], kMissing, format);
    return extract_ips_fields(stream.values[0], stream.values[1], format);
}

// Guards the sieve: a key that a field search reads but the sieve drops would make the two records
// differ.
TEST(ParseDorerLogFields, TheSievedValuesGiveTheRecordTheWholeValuesGive) {
    // Each text is a trap for dropping too much. Repeated keys x and y must leave the same member
    // in force as in the whole values. In the kext lists an alias may sit inside an id, or in an
    // item after the cap, where its name no longer counts but its incident is still a field. The
    // l1 to l7 chain puts product at depth 7, out of reach for both readings. The cut text takes
    // the path with one value and an error.
    const std::string texts[] = {
        R"({"bug_type":210,"processByPid":{"1":{"id":1,"name":"launchd","frames":[[0,1],[0,2]]}},"incident":"I"})",
        R"({"x":{"product":"iPhone14,2"},"x":0,"y":0,"y":{"osVersion":"iPhone OS 17.2"}})",
        R"({"a":[[{"panicInfo":"panic(cpu 0 caller 0x1): nested"}]],"b":[1,2,{"dorerNote":"short"}]})",
        R"({"kexts":[{"id":5,"name":"n"},{"id":{"incident_id":"inside an id"}},{"bundleID":"b"}]})",
        R"({"kexts":[],"loadedKexts":{"date":"2024"},"compressedKexts":[[],["deep"]],"more":{"kexts":["m"]}})",
        R"({"l1":{"l2":{"l3":{"l4":{"l5":{"l6":{"l7":{"product":"too deep"}}}}}}},"crashReporterKey":"c"})",
        R"j({"bug_type":"210","os_version":"iPhone OS 16.1 (20B82)"} {"product":"iPhone14,2","panicString":"p","kexts":[1,"a"]})j",
        R"({"timestamp":"t"} {"body":)",
        kext_list(kMaxLoadedKexts + 5, R"({"id":"late","incident":"after the cap"})"),
        kext_list(kMaxLoadedKexts + 5, R"("late")") + R"({"kexts":["body"],"REASON":"r"})",
    };
    for (const std::string& text : texts) {
        // Shortened because the texts with lists past the cap would otherwise fill the output.
        SCOPED_TRACE(text.substr(0, 120));
        const ParsedDorerLog sieved = parse_dorer_log(text);
        // The form is handed over from the sieved record, so the comparison tests the fields and
        // not the choice of form.
        ParsedDorerLog whole = record_from_whole_values(text, sieved.format);
        whole.dorer_family = sieved.dorer_family;  // the finishing steps are the same code
        whole.parse_warnings = sieved.parse_warnings;
        EXPECT_EQ(sieved, whole);
    }
}

// The lists are not joined: once the header yields a name, the body's list is left alone.
TEST(ParseDorerLogFields, TakesTheHeaderKextsBeforeTheBody) {
    const ParsedDorerLog record = parse_dorer_log(R"({"kexts":["h"]}{"kexts":["b"]})");
    EXPECT_EQ(record.loaded_kexts, std::vector<std::string>{"h"});
}

// Lines end in \r\n, and one in \r\r\n, yet the text comes out with plain \n. The indent of the
// backtrace line survives, the blank line before Date/Time is dropped, and the Date/Time line ends
// the panic text while still supplying the timestamp.
TEST(ParseDorerLogLegacy, ReadsTheLabelledPanicTextUpToTheNextHeaderLine) {
    for (std::string_view label : {"Dorer String", "Panic String", "panicString"}) {
        const std::string report = "Incident Identifier: INC-1\r\n"
                                   "Hardware Model:      iPhone11,8\r\n"
                                   "OS Version:      iPhone OS 12.3.1 (16F203)\r\n" +
                                   std::string(label) +
                                   ": panic(cpu 1 caller 0xff): SEP Panic: x\r\n"
                                   "  backtrace line 1\r\r\n"
                                   "\r\n"
                                   "Date/Time: 2019-06-02 14:03:11\r\n"
                                   "after the stop line\r\n";
        const ParsedDorerLog record = parse_dorer_log(report);
        EXPECT_EQ(record.format, DorerLogFormat::LegacyText) << label;
        EXPECT_EQ(record.dorer_string, "panic(cpu 1 caller 0xff): SEP Panic: x\n  backtrace line 1") << label;
        EXPECT_EQ(record.incident_id, "INC-1");
        EXPECT_EQ(record.device_model, "iPhone11,8");
        EXPECT_EQ(record.device_identifier, "iPhone11,8");
        EXPECT_EQ(record.os_version, "iPhone OS 12.3.1 (16F203)");
        EXPECT_EQ(record.timestamp, "2019-06-02 14:03:11");
        EXPECT_EQ(record.dorer_family, "sep");
        EXPECT_EQ(record.bug_type, std::nullopt);
        EXPECT_THAT(record.parse_warnings, IsEmpty()) << label;
    }
}

// The first label wins, and a later one counts as a header line whichever wording it uses, so its
// value is not added to the text.
TEST(ParseDorerLogLegacy, ASecondPanicLabelInEitherWordingEndsTheFirst) {
    for (std::string_view second : {"Dorer String: other", "PANIC STRING: other", "panicstring: other"}) {
        const std::string report = "Panic String: panic(cpu 0 caller 0x1): first\nline two\n" + std::string(second) + "\n";
        EXPECT_EQ(parse_dorer_log(report).dorer_string, "panic(cpu 0 caller 0x1): first\nline two") << second;
    }
}

// The label is there but has no text, so the parser looks for a line that begins with the call.
// The three spaces before it are trimmed, its spelling is kept as written, and the text runs on to
// the end without the trailing blank lines.
TEST(ParseDorerLogLegacy, FallsBackToThePanicCallLineInBothWordings) {
    for (std::string_view call : {"dorer(", "panic(", "PANIC("}) {
        const std::string report = "Dorer String:\n"
                                   "Process: kernel_task\n"
                                   "   " + std::string(call) + "cpu 0 caller 0x1): watchdog timeout\r\n"
                                   "Debugger message: panic\r\n\r\n";
        const ParsedDorerLog record = parse_dorer_log(report);
        EXPECT_EQ(record.format, DorerLogFormat::LegacyText) << call;
        EXPECT_EQ(record.dorer_string, std::string(call) + "cpu 0 caller 0x1): watchdog timeout\nDebugger message: panic")
            << call;
        // The note about the fallback comes before the one about the model. No iOS note is
        // expected although the text names no version; the legacy form differs from the JSON ones
        // here.
        EXPECT_THAT(record.parse_warnings, ElementsAre(kNoDorerLine, kNoModel)) << call;
    }
}

// An empty value differs from an absent one: both fields hold "" rather than nullopt, and so no
// missing-model note appears. The value is not sought on the next line either.
TEST(ParseDorerLogLegacy, KeepsAnEmptyLabelValueAsPresent) {
    const ParsedDorerLog record = parse_dorer_log("Hardware Model:\npanic(cpu 0 caller 0x1): x\n");
    EXPECT_EQ(record.device_model, "");
    EXPECT_EQ(record.device_identifier, "");
    EXPECT_THAT(record.parse_warnings, ElementsAre(kNoDorerLine));
}

// Both labels could be read, but without panic text the report is not taken as legacy and their
// values are not stored. The file name survives because it comes from the caller.
TEST(ParseDorerLogLegacy, TextWithoutAPanicIsUnsupportedWithEveryFieldAbsent) {
    const ParsedDorerLog record = parse_dorer_log("Incident Identifier: X\nHardware Model: iPhone11,8\n", "notes.txt");
    EXPECT_EQ(record.format, DorerLogFormat::Unsupported);
    EXPECT_EQ(record.incident_id, std::nullopt);
    EXPECT_EQ(record.device_identifier, std::nullopt);
    EXPECT_EQ(record.source_filename, "notes.txt");
    EXPECT_THAT(record.parse_warnings, ElementsAre(kUnrecognised));
}

// \xC3 opens a two-byte sequence, but \x28 is a plain "(" and cannot complete it. So just the
// first byte becomes U+FFFD, written \xEF\xBF\xBD, and the bracket stays in the text.
TEST(ParseDorerLogDecoding, ReplacesInvalidBytesAndDropsOneByteOrderMark) {
    const ParsedDorerLog record = parse_dorer_log("\xEF\xBB\xBFpanic(cpu 0 caller 0x1): bad \xC3\x28 byte");
    EXPECT_EQ(record.format, DorerLogFormat::LegacyText);
    EXPECT_EQ(record.dorer_string, "panic(cpu 0 caller 0x1): bad \xEF\xBF\xBD( byte");

    // Only one mark is removed; a second one is text, and the JSON reading then fails.
    const ParsedDorerLog twice = parse_dorer_log("\xEF\xBB\xBF\xEF\xBB\xBF{\"product\":\"iPhone14,2\"}");
    EXPECT_EQ(twice.format, DorerLogFormat::Unsupported);
    EXPECT_THAT(twice.parse_warnings, ElementsAre(kUnrecognised));
}

// The line is filled up to exactly 2 MiB, 2,097,152 bytes. No time is measured: work that grew
// with the square of the length would need some four million million steps and show itself as a
// test that hardly ends. Equal sizes also show that a text this long is not cut.
TEST(ParseDorerLogDecoding, ReadsOneLongLineInLinearWork) {
    std::string line = "panic(cpu 0 caller 0x1): ";
    line.append(2 * 1024 * 1024 - line.size(), 'a');
    const ParsedDorerLog record = parse_dorer_log(line);
    EXPECT_EQ(record.format, DorerLogFormat::LegacyText);
    EXPECT_EQ(record.dorer_string.size(), line.size());
}

// The first line starts with the label but has no colon, so it is passed over instead of ending
// the search. The second matches despite its indent, its capitals and the space before the colon,
// and the third comes too late.
TEST(LegacyHeaderValue, TakesTheFirstLabelLineWithAColon) {
    const std::string text = "os version without colon\n  OS VERSION :  17.2  \nOS Version: later\n";
    EXPECT_EQ(legacy_header_value(text, "OS Version"), "17.2");
    EXPECT_EQ(legacy_header_value(text, "Hardware Model"), std::nullopt);
}

}  // namespace
}  // namespace vkr::dorer
