/*
 * Checks that the watchdog reader turns a panic text into a JSON record of fields, statuses, byte
 * spans and warnings, and that it withholds values when the text is ambiguous. The tests feed
 * short literal or generated texts through a small wrapper and compare members of the result as
 * compact JSON text. Tables of cases vary the source label, since OCR text follows looser reading
 * rules and yields uncertain values, while other sources yield derived ones. Later tests cover the
 * limits on kept values, where the record must say that something was dropped. The tests share no
 * mutable state, so their order does not matter.
 */
#include "watchdog/watchdog_fields.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/writer.h"

namespace vkr::dorer {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Escapes as a pasted or OCR-read report shows them: a backslash and a letter.
constexpr std::string_view kThermalEscaped =
    "userspace watchdog timeout: no successful checkins from thermalmonitord in 180 seconds\\n"
    "service: thermalmonitord (2 induced crashes)\\nMissing sensor(s): TG0B TG1B\\nDebugger message: panic";

// When no input is given, the panic text also serves as the whole analysed text. Offsets into
// either text then coincide, and the checks for several panics or a Mac look at the panic text
// itself. A test that needs the two to differ must pass the input explicitly.
json::Value extract(std::string_view panic_text, std::string_view source = "RAW_TEXT",
                    std::optional<std::string_view> model = std::nullopt,
                    std::optional<std::string_view> input = std::nullopt) {
    return extract_watchdog_fields(panic_text, source, model, input.value_or(panic_text));
}

// The compact form keeps JSON quotes, so a string member compares as "\"x\"" with its quotes,
// while a null or a number compares as bare text. Expected literals below list members in
// alphabetical order, as the record is written.
std::string text_of(const json::Value& value) { return json::compact_json_text(value); }
// The member's compact text, or "<absent>" (a missing member fails the comparison, never
// the whole program).
std::string at(const json::Value& result, std::string_view key) {
    const json::Value* member = result.get(key);
    return member != nullptr ? text_of(*member) : "<absent>";
}
// The field must exist in the record: the lookups are dereferenced directly, unlike in the helper
// above. That holds for fields nothing was read for, because they still carry a record with the
// status UNKNOWN.
std::string field_status(const json::Value& result, std::string_view field) {
    return result.get("fields")->get(field)->get("status")->as_string();
}

// Strings are copied out without their JSON quotes, so the expected lists can be written as plain
// names. Any other element falls back to its compact text and shows up as a mismatch instead of
// failing on the type.
std::vector<std::string> texts(const json::Value& array) {
    std::vector<std::string> out;
    for (const json::Value& v : array.as_array()) out.push_back(v.is_string() ? v.as_string().str() : text_of(v));
    return out;
}

TEST(ExtractWatchdogFields, ReadsTheThermalWatchdogStatementOfARawText) {
    const json::Value result = extract(kThermalEscaped);
    EXPECT_EQ(at(result, "dorer_family"), "\"USERSPACE_WATCHDOG\"");
    EXPECT_EQ(at(result, "watchdog_service"), "\"thermalmonitord\"");
    EXPECT_EQ(at(result, "watchdog_timeout_seconds"), "180");
    EXPECT_EQ(at(result, "watchdog_induced_crashes"), "2");
    EXPECT_EQ(at(result, "missing_sensors"), R"(["TG0B","TG1B"])");
    EXPECT_EQ(at(result, "warnings"), "[]");
    // Two statements leave evidence here: the check-in message, which gives service and time-out
    // together, and the service line with its crash count. The sensors are not counted in this
    // list, as their evidence sits under their own field.
    EXPECT_EQ(result.get("evidence")->as_array().size(), 2u);
    for (std::string_view field : {"dorer_family", "missing_sensors", "watchdog_service", "watchdog_timeout_seconds",
                                   "watchdog_induced_crashes"}) {
        EXPECT_EQ(field_status(result, field), "DERIVED") << field;
    }
    // No model was passed, so the field is unknown even though every other value was read.
    EXPECT_EQ(field_status(result, "device_model"), "UNKNOWN");
    EXPECT_EQ(at(result, "device_model"), "null");
    // These four stay false even for a completely read panic, because reading a text never
    // confirms a physical cause.
    for (std::string_view key : {"hardware_mapping", "physical_cause_confirmed", "l3_authorized", "l4_authorized"}) {
        EXPECT_EQ(at(result, key), "false") << key;
    }
    EXPECT_EQ(at(result, "extractor_version"), "\"watchdog-fields-v1\"");
    EXPECT_EQ(at(result, "sensor_vocabulary"), "\"vkr-sensor-keys-v1\"");
    EXPECT_EQ(at(result, "schema_version"), "1");
}

// Spans are half open and count bytes of the panic text. The words before the service name take 56
// bytes and the name has 15, giving 56 to 71; " in " takes four more, so "180" runs from 75 to 78.
TEST(ExtractWatchdogFields, PointsEachValueAtThePanicTextBytesItCameFrom) {
    const json::Value result = extract(kThermalEscaped);
    const json::Value& first_statement = result.get("evidence")->as_array()[0];
    EXPECT_EQ(text_of(first_statement),
              R"({"watchdog_service":{"end_byte":71,"normalized_value":"thermalmonitord","raw_value":"thermalmonitord",)"
              R"("relative_to":"PARSED_DORER_STRING","source":"RAW_TEXT","start_byte":56,"status":"DERIVED","warnings":[]},)"
              R"("watchdog_timeout_seconds":{"end_byte":78,"normalized_value":180,"raw_value":"180",)"
              R"("relative_to":"PARSED_DORER_STRING","source":"RAW_TEXT","start_byte":75,"status":"DERIVED","warnings":[]}})");
    const json::Value& sensors = *result.get("fields")->get("missing_sensors")->get("evidence");
    // The expected offset is searched for instead of counted, because each escaped line break
    // before it takes two bytes in this text, a backslash and a letter.
    const size_t tg1b = kThermalEscaped.find("TG1B");
    EXPECT_EQ(*sensors.as_array()[1].get("start_byte")->get_u64(), tg1b);
    EXPECT_EQ(*sensors.as_array()[1].get("end_byte")->get_u64(), tg1b + 4);
}

// The same text under the OCR label must lose no value; only the certainty changes. The notice
// appears at two levels with different wording, once on the whole record and once on the evidence
// item.
TEST(ExtractWatchdogFields, AnOcrSourceReadsTheSameValuesAsUncertain) {
    const json::Value result = extract(kThermalEscaped, "OCR");
    EXPECT_EQ(at(result, "missing_sensors"), R"(["TG0B","TG1B"])");
    EXPECT_EQ(at(result, "watchdog_timeout_seconds"), "180");
    EXPECT_EQ(at(result, "warnings"), R"(["OCR_VALUES_UNREVIEWED_NO_CHARACTER_CORRECTION"])");
    for (std::string_view field : {"dorer_family", "missing_sensors", "watchdog_service", "watchdog_timeout_seconds",
                                   "watchdog_induced_crashes"}) {
        EXPECT_EQ(field_status(result, field), "UNCERTAIN") << field;
    }
    // Nothing was read for the model, so it stays UNKNOWN; UNCERTAIN is kept for values that were
    // found in OCR text or that disagree.
    EXPECT_EQ(field_status(result, "device_model"), "UNKNOWN");
    const json::Value& item = result.get("fields")->get("watchdog_service")->get("evidence")->as_array()[0];
    EXPECT_EQ(at(item, "warnings"), R"(["OCR_LITERAL_REQUIRES_REVIEW_NO_CHARACTER_CORRECTION"])");
    EXPECT_EQ(at(item, "status"), "\"UNCERTAIN\"");
}

TEST(ExtractWatchdogFields, OnlyAnOcrSourceReadsCheckingAsTheCheckInWord) {
    // OCR reads "checkins" as "checking"; other sources must say "checkins".
    const std::string misread = "userspace watchdog timeout: no successful checking from thermalmonitord in 180 seconds";
    struct Case {
        std::string_view source;
        std::string_view service;
        std::string_view timeout;
    };
    // RAW_IPS stands beside RAW_TEXT to show that the tolerance hangs on the OCR label alone. The
    // opening words "userspace watchdog timeout" are intact in this text, so what the other
    // sources miss is just the check-in message.
    for (const Case& c : {Case{"OCR", R"("thermalmonitord")", "180"}, Case{"RAW_TEXT", "null", "null"},
                          Case{"RAW_IPS", "null", "null"}}) {
        const json::Value result = extract(misread, c.source);
        EXPECT_EQ(at(result, "watchdog_service"), c.service) << c.source;
        EXPECT_EQ(at(result, "watchdog_timeout_seconds"), c.timeout) << c.source;
        // The expected count follows from the expected service: an unrecognised message leaves no
        // evidence item at all, not an item with empty values.
        EXPECT_EQ(result.get("evidence")->as_array().size(), c.service == "null" ? 0u : 1u) << c.source;
    }
}

TEST(ExtractWatchdogFields, ALineBreakEndsTheSensorListButATabDoesNot) {
    const std::string head = "userspace watchdog timeout\nMissing sensor(s): TG0B";
    struct Case {
        std::string tail;
        std::vector<std::string> sensors;
    };
    // Breaks and tabs come in two forms, the real control character and the backslash with a
    // letter that a pasted report shows, and both forms must behave alike. Commas and semicolons
    // separate names as blanks do. The last case repeats a sensor, which is listed once.
    const Case cases[] = {
        {"\nTG1B", {"TG0B"}},
        {"\\nTG1B", {"TG0B"}},
        {"\r\nTG1B", {"TG0B"}},
        {"\\rTG1B", {"TG0B"}},
        {"\tTG1B", {"TG0B", "TG1B"}},
        {"\\tTG1B", {"TG0B", "TG1B"}},
        {", TG1B;TG0V", {"TG0B", "TG1B", "TG0V"}},
        {" TG0B", {"TG0B"}},
    };
    for (const Case& c : cases) {
        // The joined text and the result are temporaries that live until the end of this
        // statement. That is enough because the helper returns copies of the names; a reference to
        // the member kept for a later line would dangle.
        EXPECT_EQ(texts(*extract(head + c.tail).get("missing_sensors")), c.sensors) << c.tail;
    }
}

TEST(ExtractWatchdogFields, TheSensorMarkerReadsAcrossBlanks) {
    const std::string head = "userspace watchdog timeout\n";
    // A marker pattern that allowed fewer than 20,000 blanks in a row would lose the sensors in
    // the two cases that use this run before a colon.
    const std::string run(20000, ' ');
    struct Case {
        std::string marker;
        std::vector<std::string> sensors;
    };
    const Case cases[] = {
        {"Missing sensor ( s ) : TG0B", {"TG0B"}},
        {"Missing sensors  : TG0B", {"TG0B"}},
        {"Missing sensor" + run + ": TG0B", {"TG0B"}},
        {"Missing sensor" + run + "(s)" + run + ": TG0B", {"TG0B"}},
        // A long blank run that ends in something else is no marker.
        {"Missing sensor" + run + "x: TG0B", {}},
    };
    for (const Case& c : cases) {
        // Both kinds of source run every case, since OCR text has its own marker rules and must
        // not lose the spacing the others accept. The failure message cuts the marker to 30
        // characters, as it can hold more than 40,000.
        for (std::string_view source : {"RAW_TEXT", "OCR"}) {
            EXPECT_EQ(texts(*extract(head + c.marker, source).get("missing_sensors")), c.sensors)
                << source << ": " << c.marker.substr(0, 30);
        }
    }
}

TEST(ExtractWatchdogFields, RefusesToMergeSeveralPanicsOrNonIphoneContexts) {
    struct Case {
        std::string panic_text;
        std::optional<std::string_view> model;
        std::string input;
        std::string warnings;
    };
    // This text holds exactly one panic header and a readable watchdog statement, so whatever is
    // refused below is refused because of the model or the surrounding input.
    const std::string one = "panic(cpu 0 caller 0x1): " + std::string(kThermalEscaped);
    // Headers count in either spelling, in any letter case and with blanks around the bracket. The
    // third input has no header but two panic-string members, which is enough. An empty model
    // counts as a model that is not an iPhone, unlike a model that was not given. In the last case
    // the model is an iPhone, and the Mac named in the input still forces the refusal.
    const Case cases[] = {
        {one, std::nullopt, one + "\ndorer(cpu 1 caller 0x2): again", R"(["MULTIPLE_PANICS_NO_FIELD_MERGE"])"},
        {one, std::nullopt, one + "\nPANIC ( CPU 1 caller", R"(["MULTIPLE_PANICS_NO_FIELD_MERGE"])"},
        {one, std::nullopt, R"({"panicString":"a"} {"dorerString" : "b"})", R"(["MULTIPLE_PANICS_NO_FIELD_MERGE"])"},
        {one, std::string_view("iPad8,1"), one, R"(["NON_IPHONE_CONTEXT"])"},
        {one, std::string_view(""), one, R"(["NON_IPHONE_CONTEXT"])"},
        {one, std::string_view("iPhone12,1"), one + " MacBookPro18,3", R"(["NON_IPHONE_CONTEXT"])"},
    };
    for (const Case& c : cases) {
        const json::Value result = extract(c.panic_text, "RAW_TEXT", c.model, c.input);
        EXPECT_EQ(at(result, "warnings"), c.warnings) << c.input;
        EXPECT_EQ(at(result, "dorer_family"), "null");
        EXPECT_EQ(at(result, "watchdog_service"), "null");
        EXPECT_EQ(at(result, "missing_sensors"), "[]");
        EXPECT_EQ(at(result, "evidence"), "[]");
        // The model is withheld along with the rest, even in the last case, where the caller did
        // pass an iPhone.
        EXPECT_EQ(at(result, "device_model"), "null");
    }
    // A compact "panic(cpu0caller" is not a header: one real header plus that is one panic.
    EXPECT_EQ(at(extract(one, "RAW_TEXT", std::nullopt, one + " panic(cpu0caller"), "warnings"), "[]");
}

// The context of a whole text is read once and handed to every reading of a panic text in
// it; each reading must come out as it does when it reads the context itself.
TEST(ExtractWatchdogFields, ATextContextReadOnceGivesTheSameFields) {
    struct Case {
        std::string input;
        std::optional<std::string_view> model;
        size_t headers;
        bool several;
        bool names_mac;
    };
    const std::string one = "panic(cpu 0 caller 0x1): " + std::string(kThermalEscaped);
    // The flag for several panics is not simply a header count of two: the fourth input has one
    // header but two panic-string members. The iPad case leaves the Mac flag false because the
    // context looks at the text and not at the model. The invalid last byte brings the count to 0,
    // although the same text without it holds two headers.
    const Case cases[] = {
        {one, std::string_view("iPhone12,1"), 1, false, false},
        {one + "\ndorer(cpu 1 caller 0x2): again", std::nullopt, 2, true, false},
        // Several panics end the reading before the Mac is looked for.
        {one + "\nPANIC ( CPU 1 caller MacBookPro18,3", std::nullopt, 2, true, false},
        {R"({"panicString":"a"} {"dorerString" : "b"} )" + one, std::nullopt, 1, true, false},
        {one + " MacBookPro18,3", std::string_view("iPhone12,1"), 1, false, true},
        {one, std::string_view("iPad8,1"), 1, false, false},
        {std::string(kThermalEscaped), std::nullopt, 0, false, false},
        // Not UTF-8: the text holds nothing to count.
        {one + "\ndorer(cpu 1 caller 0x2) \xff", std::nullopt, 0, false, false},
    };
    for (const Case& c : cases) {
        const WatchdogTextContext context = read_watchdog_text_context(c.input);
        EXPECT_EQ(context.dorer_headers, c.headers) << c.input;
        EXPECT_EQ(context.several_dorers, c.several) << c.input;
        EXPECT_EQ(context.names_mac, c.names_mac) << c.input;
        for (const std::string_view source : {"RAW_TEXT", "OCR"}) {
            // The whole records are compared as text, so a difference in any member, status or
            // warning between the two overloads fails here. A rule added to one path and not to
            // the other would be caught for both kinds of source.
            EXPECT_EQ(text_of(extract_watchdog_fields(one, source, c.model, c.input, context)),
                      text_of(extract_watchdog_fields(one, source, c.model, c.input)))
                << source << ": " << c.input;
        }
    }
}

// The caller supplies the model, and the reader looks up where it stands. "Model: " takes seven
// bytes and the name ten, hence 7 to 17. These offsets count in the whole input, not in the panic
// text, which does not contain the model; the item's "relative_to" tells a consumer which text to
// index.
TEST(ExtractWatchdogFields, LocatesTheGivenIphoneModelInTheInputText) {
    const std::string input = "Model: iPhone12,1\n" + std::string(kThermalEscaped);
    const json::Value result = extract(kThermalEscaped, "RAW_IPS", "iPhone12,1", input);
    EXPECT_EQ(at(result, "device_model"), "\"iPhone12,1\"");
    const json::Value& item = result.get("fields")->get("device_model")->get("evidence")->as_array()[0];
    EXPECT_EQ(at(item, "start_byte"), "7");
    EXPECT_EQ(at(item, "end_byte"), "17");
    EXPECT_EQ(at(item, "relative_to"), "\"ORIGINAL_INPUT_TEXT\"");
    EXPECT_EQ(at(result, "watchdog_service"), "\"thermalmonitord\"");
}

TEST(ExtractWatchdogFields, DisagreeingServicesOrTimeoutsSelectNothing) {
    // Both messages give 90 seconds, yet the time-out is withheld too: with services a and b in
    // conflict, neither the time-out nor the 3 crashes can be tied to one chosen service. The
    // sensor list does not depend on the service, so its value stays and only its status drops to
    // UNCERTAIN.
    const json::Value services = extract(
        "userspace watchdog timeout: no successful checkins from a (3 induced crashes) in 90 seconds, "
        "no successful checkins from b in 90 seconds. Missing sensor(s): TG0B");
    EXPECT_EQ(at(services, "warnings"), R"(["MULTIPLE_FAILING_SERVICES_NO_SELECTION"])");
    for (std::string_view key : {"watchdog_service", "watchdog_timeout_seconds", "watchdog_induced_crashes"}) {
        EXPECT_EQ(at(services, key), "null") << key;
        EXPECT_EQ(field_status(services, key), "UNCERTAIN") << key;
    }
    EXPECT_EQ(at(services, "missing_sensors"), R"(["TG0B"])");
    EXPECT_EQ(field_status(services, "missing_sensors"), "UNCERTAIN");

    // Here the service agrees and just the time-outs differ, 90 against 180. The service is kept,
    // the time-out becomes null with the status UNCERTAIN, and no warning is added to the record,
    // so the status is the sole sign of the conflict.
    const json::Value timeouts = extract(
        "userspace watchdog timeout: no successful checkins from x in 90 seconds; "
        "no successful checkins from x in 180 seconds");
    EXPECT_EQ(at(timeouts, "watchdog_service"), "\"x\"");
    EXPECT_EQ(at(timeouts, "watchdog_timeout_seconds"), "null");
    EXPECT_EQ(field_status(timeouts, "watchdog_timeout_seconds"), "UNCERTAIN");
    EXPECT_EQ(at(timeouts, "warnings"), "[]");
}

TEST(ExtractWatchdogFields, ServiceStatementsCountOnlyForAServiceAlreadyCheckedIn) {
    // No check-in message names x, so its crash count has no failing service to belong to and
    // leaves no evidence.
    const json::Value unknown = extract("userspace watchdog timeout: service: x (1 induced crashes)");
    EXPECT_EQ(at(unknown, "evidence"), "[]");
    EXPECT_EQ(at(unknown, "watchdog_induced_crashes"), "null");

    // Both numbers have twenty digits and exceed the largest unsigned 64-bit value,
    // 18446744073709551615. Such a number is dropped, not clamped or wrapped. The check-in message
    // still counts for its service, while the crash statement, left without a number, adds no
    // evidence.
    const json::Value oversized = extract(
        "userspace watchdog timeout: no successful checkins from x in 99999999999999999999 seconds "
        "service: x (99999999999999999999 induced crashes)");
    // This has to stop the test on a mismatch, since the next line indexes the first element.
    ASSERT_EQ(oversized.get("evidence")->as_array().size(), 1u);
    const json::Value& statement = oversized.get("evidence")->as_array()[0];
    EXPECT_EQ(statement.as_object().size(), 1u);
    EXPECT_TRUE(statement.get("watchdog_service"));
    EXPECT_EQ(at(oversized, "watchdog_timeout_seconds"), "null");
}

// Outside OCR a name with a digit is read as written; one without is a sensor only when the
// closed vocabulary knows it with a letter for its digit, as the photo's text reads it.
TEST(ExtractWatchdogFields, ReadsSensorTokensOfOtherSourcesWithADigitOrAsAKnownSensor) {
    struct Case {
        std::string list;
        std::vector<std::string> sensors;
    };
    // A digit anywhere keeps a token as written, which is why the glued "TG0BTG1B" stays whole
    // while "TGOBTGIB" is split and repaired. A word without a digit that the vocabulary cannot
    // match ends the list: "micl" therefore also hides the "mic2" behind it. Duplicates are judged
    // after the repair, so "TGOB TG0B" gives one sensor.
    const Case cases[] = {
        {"Missing sensor(s): TG0B tg9z mic2", {"TG0B", "tg9z", "mic2"}},
        {"Missing sensors: TG0B sensors", {"TG0B"}},
        {"Missing sensor(s): TG0B service: x", {"TG0B"}},
        {"Missing sensor: TG0B TG0B", {"TG0B"}},
        {"missing  SENSOR ( s ) : TG1B", {"TG1B"}},
        {"Missing sensor(s): TGOB", {"TG0B"}},
        {"Missing sensor(s): mic1 PrsO", {"mic1", "Prs0"}},
        {"Missing sensor(s): Prso TGIB TGOV", {"Prs0", "TG1B", "TG0V"}},
        {"Missing sensor(s): TGOBTGIB", {"TG0B", "TG1B"}},
        {"Missing sensor(s): TGOB TG0B", {"TG0B"}},
        {"Missing sensor(s): TG08 TG0BTG1B", {"TG08", "TG0BTG1B"}},  // digits: as written
        {"Missing sensor(s): micl mic2", {}},  // not a microphone's 1
        {"Missing sensor(s): TGOB sensors", {"TG0B"}},
        {"Missing sensor(s): TGOB service: x", {"TG0B"}},
    };
    for (const Case& c : cases) {
        const json::Value pasted = extract("userspace watchdog timeout " + c.list);
        EXPECT_EQ(texts(*pasted.get("missing_sensors")), c.sensors) << c.list;
        // Unresolved tokens are an OCR notion. In pasted text a rejected word ends the list and
        // leaves no record of itself.
        EXPECT_EQ(at(pasted, "unresolved_sensor_tokens"), "[]") << c.list;
        EXPECT_EQ(at(*pasted.get("fields")->get("missing_sensors"), "status"), c.sensors.empty() ? "\"UNKNOWN\"" : "\"DERIVED\"")
            << c.list;
    }
}

// A name the pasted text misreads reads as the photo's text reads it, with the same record of
// what was changed, but as a value of that source (derived, no OCR warning of its own).
TEST(ExtractWatchdogFields, APastedNameWithALetterForItsDigitReadsAsThePhotosDoes) {
    const std::string text = "userspace watchdog timeout Missing sensor(s): mic1 PrsO";
    const json::Value pasted = extract(text);
    const json::Value photo = extract(text, "OCR");
    EXPECT_EQ(at(pasted, "missing_sensors"), at(photo, "missing_sensors"));
    // Element 1 is the misread name; element 0 is "mic1", which needed no repair.
    const json::Value& pasted_item = pasted.get("fields")->get("missing_sensors")->get("evidence")->as_array()[1];
    const json::Value& photo_item = photo.get("fields")->get("missing_sensors")->get("evidence")->as_array()[1];
    EXPECT_EQ(at(pasted_item, "ocr_reconciliation"), at(photo_item, "ocr_reconciliation"));
    // The index in a substitution counts from zero within the raw token: in "PrsO" the letter O
    // stands at 3 and becomes the digit 0.
    EXPECT_EQ(at(pasted_item, "ocr_reconciliation"),
              R"({"chunk_offset":0,"newline_artifact_stripped":null,"normalized_token":"Prs0","raw_token":"PrsO",)"
              R"("reason":"CLOSED_VOCABULARY_OCR_GLYPH_RECONCILIATION","split_from_glued_token":false,)"
              R"("substitutions":[{"from":"O","index":3,"to":"0"}],"vocabulary":"vkr-sensor-keys-v1"})");
    // The raw value keeps the bytes as they were pasted; the repaired name appears only as the
    // normalized value and in the reconciliation record.
    EXPECT_EQ(at(pasted_item, "raw_value"), "\"PrsO\"");
    EXPECT_EQ(at(pasted_item, "status"), "\"DERIVED\"");
    EXPECT_EQ(at(pasted_item, "warnings"), R"(["OCR_RECONCILED_CLOSED_VOCABULARY"])");
}

TEST(ExtractWatchdogFields, ReconcilesOcrSensorTokensWithinTheClosedVocabulary) {
    struct Case {
        std::string list;
        std::vector<std::string> sensors;
        size_t unresolved;
    };
    // One short unknown word is recorded and passed over, as in "abc TG0B", but a second in a row
    // ends the list, so "abc def TG0B" gives no sensor and one unresolved token. The longer
    // "abcdef" and the word "In" end it without a record. Glued names are split here even when
    // they hold digits. A misread first letter of the marker is accepted as "Kissing" but not as
    // "kissing". A token with a digit, such as "x9y", is kept although it looks like no known
    // name.
    const Case cases[] = {
        {"Missing sensor(s): TGOB", {"TG0B"}, 0},
        {"Missing sensor(s): TG0BTG1B", {"TG0B", "TG1B"}, 0},
        {"Missing sensor(s): Pr s0", {"Prs0"}, 0},
        {"Missing sensor(s): TG 0B", {}, 1},  // a second piece must begin with a letter
        {"Missing sensor(s): TG0BInservice: thermalmonitord", {"TG0B"}, 0},
        {"Kissing sensor(s): TG0B", {"TG0B"}, 0},
        {"kissing sensor(s): TG0B", {}, 0},
        {"N'issing sensor(s): TG1B", {"TG1B"}, 0},
        {"Missing sensor(s). TG0V", {"TG0V"}, 0},
        {"Missing sensor(s): abc TG0B", {"TG0B"}, 1},
        {"Missing sensor(s): abc def TG0B", {}, 1},
        {"Missing sensor(s): abcdef TG0B", {}, 0},
        {"Missing sensor(s): TG0B In TG1B", {"TG0B"}, 0},
        {"Missing sensor(s): x9y TG0B", {"x9y", "TG0B"}, 0},
    };
    for (const Case& c : cases) {
        const json::Value result = extract("userspace watchdog timeout " + c.list, "OCR");
        EXPECT_EQ(texts(*result.get("missing_sensors")), c.sensors) << c.list;
        EXPECT_EQ(result.get("unresolved_sensor_tokens")->as_array().size(), c.unresolved) << c.list;
        const json::Value& warnings = *result.get("fields")->get("missing_sensors")->get("warnings");
        // The notice about unresolved tokens must come last among the field's warnings. The
        // emptiness test has to stand first, as there is no last element to read in an empty list.
        const bool flagged = !warnings.as_array().empty() &&
                             warnings.as_array().back().as_string() == "SENSOR_LIST_HAS_UNRESOLVED_OCR_TOKENS";
        EXPECT_EQ(flagged, c.unresolved > 0) << c.list;
    }
}

TEST(ExtractWatchdogFields, RecordsHowAnOcrTokenWasReconciled) {
    const json::Value glued = extract("userspace watchdog timeout Missing sensor(s): TG0BTG1B", "OCR");
    const auto& items = glued.get("fields")->get("missing_sensors")->get("evidence")->as_array();
    ASSERT_EQ(items.size(), 2u);
    // The same literal as the one extracted above, so the expected span can be computed from it.
    const std::string_view text = "userspace watchdog timeout Missing sensor(s): TG0BTG1B";
    for (const json::Value& item : items) {
        // Both chunks carry the span of the whole glued token.
        EXPECT_EQ(*item.get("start_byte")->get_u64(), text.find("TG0BTG1B"));
        EXPECT_EQ(*item.get("end_byte")->get_u64(), text.size());
        EXPECT_EQ(at(item, "warnings"),
                  R"(["OCR_LITERAL_REQUIRES_REVIEW_NO_CHARACTER_CORRECTION","OCR_RECONCILED_CLOSED_VOCABULARY"])");
    }

    // A joined name has a different record from a split one: it lists the two raw pieces, and its
    // raw token is those pieces put together without the blank that stood between them. Joining
    // alone changes no character, so the substitutions stay empty.
    const json::Value split = extract("userspace watchdog timeout Missing sensor(s): Pr s0", "OCR");
    const json::Value& record = *split.get("fields")->get("missing_sensors")->get("evidence")->as_array()[0].get(
        "ocr_reconciliation");
    EXPECT_EQ(text_of(record),
              R"({"joined_split_token":true,"normalized_token":"Prs0","raw_pieces":["Pr","s0"],"raw_token":"Prs0",)"
              R"("reason":"CLOSED_VOCABULARY_OCR_GLYPH_RECONCILIATION","substitutions":[],)"
              R"("vocabulary":"vkr-sensor-keys-v1"})");

    // A token that cannot be matched is kept for a person to look at, with a null value and a
    // reason, instead of being guessed or silently dropped.
    const json::Value unresolved = extract("userspace watchdog timeout Missing sensor(s): abc", "OCR");
    const json::Value& token = unresolved.get("unresolved_sensor_tokens")->as_array()[0];
    EXPECT_EQ(at(token, "status"), "\"UNRESOLVED_OCR_TOKEN\"");
    EXPECT_EQ(at(token, "reason"), "\"NOT_IN_CLOSED_SENSOR_VOCABULARY_NO_DIGIT\"");
    EXPECT_EQ(at(token, "normalized_value"), "null");
}

TEST(ExtractWatchdogFields, ReadsNothingAfterTheDebuggerMessage) {
    // The cut ignores letter case. The opening statement stands before it, so the family is still
    // recognised, while the check-in message and the sensor list behind it are ignored although
    // both are well formed.
    const json::Value result = extract(
        "userspace watchdog timeout\nDEBUGGER MESSAGE: no successful checkins from x in 5 seconds "
        "Missing sensor(s): TG0B");
    EXPECT_EQ(at(result, "dorer_family"), "\"USERSPACE_WATCHDOG\"");
    EXPECT_EQ(at(result, "watchdog_service"), "null");
    EXPECT_EQ(at(result, "missing_sensors"), "[]");
}

TEST(ExtractWatchdogFields, WithoutTheWatchdogStatementEverythingIsUnknown) {
    // The second text holds a valid sensor list, but without the opening statement it must not be
    // read as a watchdog panic. An absent statement adds no warning; the UNKNOWN statuses carry
    // that information.
    for (std::string_view text : {"", "panic(cpu 0 caller 0x1): SEP Panic: Missing sensor(s): TG0B"}) {
        const json::Value result = extract(text);
        EXPECT_EQ(at(result, "dorer_family"), "null");
        EXPECT_EQ(at(result, "missing_sensors"), "[]");
        EXPECT_EQ(at(result, "warnings"), "[]");
        EXPECT_EQ(field_status(result, "dorer_family"), "UNKNOWN");
        EXPECT_EQ(field_status(result, "missing_sensors"), "UNKNOWN");
        EXPECT_EQ(field_status(result, "watchdog_service"), "UNKNOWN");
    }
    // Both wordings of the key may stand between "watchdog" and "timeout".
    EXPECT_EQ(at(extract("userspace watchdog \"panicString\" timeout"), "dorer_family"), "\"USERSPACE_WATCHDOG\"");
    EXPECT_EQ(at(extract("userspace watchdog 'dorerString' timeout"), "dorer_family"), "\"USERSPACE_WATCHDOG\"");
}

// A customer's quote of the message without its opening statement reaches the reader only as
// a text fragment: there the check-in message or the sensor list stands for the statement.
// Any other source still needs the statement itself.
TEST(ExtractWatchdogFields, AFragmentsCheckInMessageOrSensorListStandsForTheStatement) {
    struct Case {
        std::string_view text;
        std::string_view source;
        std::string service;
        std::string sensors;
    };
    // The first and third cases use the same text under different labels, so the label alone
    // decides whether it is read. The service is found even though no "in N seconds" follows it.
    // The last case shows that a fragment with neither message stays unread.
    const std::vector<Case> cases = {
        {"no successful checkins from thermalmonitord (2 induced crashes)\nMissing sensor(s): Prs0", "TEXT_FRAGMENT",
         "\"thermalmonitord\"", "[\"Prs0\"]"},
        {"Missing sensor(s): TG0B mic1", "TEXT_FRAGMENT", "null", "[\"TG0B\",\"mic1\"]"},
        {"no successful checkins from thermalmonitord (2 induced crashes)\nMissing sensor(s): Prs0", "RAW_TEXT", "null",
         "[]"},
        {"panic(cpu 0 caller 0x1): SEP Panic", "TEXT_FRAGMENT", "null", "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + std::string(c.text));
        const json::Value result = extract(c.text, c.source);
        EXPECT_EQ(at(result, "watchdog_service"), c.service);
        EXPECT_EQ(at(result, "missing_sensors"), c.sensors);
        // The expected family is derived from the sensors, which works because each case here that
        // is read at all has a sensor list. A new case with a check-in message but no sensors
        // would need its own expectation.
        EXPECT_EQ(at(result, "dorer_family"), c.sensors == "[]" ? "null" : "\"USERSPACE_WATCHDOG\"");
    }
}

TEST(ExtractWatchdogFields, KeepsABoundedNumberOfValuesAndSaysSo) {
    std::string text = "userspace watchdog timeout ";
    // Every repetition is a marker of its own, so each adds an evidence item for the same sensor.
    // The items stop at 64, while the normalized list, free of duplicates, holds a single name.
    for (int i = 0; i < 100000; ++i) text += "Missing sensor(s): TG0B ";
    const json::Value result = extract(text);
    EXPECT_EQ(at(result, "missing_sensors"), R"(["TG0B"])");
    EXPECT_EQ(result.get("fields")->get("missing_sensors")->get("evidence")->as_array().size(), 64u);
    EXPECT_EQ(at(result, "warnings"), R"(["EVIDENCE_LIMIT_REACHED_NOT_ALL_VALUES_KEPT"])");
    // Each list that stopped at its cap says so beside itself; the others do not.
    EXPECT_EQ(at(result, "missing_sensors_limit_reached"), "true");
    EXPECT_EQ(at(*result.get("fields"), "missing_sensors"),
              R"({"evidence":)" + at(*result.get("fields")->get("missing_sensors"), "evidence") +
                  R"(,"evidence_limit_reached":true,"normalized_value":["TG0B"],"normalized_value_limit_reached":true,)"
                  R"("source":"RAW_TEXT","status":"DERIVED","unresolved_tokens":[],)"
                  R"("warnings":["EVIDENCE_LIMIT_REACHED_NOT_ALL_VALUES_KEPT"]})");
    // A limit that was not reached is shown by a missing member, not by false, so a reader must
    // test for presence. This member at the top level belongs to the statement evidence, which the
    // sensor list does not fill.
    EXPECT_EQ(result.get("evidence_limit_reached"), nullptr);
    EXPECT_EQ(result.get("unresolved_sensor_tokens_limit_reached"), nullptr);

    // One long list of distinct sensors: the limit is reported exactly when a value is lost,
    // also when no further marker follows the list.
    struct ListCase {
        int sensors;
        size_t kept;
        std::string_view warnings;
    };
    // The limit is 64, and a list of exactly 64 loses nothing, so it must not warn. The case of 65
    // is the smallest that drops a value, and it guards against a warning that is one too early or
    // too late.
    const ListCase lists[] = {
        {64, 64, "[]"},
        {65, 64, R"(["EVIDENCE_LIMIT_REACHED_NOT_ALL_VALUES_KEPT"])"},
        {200, 64, R"(["EVIDENCE_LIMIT_REACHED_NOT_ALL_VALUES_KEPT"])"},
    };
    for (const ListCase& c : lists) {
        std::string list = "userspace watchdog timeout Missing sensor(s):";
        // The names S0, S1 and so on are all different and contain a digit, so they are taken as
        // written and none is removed as a duplicate.
        for (int i = 0; i < c.sensors; ++i) list += " S" + std::to_string(i);
        const json::Value read = extract(list);
        EXPECT_EQ(read.get("missing_sensors")->as_array().size(), c.kept) << c.sensors;
        EXPECT_EQ(at(read, "warnings"), c.warnings) << c.sensors;
        const bool capped = c.sensors > 64;
        // Searching the whole record for the suffix also catches a limit flag set on the wrong
        // list or at a level the next line does not look at.
        EXPECT_EQ(text_of(read).find("_limit_reached") != std::string::npos, capped) << c.sensors;
        EXPECT_EQ(read.get("missing_sensors_limit_reached") != nullptr, capped) << c.sensors;
    }
    std::string ocr_list = "userspace watchdog timeout Missing sensor(s):";
    // Each pass adds one unknown word followed by a sensor, so the list never meets two unknown
    // words in a row and goes on. The 70 unknown words pass the limit of 64, and the flag is
    // raised for the unresolved tokens without one for the sensors.
    for (int i = 0; i < 70; ++i) ocr_list += " ab TG0B";
    const json::Value ocr = extract(ocr_list, "OCR");
    EXPECT_EQ(ocr.get("unresolved_sensor_tokens")->as_array().size(), 64u);
    EXPECT_EQ(at(ocr, "unresolved_sensor_tokens_limit_reached"), "true");
    EXPECT_EQ(at(*ocr.get("fields")->get("missing_sensors"), "unresolved_tokens_limit_reached"), "true");
    EXPECT_EQ(ocr.get("missing_sensors_limit_reached"), nullptr);
    EXPECT_EQ(at(ocr, "warnings"),
              R"(["OCR_VALUES_UNREVIEWED_NO_CHARACTER_CORRECTION","EVIDENCE_LIMIT_REACHED_NOT_ALL_VALUES_KEPT"])");

    // A second service after the kept ones still prevents choosing one.
    std::string statements = "userspace watchdog timeout ";
    for (int i = 0; i < 200; ++i) statements += "no successful checkins from a in 9 seconds ";
    statements += "no successful checkins from b in 9 seconds";
    const json::Value services = extract(statements);
    // The 64 kept statements all name service a, so the conflict with b cannot be seen from the
    // evidence alone. The services must be compared beyond the limit, or the reader would wrongly
    // select a.
    EXPECT_EQ(services.get("evidence")->as_array().size(), 64u);
    EXPECT_EQ(at(services, "evidence_limit_reached"), "true");
    EXPECT_EQ(at(*services.get("fields")->get("watchdog_service"), "evidence_limit_reached"), "true");
    EXPECT_EQ(at(*services.get("fields")->get("watchdog_timeout_seconds"), "evidence_limit_reached"), "true");
    // The flag is set on the fields these statements carry, service and time-out. No statement
    // gave a crash count, so nothing was dropped for that field.
    EXPECT_EQ(services.get("fields")->get("watchdog_induced_crashes")->get("evidence_limit_reached"), nullptr);
    EXPECT_EQ(at(services, "watchdog_service"), "null");
    EXPECT_EQ(at(services, "warnings"),
              R"(["EVIDENCE_LIMIT_REACHED_NOT_ALL_VALUES_KEPT","MULTIPLE_FAILING_SERVICES_NO_SELECTION"])");
}

}  // namespace
}  // namespace vkr::dorer
