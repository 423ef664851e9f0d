/*
 * Checks the Prs0 decision by taking a fixture record that passes and changing it in place. The
 * helpers `field` and `evidence` reach into the record, a test edits what they return, and
 * `passes` gives the verdict. The positive cases show which labels, notices and wordings are let
 * through, and the table of breaks shows what is refused. Offsets are tied to literal lengths, so
 * a test that changes a literal has to move its span as well.
 */
#include "repair_triage/watchdog_prs0.h"

#include <functional>

#include <gtest/gtest.h>

#include "repair_triage/triage_fixtures_for_tests.h"

namespace vkr::repair_triage {
namespace {

using json::Object;
using json::Value;
using test_support::prs0_watchdog;

// Hands back a reference into the record, so an insert through it changes what is judged.
Object& field(Value& watchdog, std::string_view name) { return watchdog.as_object()["fields"].as_object()[name].as_object(); }
// Takes the first evidence item, the only one a passing record has.
Object& evidence(Value& watchdog, std::string_view name) {
    return field(watchdog, name)["evidence"].as_array()[0].as_object();
}

bool passes(const Value& watchdog, std::string_view source) { return triage_watchdog_prs0_literal(watchdog, source).value(); }

TEST(WatchdogPrs0, AConsistentRecordPassesForEachSource) {
    for (std::string_view source : {"RAW_TEXT", "RAW_IPS", "OCR"}) {
        SCOPED_TRACE(source);
        EXPECT_TRUE(passes(prs0_watchdog(source), source));
    }
    // Labels compare with their case, and a record must carry the very label it is judged under.
    EXPECT_FALSE(passes(prs0_watchdog("OCR"), "ocr"));
    EXPECT_FALSE(passes(prs0_watchdog("RAW_TEXT"), "RAW_IPS"));
    EXPECT_FALSE(passes(prs0_watchdog("RAW_TEXT"), "TEXT_FRAGMENT"));
}

TEST(WatchdogPrs0, OcrNoticesAreAllowedNotRequired) {
    Value repeated = prs0_watchdog("OCR");
    // The notice may stand in the list more than once, as each item is judged by itself.
    repeated.as_object()["warnings"].as_array().push_back(Value("OCR_VALUES_UNREVIEWED_NO_CHARACTER_CORRECTION"));
    EXPECT_TRUE(passes(repeated, "OCR"));
    Value silent = prs0_watchdog("OCR");
    // The lists are emptied on the record, the field entries and their evidence, not erased: an
    // empty list is allowed where a missing one is refused.
    silent.as_object().insert("warnings", Value::empty_array());
    for (std::string_view name : {"dorer_family", "watchdog_service", "missing_sensors"}) {
        field(silent, name).insert("warnings", Value::empty_array());
        evidence(silent, name).insert("warnings", Value::empty_array());
    }
    // The events must still point at the service evidence exactly.
    silent.as_object()["evidence"].as_array()[0].as_object().insert("watchdog_service", Value(evidence(silent, "watchdog_service")));
    EXPECT_TRUE(passes(silent, "OCR"));
}

TEST(WatchdogPrs0, EachBrokenConditionFails) {
    using Mutation = std::function<void(Value&)>;
    const std::pair<std::string_view, Mutation> breaks[] = {
        {"raw record warning", [](Value& w) { w.as_object()["warnings"].as_array().push_back(Value("X")); }},
        {"warnings absent", [](Value& w) { w.as_object().erase("warnings"); }},
        {"disagreement", [](Value& w) { w.as_object().insert("sensor_pass_disagreement", true); }},
        {"two sensors",
         [](Value& w) { w.as_object().insert("missing_sensors", json::Array{Value("Prs0"), Value("TG0B")}); }},
        {"sensor case", [](Value& w) { w.as_object().insert("missing_sensors", json::Array{Value("PRS0")}); }},
        {"service case", [](Value& w) { w.as_object().insert("watchdog_service", "Thermalmonitord"); }},
        {"family", [](Value& w) { w.as_object().insert("dorer_family", "KERNEL"); }},
        {"two evidence records",
         [](Value& w) {
             // Even an exact copy of the item is refused, since the count has to be one.
             json::Array& list = field(w, "missing_sensors")["evidence"].as_array();
             list.push_back(list[0]);
         }},
        {"field source", [](Value& w) { field(w, "watchdog_service").insert("source", "OCR"); }},
        {"field status", [](Value& w) { field(w, "dorer_family").insert("status", "UNCERTAIN"); }},
        {"field value", [](Value& w) { field(w, "missing_sensors").insert("normalized_value", "Prs0"); }},
        {"evidence value as list",
         [](Value& w) { evidence(w, "missing_sensors").insert("normalized_value", json::Array{Value("Prs0")}); }},
        {"evidence origin", [](Value& w) { evidence(w, "dorer_family").insert("relative_to", "ORIGINAL_INPUT_TEXT"); }},
        {"span length", [](Value& w) { evidence(w, "missing_sensors").insert("end_byte", 46u); }},
        {"family run-on",
         [](Value& w) {
             // The end moves with the longer literal, 26 + 3 = 29 bytes, so the length check still
             // passes and the end anchor of the pattern refuses it.
             evidence(w, "dorer_family").insert("raw_value", "userspace watchdog timeout: x");
             evidence(w, "dorer_family").insert("end_byte", 29u);
             evidence(w, "watchdog_service").insert("start_byte", 29u);
         }},
        {"overlap",
         [](Value& w) {
             // Both ends move, so the span keeps the 15 bytes of its literal, but byte 20 lies
             // inside the 26-byte family literal.
             evidence(w, "watchdog_service").insert("start_byte", 20u);
             evidence(w, "watchdog_service").insert("end_byte", 35u);
         }},
        {"out of order",
         [](Value& w) {
             // 100 to 126 keeps the 26 bytes of the literal but puts the family behind the
             // service.
             evidence(w, "dorer_family").insert("start_byte", 100u);
             evidence(w, "dorer_family").insert("end_byte", 126u);
         }},
        {"no statements", [](Value& w) { w.as_object().insert("evidence", Value::empty_array()); }},
        {"event differs",
         [](Value& w) {
             // One differing member inside an event is enough, as the service evidence is compared
             // whole.
             w.as_object()["evidence"].as_array()[0].as_object()["watchdog_service"].as_object().insert(
                 "warnings", json::Array{Value("X")});
         }},
        {"no fields", [](Value& w) { w.as_object().erase("fields"); }},
    };
    for (const auto& [name, mutate] : breaks) {
        SCOPED_TRACE(name);
        // A fresh record per entry keeps one break from hiding another.
        Value watchdog = prs0_watchdog("RAW_TEXT");
        mutate(watchdog);
        EXPECT_FALSE(passes(watchdog, "RAW_TEXT"));
    }
}

TEST(WatchdogPrs0, FamilyLiteralReadsEscapedAndRealLineBreaksAndEitherWording) {
    struct Case {
        std::string_view raw;
        bool expected;
    };
    // A backslash followed by n, r or t is read as a blank, and the pattern takes real line breaks
    // and runs of blanks. A trailing colon or another escape, such as backslash x, leaves it
    // unmatched.
    const Case cases[] = {
        {"userspace\\nwatchdog timeout", true},
        {"userspace\nwatchdog  timeout", true},
        {"Userspace Watchdog \"panicString\" timeout", true},
        {"userspace watchdog 'dorerString' timeout", true},
        {"userspace watchdog timeout:", false},
        {"userspace watchdog\\x timeout", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        Value watchdog = prs0_watchdog("RAW_TEXT");
        // The service and sensor literals move along so the three spans stay in order.
        const std::size_t end = c.raw.size();
        evidence(watchdog, "dorer_family").insert("raw_value", std::string(c.raw));
        // Counts raw bytes: the first case is 27 long, though the pattern sees 26. Only the end is
        // set, so the fixture's family literal must start at byte 0.
        evidence(watchdog, "dorer_family").insert("end_byte", end);
        evidence(watchdog, "watchdog_service").insert("start_byte", end);
        // 15 is the length of thermalmonitord and 4 that of Prs0: after a family of 27 bytes the
        // service runs from 27 to 42 and the sensor from 42 to 46.
        evidence(watchdog, "watchdog_service").insert("end_byte", end + 15);
        evidence(watchdog, "missing_sensors").insert("start_byte", end + 15);
        evidence(watchdog, "missing_sensors").insert("end_byte", end + 19);
        // The statement holds its own copy of the service evidence, which must be renewed after
        // the move or the cases meant to pass would fail.
        watchdog.as_object()["evidence"].as_array()[0].as_object().insert("watchdog_service",
                                                                         Value(evidence(watchdog, "watchdog_service")));
        EXPECT_EQ(passes(watchdog, "RAW_TEXT"), c.expected);
    }
}

}  // namespace
}  // namespace vkr::repair_triage
