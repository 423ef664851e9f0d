/*
 * Tests each judgement about a text observation on its own, with small hand-made inputs. The scan
 * tests check which tokens are listed, from which of the two texts, with which offsets, and what
 * is left out once the list is full. The remaining tests take the field states, the text quality
 * and the missing fields through their rules, mainly where two rules could apply and their order
 * decides.
 */
#include "ocr_observation/ambiguity.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "json/writer.h"

namespace vkr::ocr {
namespace {

// Unwraps the results, so both texts must be valid subjects. Only the entries are returned, and a
// test that needs the limit flag calls the scan directly.
json::Array scan(std::string_view text, std::string_view excerpt) {
    return scan_ambiguous_fields(text::Subject::from(text).value(), text::Subject::from(excerpt).value()).value().take();
}

// Flattens the entries to "FIELD:raw@start" with a space after each one, so the expected strings
// end in a space too.
std::string raws(const json::Array& entries) {
    std::string out;
    for (const json::Value& entry : entries) {
        out += entry.get("field")->as_string() + ":" + entry.get("raw")->as_string() + "@" +
               std::to_string(entry.get("start_byte")->unsigned_value()) + " ";
    }
    return out;
}

TEST(AmbiguityScan, ReportsMalformedModelTokensAndUncertainCodesRaw) {
    struct Case {
        std::string_view text;
        std::string_view excerpt;
        std::string_view entries;
    };
    // The third text has a good identifier before the bad one, so only the token at byte 19 is
    // listed. A bare "iPhone" gives nothing, because the pattern needs at least one more character
    // from its set. The look-alike code in the text "0xIF outside" is not reported, as codes are
    // read from the excerpt.
    const Case cases[] = {
        {"Model: iPhone14.2", "", "MODEL:iPhone14.2@7 "},
        {"iPhone14,2 and iPhone14,2 again", "", ""},
        {"iPhone14,2 next to iPhone1l;2", "", "MODEL:iPhone1l;2@19 "},
        {"iPhoneOS 17", "", "MODEL:iPhoneOS@0 "},
        {"iPhone alone, iPhone", "", ""},
        // Codes are scanned in the excerpt only, with offsets counted in it.
        {"0xIF outside", "at 0x1F Ox1F 0xIF 0x1l", "TECHNICAL_CODE:Ox1F@8 TECHNICAL_CODE:0xIF@13 TECHNICAL_CODE:0x1l@18 "},
        {"iPhone1,2x", "0x|", "MODEL:iPhone1,2x@0 TECHNICAL_CODE:0x|@0 "},
    };
    for (const Case& c : cases) EXPECT_EQ(raws(scan(c.text, c.excerpt)), c.entries) << c.text;
}

TEST(AmbiguityScan, ListsTheFirstEntriesUpToTheCapInTheirOrder) {
    struct Case {
        std::size_t model_tokens;
        std::size_t codes;
        bool limit_reached;
    };
    // The limit counts both kinds together: 254 tokens and 2 codes fill the list exactly and do
    // not reach the limit, while a third code does.
    const Case cases[] = {
        {kMaxAmbiguousFields - 1, 0, false},
        {kMaxAmbiguousFields, 0, false},
        {kMaxAmbiguousFields + 1, 0, true},
        // Model tokens come first, so the codes are what a full list leaves out.
        {kMaxAmbiguousFields - 2, 2, false},
        {kMaxAmbiguousFields - 2, 3, true},
        {0, kMaxAmbiguousFields + 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model_tokens) + " tokens, " + std::to_string(c.codes) + " codes");
        std::string text;
        // The dot after the number makes each token malformed, and the space ends it. Without the
        // dot there would still be no comma, so the token would be malformed as well.
        for (std::size_t i = 0; i < c.model_tokens; ++i) text += "iPhone" + std::to_string(i) + ". ";
        std::string excerpt;
        // The letter O in the prefix makes each code uncertain, whatever digits follow.
        for (std::size_t i = 0; i < c.codes; ++i) excerpt += "Ox" + std::to_string(i) + " ";
        records::CappedArray scan =
            scan_ambiguous_fields(text::Subject::from(text).value(), text::Subject::from(excerpt).value()).value();
        EXPECT_EQ(scan.limit_reached(), c.limit_reached);
        const json::Array entries = scan.take();
        // Must hold before the loop, which takes its expected values from the position in the
        // list.
        ASSERT_EQ(entries.size(), std::min(c.model_tokens + c.codes, kMaxAmbiguousFields));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // With 254 tokens, entry 253 is the last token, "iPhone253.", and entry 254 is the
            // first code, "Ox0".
            const std::string expected =
                i < c.model_tokens ? "iPhone" + std::to_string(i) + "." : "Ox" + std::to_string(i - c.model_tokens);
            ASSERT_EQ(entries[i].get("raw")->as_string(), expected) << i;
        }
    }
}

