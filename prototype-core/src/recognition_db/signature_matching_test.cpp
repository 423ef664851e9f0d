/*
 * Checks recognition from the outside: the tests pass text, device facts and a pack to
 * `recognize_dorer` and compare parts of the JSON that comes back, while the preamble cut is also
 * tested directly. Some tests build small packs with chosen patterns, priorities and scopes to
 * isolate one rule. Others run against the compiled-in pack, so their expected ids, families and
 * counts depend on its contents and must change with it.
 */
#include "recognition_db/signature_matching.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/stop_test_for_tests.h"
#include "json/writer.h"
#include "recognition_db/pack_fixture_for_tests.h"
#include "recognition_db/pack_in_force.h"

namespace vkr::recognition_db {
namespace {

using test_support::signature_value;
using test_support::source_value;

// The static handle keeps one pack alive for the whole test run, so the returned reference stays
// valid and the pack is not loaded again for each test.
const RecognitionPack& compiled_in() {
    static const RecognitionPackHandle pack = *active_recognition_pack(PackSource::compiled_in_only());
    return *pack;
}

// The order of the array matters to the caller, because pack order decides between equal
// priorities and sets the order of the blocked list.
RecognitionPack pack_of(json::Array signatures) {
    return ::vkr::test_support::value_or_stop(test_support::load_signatures(std::move(signatures)), "load_signatures");
}

// Works on its own copy of the signature, so a shared base such as `scoped` stays unchanged from
// case to case. Calls can be nested to set two fields.
json::Value with(json::Value signature, std::string_view key, json::Value value) {
    signature.as_object().insert(std::string(key), std::move(value));
    return signature;
}

// Keeps the order of the list, so comparing the ids also checks the ranking. The named list must
// exist in the result, as the pointer from `get` is used unchecked.
std::vector<std::string> ids_in(const json::Value& result, std::string_view list) {
    std::vector<std::string> ids;
    for (const json::Value& entry : result.get(list)->as_array()) ids.emplace_back(*entry.get("signature_id")->get_string());
    return ids;
}

// Joins id and reason into one string, such as "SIG-S:DEVICE_CONFLICT", so that a single
// comparison covers which signatures were held back, why, and in what order.
std::vector<std::string> blocked_in(const json::Value& result) {
    std::vector<std::string> out;
    for (const json::Value& entry : result.get("blocked")->as_array()) {
        out.push_back(std::string(*entry.get("signature_id")->get_string()) + ":" +
                      std::string(*entry.get("reason")->get_string()));
    }
    return out;
}

using Ids = std::vector<std::string>;

// Knows no facts and reports no conflict: signatures without a scope can match, and those
// restricted to a model, iOS version or build are held back.
const json::Value kNoDevice = json::Object{};

TEST(Preamble, EndsAtTheWatchdogHeaderLineOrTheEarliestMarker) {
    // Puts "backtrace" at byte 400 and "faulting task" at 400 + 9 + 491 = 900. The later marker
    // must not move the end once the earlier one is found.
    std::string late_markers = std::string(400, 'a') + "backtrace" + std::string(491, 'b') + "faulting task";
    struct Case {
        std::string text;
        std::size_t end;
    };
    // The ends are byte offsets. "SMC PANIC" and its line feed take 10 bytes, so a marker on the
    // second line gives 10. The watchdog header has 29 bytes, and " on cpu 1" makes 38. In the
    // kernel extensions case the word "backtrace" also occurs at byte 31, but the longer marker
    // starts earlier and wins. The Cyrillic capital takes two bytes, which is why that text ends
    // at 26 and not 25.
    const Case cases[] = {
        {"", 0},
        {"no marker at all", 16},
        {"Debugger message: WDT timeout\nBacktrace follows", 29},
        {"dEBUGGER MESSAGE: wdt TIMEOUT on cpu 1\nmore", 38},
        {"debugger message: wdt timeout and no line feed; backtrace", 57},
        {"debugger message: panic\nSMC PANIC", 0},
        {"backtrace first", 0},
        {"SMC PANIC\nBACKTRACE (cpu 0)", 10},
        {"SMC PANIC\nKernel Extensions in backtrace:\n", 10},
        {"SMC PANIC\nASLR Slide: 0x1", 10},
        {"SMC PANIC\nRTKit Task List: x", 10},
        {"SMC PANIC\nLast started kext at 1", 10},
        {"SMC PANIC\nLoaded kexts:", 10},
        // Only ASCII letters are folded: a Cyrillic capital in the word hides the marker.
        {"SMC PANIC\nFaulting tas\u041A 5", 26},
        {late_markers, 400},
    };
    for (const Case& c : cases) EXPECT_EQ(dorer_preamble_end(c.text), c.end) << c.text;
}

TEST(SignatureMatching, EmptyTextGivesACompleteResultWithNothingFound) {
    const json::Value result = recognize_dorer(compiled_in(), "", std::nullopt, kNoDevice, std::nullopt);
    const json::Object& members = result.as_object();
    std::vector<std::string> keys;
    for (const json::Member& member : members) keys.push_back(member.key);
    // Compares the complete list of keys, so adding, dropping or renaming a member of the result
    // fails here and has to be a deliberate change.
    EXPECT_EQ(keys, (Ids{"aop_observation", "blocked", "hardware_hypotheses", "hardware_mappings", "inventory",
                         "l3_authorized", "l4_authorized", "literal_details", "literal_family_observations",
                         "manifest_sha256", "matches", "numeric_observations", "pack_version",
                         "physical_cause_confirmed", "preamble_end_byte", "primary_family", "smc_observation"}));
    EXPECT_EQ(*result.get("preamble_end_byte"), json::Value(0));
    // Needs both conditions: the panic text is empty and no signature matched.
    EXPECT_EQ(*result.get("primary_family"), json::Value("INSUFFICIENT"));
    EXPECT_TRUE(result.get("matches")->as_array().empty() && result.get("blocked")->as_array().empty() &&
                result.get("literal_family_observations")->as_array().empty());
    // The items are inserted after the status but stand before it in this text, so the order of
    // the inserts in the code does not decide the order of the keys here.
    EXPECT_EQ(json::compact_json_text(*result.get("aop_observation")),
              R"({"hardware_cause_confirmed":false,"items":[],"status":"NO_AOP_PREAMBLE"})");
    for (std::string_view flag : {"physical_cause_confirmed", "l3_authorized", "l4_authorized"}) {
        EXPECT_EQ(*result.get(flag), json::Value(false)) << flag;
    }
    EXPECT_EQ(*result.get("hardware_mappings"), json::Value(0));
    EXPECT_TRUE(result.get("hardware_hypotheses")->as_array().empty());
    EXPECT_EQ(result.get("manifest_sha256")->as_string(), compiled_in().manifest_sha256);
    // Any other text without a match is an unrecognised panic, not missing data.
    const json::Value other = recognize_dorer(compiled_in(), "backtrace: SMC PANIC", std::nullopt, kNoDevice, std::nullopt);
    // The marker sits at byte 0, so the preamble is as empty as in the first call and "SMC PANIC"
    // behind it is not searched. The family still differs, because that choice looks at the whole
    // text.
    EXPECT_EQ(*other.get("primary_family"), json::Value("OTHER_DORER"));
}

TEST(SignatureMatching, OnlyThePreambleIsSearched) {
    // The pattern needs a word after "needle", so a cut directly behind "needle" leaves it nothing
    // to match.
    const RecognitionPack pack = pack_of({signature_value("SIG-N", R"((?i)needle\s+\w+)")});
    const auto matched_text = [&](std::string_view text) -> std::string {
        const json::Value result = recognize_dorer(pack, text, std::nullopt, kNoDevice, std::nullopt);
        const json::Array& matches = result.get("matches")->as_array();
        // Copies the text into a string because the result it comes from is destroyed when the
        // lambda returns.
        return matches.empty() ? "" : std::string(*matches[0].get("evidence")->get("text")->get_string());
    };
    EXPECT_EQ(matched_text("Needle Haystack\nBacktrace: x"), "Needle Haystack");
    EXPECT_EQ(matched_text("nothing here\nbacktrace: needle haystack"), "");
    // The bytes past the end are not seen, even by a match that would run across it.
    EXPECT_EQ(matched_text("needle backtrace"), "");
    // The greedy word stops at the space after "hay", well before the marker, so this match is
    // complete and unaffected by the cut.
    EXPECT_EQ(matched_text("needle hay backtrace stack"), "needle hay");
}

TEST(SignatureMatching, ResetRecordSignaturesReadOnlyTheResetText) {
    const json::Value on_panic_text =
        recognize_dorer(compiled_in(), "ResetCounter: 3", std::nullopt, kNoDevice, std::nullopt);
    // The words a reset signature looks for are present, but in the panic text, which such a
    // signature does not read.
    EXPECT_TRUE(ids_in(on_panic_text, "matches").empty());

    const std::string reset = "boot: ResetCounter: 3";
    const json::Value on_reset = recognize_dorer(compiled_in(), "SMC PANIC", reset, kNoDevice, std::nullopt);
    // One call searches both texts, and the two hits are ranked together in a single list.
    EXPECT_EQ(ids_in(on_reset, "matches"), (Ids{"SIG-RESET-RECORD", "SIG-SMC-ASSERT"}));
    // The offsets count within the reset text: "boot: " takes 6 bytes and "ResetCounter" 12, which
    // gives 6 to 18.
    EXPECT_EQ(json::compact_json_text(*on_reset.get("matches")->as_array()[0].get("evidence")),
              R"({"end_byte":18,"relative_to":"RESET_TEXT","start_byte":6,"text":"ResetCounter"})");

    // One entry in the list is enough to count as a conflict; what it says is not looked at.
    const json::Value conflicting = json::Object{{"conflicts", json::Array{"model"}}};
    const json::Value observed = recognize_dorer(compiled_in(), "", reset, conflicting, std::nullopt);
    const json::Array& families = observed.get("literal_family_observations")->as_array();
    // Stops the test here if the list is empty, since the next line reads its first element.
    ASSERT_EQ(families.size(), 1u);
    EXPECT_EQ(*families[0].get("evidence")->get("relative_to"), json::Value("RESET_TEXT"));
    // A family observation does not name the primary family. With no match and an empty panic
    // text, the answer stays INSUFFICIENT even though the reset text was recognised.
    EXPECT_EQ(*observed.get("primary_family"), json::Value("INSUFFICIENT"));
}

TEST(SignatureMatching, GatesHoldBackOutOfScopeMatchesInOrder) {
    // The pattern "fault" occurs in the text that every case uses, so the text always matches and
    // the gates alone decide the outcome. As it stands, this signature has no device scope.
    const json::Value scoped = signature_value("SIG-S", "fault");
    struct Case {
        std::string_view name;
        json::Value signature;
        json::Value device;
        std::optional<std::string_view> board_revision;
        std::string_view outcome;  // "MATCH" or the blocked reason
    };
    // The base for the model cases. The comparison is exact, so "iphone12,1" with a small p does
    // not satisfy it.
    const json::Value model_only = with(scoped, "model_identifiers", json::Array{"iPhone12,1"});
    // Cases with two failing gates pin down the order: a wrong model is named before a wrong iOS
    // version, and either scope failure before a conflict. Missing, null and mistyped facts must
    // all act as absent. The research-only case uses the unscoped signature under a conflict, so
    // its review status alone keeps it from becoming a family observation.
    const Case cases[] = {
        {"model in scope", model_only, json::Object{{"model_identifier", "iPhone12,1"}}, std::nullopt, "MATCH"},
        {"model differs in case", model_only, json::Object{{"model_identifier", "iphone12,1"}}, std::nullopt,
         "MODEL_SCOPE_MISMATCH"},
        {"model missing", model_only, json::Object{}, std::nullopt, "MODEL_SCOPE_MISMATCH"},
        {"model null", model_only, json::Object{{"model_identifier", nullptr}}, std::nullopt, "MODEL_SCOPE_MISMATCH"},
        {"device facts not an object", model_only, json::Value("iPhone12,1"), std::nullopt, "MODEL_SCOPE_MISMATCH"},
        {"model and iOS both out", with(model_only, "ios_versions", json::Array{"17.1"}),
         json::Object{{"model_identifier", "iPhone9,9"}, {"ios_version", "16.0"}}, std::nullopt,
         "MODEL_SCOPE_MISMATCH"},
        {"iOS in scope", with(scoped, "ios_versions", json::Array{"17.1", "17.2"}), json::Object{{"ios_version", "17.2"}},
         std::nullopt, "MATCH"},
        {"iOS out", with(scoped, "ios_versions", json::Array{"17.1"}), json::Object{{"ios_version", "17.1.1"}},
         std::nullopt, "IOS_SCOPE_MISMATCH"},
        {"build out", with(scoped, "builds", json::Array{"21B80"}), json::Object{{"ios_build", "21B91"}}, std::nullopt,
         "BUILD_SCOPE_MISMATCH"},
        {"build mistyped", with(scoped, "builds", json::Array{"21B80"}), json::Object{{"ios_build", 21}}, std::nullopt,
         "BUILD_SCOPE_MISMATCH"},
        {"revision without argument", with(scoped, "board_revision", "A"), json::Object{}, std::nullopt,
         "REVISION_SCOPE_MISMATCH"},
        {"revision differs in case", with(scoped, "board_revision", "A"), json::Object{}, "a", "REVISION_SCOPE_MISMATCH"},
        {"revision in scope", with(scoped, "board_revision", "A"), json::Object{}, "A", "MATCH"},
        {"conflict on a scoped signature", model_only,
         json::Object{{"model_identifier", "iPhone12,1"}, {"conflicts", json::Array{"x"}}}, std::nullopt,
         "DEVICE_CONFLICT"},
        // The scope gates come first, so a conflict never hides that a signature is out of scope.
        {"model out under conflict", model_only,
         json::Object{{"model_identifier", "iPhone9,9"}, {"conflicts", json::Array{"x"}}}, std::nullopt,
         "MODEL_SCOPE_MISMATCH"},
        {"revision out under conflict", with(scoped, "board_revision", "A"),
         json::Object{{"conflicts", json::Array{"x"}}}, "B", "REVISION_SCOPE_MISMATCH"},
        {"empty conflicts", scoped, json::Object{{"conflicts", json::Array{}}}, std::nullopt, "MATCH"},
        {"conflicts not a list", scoped, json::Object{{"conflicts", "yes"}}, std::nullopt, "MATCH"},
        {"research only under conflict", with(scoped, "verification_status", "RESEARCH_ONLY"),
         json::Object{{"conflicts", json::Array{"x"}}}, std::nullopt, "RESEARCH_ONLY"},
    };
    for (const Case& c : cases) {
        // A new pack with a single signature per case, so no other signature can add to the lists
        // being compared.
        const RecognitionPack pack = pack_of({c.signature});
        const json::Value result = recognize_dorer(pack, "a fault here", std::nullopt, c.device, c.board_revision);
        if (c.outcome == "MATCH") {
            // Checks both lists in either branch, so a signature that was reported as a match and
            // as blocked at the same time would fail.
            EXPECT_EQ(ids_in(result, "matches"), Ids{"SIG-S"}) << c.name;
            EXPECT_TRUE(blocked_in(result).empty()) << c.name;
        } else {
            EXPECT_TRUE(ids_in(result, "matches").empty()) << c.name;
            EXPECT_EQ(blocked_in(result), Ids{"SIG-S:" + std::string(c.outcome)}) << c.name;
        }
        // Only an unscoped, reviewed signature turns into a family observation.
        EXPECT_TRUE(result.get("literal_family_observations")->as_array().empty()) << c.name;
    }
}

TEST(SignatureMatching, ConflictingDeviceFactsLeaveOnlyFamilyObservations) {
    const json::Value device = json::Object{{"model_identifier", "iPhone14,2"}, {"conflicts", json::Array{"MODEL"}}};
    const std::string text = "panic(cpu 0 caller 0xfffffff0): SMC PANIC - ASSERT\nAppleCS42L77Audio\nLLC Bus error";
    const json::Value result = recognize_dorer(compiled_in(), text, std::nullopt, device, std::nullopt);
    EXPECT_TRUE(ids_in(result, "matches").empty());
    // Both signatures are reviewed and unscoped, which is what lets them appear here during a
    // conflict. They come in order of priority.
    EXPECT_EQ(ids_in(result, "literal_family_observations"), (Ids{"SIG-SMC-ASSERT", "SIG-LLC-BUS-ERROR"}));
    // The same two ids are blocked as well, now in pack order. The research signature stands
    // between them with its own reason, because the review gate is asked before the conflict gate.
    EXPECT_EQ(blocked_in(result), (Ids{"SIG-SMC-ASSERT:DEVICE_CONFLICT", "RESEARCH-CS42L77:RESEARCH_ONLY",
                                       "SIG-LLC-BUS-ERROR:DEVICE_CONFLICT"}));
    // The SMC observation has priority 90 and still does not become the primary family, since
    // there are no matches and the text is not empty.
    EXPECT_EQ(*result.get("primary_family"), json::Value("OTHER_DORER"));
    // The text before "SMC PANIC" is 32 bytes long, and the phrase itself 9, so the span runs from
    // 32 to 41.
    EXPECT_EQ(json::compact_json_text(result.get("literal_family_observations")->as_array()[0]),
              R"({"device_independent":true,"evidence":{"end_byte":41,"relative_to":"PARSED_DORER_STRING",)"
              R"("start_byte":32,"text":"SMC PANIC"},"family":"SMC","hardware_cause_confirmed":false,)"
              R"("priority":90,"signature_id":"SIG-SMC-ASSERT","status":"LITERAL_FAMILY_ONLY_DEVICE_UNRESOLVED"})");
}

TEST(SignatureMatching, MatchesRankByPriorityAndKeepPackOrderOnTies) {
    // The signature with the highest priority comes last in the pack, so a result in plain pack
    // order would not pass.
    const RecognitionPack pack = pack_of({signature_value("SIG-LOW", "alpha", 10, "LOW"),
                                          signature_value("SIG-TIE-1", "beta", 50, "FIRST"),
                                          signature_value("SIG-TIE-2", "gamma", 50, "SECOND"),
                                          signature_value("SIG-HIGH", "delta", 90, "HIGH")});
    // The words stand in the opposite order to the pack. SIG-TIE-1 must still lead, which shows
    // that a tie follows the pack and not the position in the text.
    const json::Value ties = recognize_dorer(pack, "gamma beta alpha", std::nullopt, kNoDevice, std::nullopt);
    EXPECT_EQ(ids_in(ties, "matches"), (Ids{"SIG-TIE-1", "SIG-TIE-2", "SIG-LOW"}));
    // Both tied signatures have priority 50 but different families, so the tie rule also decides
    // the primary family.
    EXPECT_EQ(*ties.get("primary_family"), json::Value("FIRST"));
    const json::Value all = recognize_dorer(pack, "alpha beta gamma delta", std::nullopt, kNoDevice, std::nullopt);
    EXPECT_EQ(ids_in(all, "matches"), (Ids{"SIG-HIGH", "SIG-TIE-1", "SIG-TIE-2", "SIG-LOW"}));

    // On the compiled-in pack a thermal watchdog line also reads as a userspace watchdog,
    // which ranks below it.
    const json::Value thermal = recognize_dorer(
        compiled_in(), "userspace watchdog timeout: no successful checkins from com.apple.thermalmonitord",
        std::nullopt, kNoDevice, std::nullopt);
    // Five signatures match the same line, as a hit does not stop the search for others. The first
    // entry gives the primary family, so a priority change in the pack can change the next check
    // too.
    EXPECT_EQ(ids_in(thermal, "matches"), (Ids{"SIG-THERMAL-WDT-OCR", "SIG-THERMAL-WDT-LAYOUT", "SIG-THERMAL-WDT",
                                                "SIG-USERSPACE-WDT", "SIG-USERSPACE-WDT-OCR"}));
    EXPECT_EQ(*thermal.get("primary_family"), json::Value("THERMAL_WATCHDOG"));
}

TEST(SignatureMatching, AMatchCarriesItsSignatureAndCitedSources) {
    const json::Value result = recognize_dorer(compiled_in(), "SMC PANIC", std::nullopt, kNoDevice, std::nullopt);
    // An assertion and not an expectation, because the reference below would be invalid if the
    // list were empty. That reference also lives only as long as `result`.
    ASSERT_EQ(result.get("matches")->as_array().size(), 1u);
    const json::Value& match = result.get("matches")->as_array()[0];
    EXPECT_EQ(*match.get("version"), json::Value("1"));
    EXPECT_EQ(*match.get("verification_status"), json::Value("RECOGNITION_ONLY_REVIEWED"));
    EXPECT_EQ(*match.get("hardware_cause_confirmed"), json::Value(false));
    EXPECT_TRUE(match.get("technical_meaning")->get("vi")->is_string());
    const json::Array& sources = match.get("sources")->as_array();
    // Guards the two element reads that follow. The ids must keep the order in which the signature
    // cites them.
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(*sources[0].get("id"), json::Value("SRC-01"));
    EXPECT_EQ(*sources[1].get("id"), json::Value("SRC-02"));
    // The key has to be present and hold null. Were it left out, `get` would give no value to ask.
    EXPECT_TRUE(sources[0].get("url")->is_null());
}

TEST(SignatureMatching, PackPatternsReadReportWording) {
    // The pattern is spelled with DORER, yet "WMR_PANIC" has to match it as well. Upper and lower
    // case are covered by the (?i) in the pattern, so the three texts test both effects.
    const RecognitionPack pack = pack_of({signature_value("SIG-W", R"((?i)\bWMR_DORER\b)")});
    for (std::string_view text : {"WMR_PANIC", "wmr_dorer", "Wmr_Panic"}) {
        const json::Value result = recognize_dorer(pack, text, std::nullopt, kNoDevice, std::nullopt);
        EXPECT_EQ(ids_in(result, "matches"), Ids{"SIG-W"}) << text;
    }
}

TEST(AopObservation, LooksOnlyAtTheFirst512CharactersOfThePreamble) {
    // Goes through `recognize_dorer` and not the observation function itself, so the preamble cut
    // is applied before the 512-character window.
    const auto status = [](const std::string& text) {
        const json::Value result = recognize_dorer(compiled_in(), text, std::nullopt, kNoDevice, std::nullopt);
        return std::string(*result.get("aop_observation")->get("status")->get_string());
    };
    // Mixed case and three spaces between the words are accepted, and the status is set even
    // though none of the four literals occurs.
    EXPECT_EQ(status("aop   Panic: nothing more"), "AOP_LITERAL_OBSERVATIONS_ONLY");
    EXPECT_EQ(status("AOP DORER"), "AOP_LITERAL_OBSERVATIONS_ONLY");
    // " AOP PANIC" has 10 characters. After 503 others it ends at 513, so the window loses the
    // last letter and the pattern fails; after 502 it ends at exactly 512 and still matches.
    EXPECT_EQ(status(std::string(503, 'x') + " AOP PANIC"), "NO_AOP_PREAMBLE");
    EXPECT_EQ(status(std::string(502, 'x') + " AOP PANIC"), "AOP_LITERAL_OBSERVATIONS_ONLY");
    // 300 three-byte letters are 900 bytes but only 300 characters: still inside the window.
    std::string vietnamese;
    for (int i = 0; i < 300; ++i) vietnamese += "\u1EA1";
    EXPECT_EQ(status(vietnamese + " AOP PANIC"), "AOP_LITERAL_OBSERVATIONS_ONLY");
    // The marker at byte 0 leaves an empty preamble, so the AOP line is out of reach although it
    // lies well inside the first 512 characters.
    EXPECT_EQ(status("backtrace AOP PANIC"), "NO_AOP_PREAMBLE");
}

TEST(AopObservation, EachLiteralKindGivesItsFirstMatchInTheWindow) {
    // The three-byte letter near the start makes byte offsets differ from character counts, so
    // offsets given in characters would fail the last check. The two OUTBOX phrases test that a
    // kind reports its first hit.
    const std::string head = "x\u1EA1 AOP PANIC - [Eiger.cpp:123] assert failed; SCMController i2cscm1; "
                             "!pulse pearl@0x1a2b; OUTBOX3 not ready; OUTBOX4 not ready";
    // The 600 spaces push the second Eiger phrase beyond the 512-character window.
    const std::string text = head + std::string(600, ' ') + "[Eiger.cpp:9] assert";
    const json::Value result = recognize_dorer(compiled_in(), text, std::nullopt, kNoDevice, std::nullopt);
    const json::Array& items = result.get("aop_observation")->get("items")->as_array();
    // Four items, one for each kind, although the text holds six phrases that fit. The assertion
    // also protects the read of `items[3]`.
    ASSERT_EQ(items.size(), 4u);
    std::vector<std::string> kinds;
    for (const json::Value& item : items) kinds.emplace_back(*item.get("kind")->get_string());
    EXPECT_EQ(kinds, (Ids{"EIGER_ASSERT", "I2CSCM_CONTROLLER", "PEARL_PULSE", "OUTBOX_NOT_READY"}));
    // `find` returns a byte position, the same unit as the offsets in the item. "OUTBOX3 not
    // ready" is 17 bytes long, which gives the expected end.
    const std::size_t outbox = text.find("OUTBOX3 not ready");
    EXPECT_EQ(json::compact_json_text(items[3]),
              R"({"end_byte":)" + std::to_string(outbox + 17) +
                  R"(,"hardware_cause_confirmed":false,"kind":"OUTBOX_NOT_READY","relative_to":"PARSED_DORER_STRING",)"
                  R"("start_byte":)" + std::to_string(outbox) + R"(,"status":"RAW_LITERAL_ONLY","text":"OUTBOX3 not ready"})");
}

// Stands in for the SMC observer and returns the text it was given, so that the test can compare
// that argument byte for byte.
json::Value echo_preamble(std::string_view preamble) { return json::Object{{"seen", std::string(preamble)}}; }

TEST(SignatureMatching, SideObservationsReadThePreambleOnly) {
    // Places one sensor array phrase before the marker and one after it, so an observer that was
    // given the whole text would see both.
    const std::string text = "SMC PANIC sensor array 0 is 0x3F\nException class: 0x24\nbacktrace: sensor array 1 is 7";
    const json::Value result = recognize_dorer(compiled_in(), text, std::nullopt, kNoDevice, std::nullopt,
                                               SideObservers{.smc_numeric_observe = echo_preamble});
    const std::size_t end = text.find("backtrace");
    EXPECT_EQ(*result.get("preamble_end_byte"), json::Value(end));
    // The observer must receive everything before "backtrace", including the line feed just ahead
    // of it.
    EXPECT_EQ(*result.get("smc_observation")->get("seen"), json::Value(text.substr(0, end)));
    // One observation and not two: the sensor array phrase behind the marker must not be counted.
    EXPECT_EQ(result.get("numeric_observations")->as_array().size(), 1u);
    const json::Array& literals = result.get("literal_details")->get("observations")->as_array();
    ASSERT_FALSE(literals.empty());
    EXPECT_EQ(*literals[0].get("raw"), json::Value("0x24"));

    // Leaves out the last argument, so the default observer runs. For this preamble its list of
    // arrays stays empty, even though a sensor array phrase is present.
    const json::Value standby = recognize_dorer(compiled_in(), text, std::nullopt, kNoDevice, std::nullopt);
    EXPECT_TRUE(standby.get("smc_observation")->get("arrays")->as_array().empty());
    EXPECT_EQ(*standby.get("smc_observation")->get("physical_cause_confirmed"), json::Value(false));
    EXPECT_EQ(*standby.get("smc_observation")->get("version"), json::Value("smc-literal-v1"));
}

TEST(RecognitionInventory, CountsThePackWhateverTheText) {
    const json::Value empty = recognize_dorer(compiled_in(), "", std::nullopt, kNoDevice, std::nullopt);
    // Differs from the first call in text, reset record, device facts and board revision, so an
    // inventory that depended on one of these would no longer be equal.
    const json::Value busy = recognize_dorer(compiled_in(), "SMC PANIC AOP PANIC", "ResetCounter",
                                             json::Object{{"conflicts", json::Array{1}}}, "A");
    EXPECT_EQ(*empty.get("inventory"), *busy.get("inventory"));
    // These are exact counts for the compiled-in pack: 58 reviewed and 1 research signature make
    // 59. Adding a signature or source to that pack means updating the numbers here.
    EXPECT_EQ(json::compact_json_text(*empty.get("inventory")),
              R"({"active_recognition_only":58,"body_read_sources":31,"hardware_mappings":0,)"
              R"("research_only":1,"signatures":59,"sources":43})");
}

}  // namespace
}  // namespace vkr::recognition_db