TEST(AmbiguityScan, EntriesCarryTheirFixedKeys) {
    // The text is empty, so the one entry can only come from the excerpt.
    EXPECT_EQ(json::compact_json_text(json::Value(scan("", "Ox1"))),
              R"([{"end_byte":3,"field":"TECHNICAL_CODE","raw":"Ox1","reason":"UNCERTAIN_NUMERIC_CHARACTERS_NO_REPAIR",)"
              R"("relative_to":"DORER_EXCERPT","start_byte":0,"status":"AMBIGUOUS"}])");
}

TEST(FieldStates, FollowTheCandidateCountsAndModelTokens) {
    // Holds just the "field" member, the only one the field states read.
    const json::Array model_entry{json::Object{{"field", "MODEL"}}};
    // The counts stand for models, versions and builds in that order. Two models make the field
    // ambiguous without any malformed token.
    EXPECT_EQ(json::compact_json_text(json::Value(field_states({2, 1, 0}, {}))),
              R"({"BUILD":"NOT_RECOVERED","IOS":"EXTRACTED_UNVERIFIED","MODEL":"AMBIGUOUS"})");
    // The same model state reached the other way: no candidate, but a malformed token.
    EXPECT_EQ(json::compact_json_text(json::Value(field_states({0, 0, 0}, model_entry))),
              R"({"BUILD":"NOT_RECOVERED","IOS":"NOT_RECOVERED","MODEL":"AMBIGUOUS"})");
    // One clean candidate outweighs the malformed token.
    EXPECT_EQ(field_states({1, 0, 0}, model_entry).find("MODEL")->as_string(), "EXTRACTED_UNVERIFIED");
}

TEST(TextQuality, FirstRuleThatAppliesDecidesBoth) {
    const json::Array none;
    // Serves as the missing list in one case and as the ambiguous list in another, since only its
    // being non-empty counts.
    const json::Array one{json::Value("MODEL")};
    struct Case {
        bool conflicts;
        bool excerpt_empty;
        // Pointers let the rows share the two arrays above, which outlive the table.
        const json::Array* missing;
        const json::Array* ambiguous;
        std::string_view family;
        std::string_view readability;
        std::string_view completeness;
    };
    // The first row meets both the conflict rule and the empty excerpt rule, and the conflict
    // decides completeness. The last three rows differ only in the family, which alone moves the
    // text between "PARTIAL" and "READABLE".
    const Case cases[] = {
        {true, true, &none, &none, "SMC", "UNREADABLE", "AMBIGUOUS"},
        {true, false, &none, &none, "SMC", "PARTIAL", "AMBIGUOUS"},
        {false, true, &none, &none, "SMC", "UNREADABLE", "INSUFFICIENT_DATA"},
        {false, false, &one, &none, "SMC", "PARTIAL", "PARTIAL_LOG"},
        {false, false, &none, &one, "SMC", "PARTIAL", "PARTIAL_LOG"},
        {false, false, &none, &none, "OTHER_DORER", "PARTIAL", "PARTIAL_LOG"},
        {false, false, &none, &none, "INSUFFICIENT", "PARTIAL", "PARTIAL_LOG"},
        {false, false, &none, &none, "SMC", "READABLE", "PARTIAL_LOG"},
    };
    for (const Case& c : cases) {
        const TextQuality quality = judge_text_quality(c.conflicts, c.excerpt_empty, *c.missing, *c.ambiguous, c.family);
        EXPECT_EQ(quality.readability, c.readability);
        EXPECT_EQ(quality.completeness, c.completeness);
    }
}

TEST(MissingFields, ListedInFixedOrder) {
    // The build is null and the model key is absent, so both ways of missing a fact are covered.
    // The version is present and must not be listed.
    const json::Value info = json::Object{{"ios_build", nullptr}, {"ios_version", "17.4"}};
    EXPECT_EQ(json::compact_json_text(json::Value(missing_fields(info, false))), R"(["MODEL","BUILD","DORER_PREAMBLE"])");
    const json::Value full = json::Object{{"ios_build", "21E219"}, {"ios_version", "17.4"}, {"model_identifier", "iPhone14,2"}};
    EXPECT_TRUE(missing_fields(full, true).empty());
}

}  // namespace
}  // namespace vkr::ocr
