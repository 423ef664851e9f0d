/*
 * Feeds literal texts to the numeric observation and compares parts of the result, mostly as
 * compact JSON text. An observation holds a list of arrays, one per label kept, and an array holds
 * the values read after its label; the helpers take out that list or its single entry. Byte
 * positions are offsets into the input, with exclusive ends, so the expected numbers follow from
 * the lengths of the label and the tokens. The tests share no state and need no order.
 */
#include "smc_observation/smc_observation.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/writer.h"
#include "text/regex.h"

namespace vkr::smc {
namespace {

using json::Value;

// The reference points into the observation, which must outlive it. "arrays" is dereferenced
// unchecked, so a result without that member must not be passed.
const json::Array& arrays_of(const Value& observation) { return observation.get("arrays")->as_array(); }

// Returns a copy, because the observation it comes from dies with this call. A count other than
// one is recorded as a failure but does not stop the test: an empty list gives a default Value,
// several arrays give the first.
Value only_array(std::string_view text) {
    const Value observation = smc_numeric_observe_checked(text).value();
    EXPECT_EQ(arrays_of(observation).size(), 1u) << text;
    return arrays_of(observation).empty() ? Value() : arrays_of(observation)[0];
}

// A missing member comes as a null pointer and reads "<absent>", while a member holding JSON null
// reads "null". Strings keep their JSON quotes, hence expectations such as "\"S\"".
std::string json_of(const Value* value) { return value ? json::compact_json_text(*value) : "<absent>"; }

TEST(SmcObservation, FixedPatternsCompile) { EXPECT_TRUE(text::compile_registered_fixed_regexes()); }

TEST(SmcObservation, TextsWithoutLabelsInTheWindowGiveNoArrays) {
    // Three of these hold a well-formed label, but behind a marker ("DEBUGGER MESSAGE:",
    // "backtrace", "Faulting task") that ends the window. The last has its label inside the window
    // and still gives nothing, because its range end, 100, has three digits.
    const std::string after_markers[] = {"",
                                         "no label at all",
                                         "DEBUGGER MESSAGE: S. sensor array 0-3 is 1",
                                         "x backtrace S. sensor array 0-3 is 1",
                                         "x Faulting task S. sensor array 0-3 is 1",
                                         "S. sensor array 0-100 is 1"};
    for (const std::string& text : after_markers) {
        SCOPED_TRACE(text);
        EXPECT_EQ(json::compact_json_text(smc_numeric_observe_checked(text).value()),
                  R"({"arrays":[],"component_mapping":false,"l3_authorized":false,"l4_authorized":false,)"
                  R"("physical_cause_confirmed":false,"version":"smc-literal-v1"})");
    }
}

TEST(SmcObservation, ExactLabelAndValues) {
    // The label with the space after "is" takes 23 bytes, so 0x1F covers 23 to 27, 0x20 covers 29
    // to 33, and 7 ends at 36, the length of the text.
    const Value array = only_array("S. sensor array 0-3 is 0x1F, 0x20, 7");
    EXPECT_EQ(json_of(array.get("kind")), "\"S\"");
    EXPECT_EQ(json_of(array.get("range_start_literal")), "\"0\"");
    EXPECT_EQ(json_of(array.get("range_end_literal")), "\"3\"");
    EXPECT_EQ(json_of(array.get("label_status")), "\"EXACT_RANGE_SYNTAX\"");
    EXPECT_EQ(json_of(array.get("label_raw")), "\"S. sensor array 0-3 is \"");
    EXPECT_EQ(json_of(array.get("ocr_reconciliation")), "null");
    EXPECT_EQ(json_of(array.get("end_byte")), "36");
    const json::Array& values = array.get("values")->as_array();
    ASSERT_EQ(values.size(), 3u);
    // 0x1F is 31, or 1+2+4+8+16, hence bits 0 to 4. More than one bit makes it composite; 0x20
    // below has bit 5 alone and is not.
    EXPECT_EQ(json::compact_json_text(values[0]),
              R"({"composite":true,"decimal":"31","element_index":0,"end_byte":27,"hex":"0x1F",)"
              R"("ocr_reconciliation":null,"raw":"0x1F","relative_to":"PARSED_DORER_STRING","separator_after":null,)"
              R"("set_bit_positions":[0,1,2,3,4],"start_byte":23,"status":"EXACT_NUMERIC_SYNTAX_NOT_HARDWARE_VERIFIED",)"
              R"("value":31})");
    EXPECT_EQ(json_of(values[1].get("set_bit_positions")), "[5]");
    EXPECT_EQ(json_of(values[1].get("composite")), "false");
    EXPECT_EQ(json_of(values[2].get("decimal")), "\"7\"");
}

TEST(SmcObservation, LabelGrammarAndStructuralRepairs) {
    struct Case {
        std::string_view text;
        // These are JSON texts: "null" as end means the label named one number and no range. start
        // and end keep the characters as read; the digits they stand for appear only in
        // reconciliation.
        std::string_view kind, start, end, status, reconciliation;
    };
    // Case is ignored and an ASCII kind letter is upper-cased. A missing word or dash, or a
    // look-alike, makes the status ambiguous and is listed as a repair or substitution: l2 becomes
    // 12 by replacing index 0. The set of look-alikes is closed, so i and L leave the
    // reconciliation null although the label is found. substitutions_end is null without a range
    // end, and an empty list when the end needed no change.
    const Case cases[] = {
        {"f. sensor array 12 is 5", "\"F\"", "\"12\"", "null", "\"EXACT_RANGE_SYNTAX\"", "null"},
        {"S. SENSOR ARRAY 0-3 IS 1", "\"S\"", "\"0\"", "\"3\"", "\"EXACT_RANGE_SYNTAX\"", "null"},
        {"S. sensor 0-3 is 1", "\"S\"", "\"0\"", "\"3\"", "\"AMBIGUOUS_NO_CHARACTER_REPAIR\"",
         R"({"range_end_normalized":"3","range_start_normalized":"0","reason":"CLOSED_CONFUSION_SET_NUMERIC_CONTEXT",)"
         R"("rule":"smc-numeric-glyph-v1","status":"OCR_RECONCILED_NOT_HARDWARE_VERIFIED",)"
         R"("structural_repairs":["ARRAY_WORD_MISSING"],"substitutions_end":[],"substitutions_start":[]})"},
        {"S. sensor array 0 3 is 1", "\"S\"", "\"0\"", "\"3\"", "\"AMBIGUOUS_NO_CHARACTER_REPAIR\"",
         R"({"range_end_normalized":"3","range_start_normalized":"0","reason":"CLOSED_CONFUSION_SET_NUMERIC_CONTEXT",)"
         R"("rule":"smc-numeric-glyph-v1","status":"OCR_RECONCILED_NOT_HARDWARE_VERIFIED",)"
         R"("structural_repairs":["RANGE_DASH_MISSING"],"substitutions_end":[],"substitutions_start":[]})"},
        {"S. sensor 0\t3 is 1", "\"S\"", "\"0\"", "\"3\"", "\"AMBIGUOUS_NO_CHARACTER_REPAIR\"",
         R"({"range_end_normalized":"3","range_start_normalized":"0","reason":"CLOSED_CONFUSION_SET_NUMERIC_CONTEXT",)"
         R"("rule":"smc-numeric-glyph-v1","status":"OCR_RECONCILED_NOT_HARDWARE_VERIFIED",)"
         R"("structural_repairs":["ARRAY_WORD_MISSING","RANGE_DASH_MISSING"],"substitutions_end":[],"substitutions_start":[]})"},
        {"S. sensor array O-3 is 1", "\"S\"", "\"O\"", "\"3\"", "\"AMBIGUOUS_NO_CHARACTER_REPAIR\"",
         R"({"range_end_normalized":"3","range_start_normalized":"0","reason":"CLOSED_CONFUSION_SET_NUMERIC_CONTEXT",)"
         R"("rule":"smc-numeric-glyph-v1","status":"OCR_RECONCILED_NOT_HARDWARE_VERIFIED",)"
         R"("structural_repairs":[],"substitutions_end":[],"substitutions_start":[{"from":"O","index":0,"to":"0"}]})"},
        {"S. sensor array l2 is 1", "\"S\"", "\"l2\"", "null", "\"AMBIGUOUS_NO_CHARACTER_REPAIR\"",
         R"({"range_end_normalized":null,"range_start_normalized":"12","reason":"CLOSED_CONFUSION_SET_NUMERIC_CONTEXT",)"
         R"("rule":"smc-numeric-glyph-v1","status":"OCR_RECONCILED_NOT_HARDWARE_VERIFIED",)"
         R"("structural_repairs":[],"substitutions_end":null,"substitutions_start":[{"from":"l","index":0,"to":"1"}]})"},
        {"S. sensor array i-3 is 1", "\"S\"", "\"i\"", "\"3\"", "\"AMBIGUOUS_NO_CHARACTER_REPAIR\"", "null"},
        {"S. sensor array 0-L is 1", "\"S\"", "\"0\"", "\"L\"", "\"AMBIGUOUS_NO_CHARACTER_REPAIR\"", "null"},
        // Case folding lets the long s (U+017F) stand for the kind letter; it is kept whole,
        // only ASCII letters are upper-cased.
        {"\xC5\xBF. sensor array 0-3 is 1", "\"\xC5\xBF\"", "\"0\"", "\"3\"", "\"EXACT_RANGE_SYNTAX\"", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Value array = only_array(c.text);
        EXPECT_EQ(json_of(array.get("kind")), c.kind);
        EXPECT_EQ(json_of(array.get("range_start_literal")), c.start);
        EXPECT_EQ(json_of(array.get("range_end_literal")), c.end);
        EXPECT_EQ(json_of(array.get("label_status")), c.status);
        EXPECT_EQ(json_of(array.get("ocr_reconciliation")), c.reconciliation);
        EXPECT_EQ(json_of(array.get("range_semantics")), "\"PRESERVED_NOT_ASSUMED_INCLUSIVE\"");
    }
}

TEST(SmcObservation, ValueGlyphReconciliation) {
    // Copied, since the Value from only_array is gone after this statement and a reference into it
    // would dangle. The last two tokens are 2^64 and 2^64 - 1, either side of what 64 bits can
    // hold.
    const json::Array values = only_array("S. sensor array 0-3 is 0xlF, O, 0x1G, 18446744073709551616, 18446744073709551615")
                                   .get("values")
                                   ->as_array();
    ASSERT_EQ(values.size(), 5u);
    // The value itself stays null even where reconciling works; 31 appears only inside
    // ocr_reconciliation, apart from numbers read exactly.
    EXPECT_EQ(json_of(values[0].get("value")), "null");
    EXPECT_EQ(json_of(values[0].get("status")), "\"AMBIGUOUS_NO_CHARACTER_REPAIR\"");
    EXPECT_EQ(json_of(values[0].get("ocr_reconciliation")),
              R"({"decimal":"31","hex":"0x1F","normalized":"0x1F","reason":"CLOSED_CONFUSION_SET_NUMERIC_CONTEXT",)"
              R"("rule":"smc-numeric-glyph-v1","set_bit_positions":[0,1,2,3,4],"status":"OCR_RECONCILED_NOT_HARDWARE_VERIFIED",)"
              R"("substitutions":[{"from":"l","index":2,"to":"1"}],"value":31})");
    EXPECT_EQ(json_of(values[1].get("ocr_reconciliation")->get("hex")), "\"0x0\"");
    EXPECT_EQ(json_of(values[1].get("ocr_reconciliation")->get("set_bit_positions")), "[]");
    EXPECT_EQ(json_of(values[2].get("ocr_reconciliation")), "null");
    // One more than 64 bits can hold gives no value, instead of wrapping round to 0.
    EXPECT_EQ(json_of(values[3].get("value")), "null");
    EXPECT_EQ(json_of(values[3].get("ocr_reconciliation")), "null");
    EXPECT_EQ(json_of(values[4].get("value")), "18446744073709551615");
    EXPECT_EQ(json_of(values[4].get("hex")), "\"0xFFFFFFFFFFFFFFFF\"");
}

TEST(SmcObservation, WhereAValueListStops) {
    struct Case {
        std::string_view text;
        std::vector<std::string_view> raws;
        // One past the last byte the list took up, separators included: "1, none" ends at 26,
        // after the 1 (24), the comma (25) and the space (26), though no second value follows.
        std::size_t end_byte;
    };
    // Offsets: the label "S. sensor array 0-1 is " is 23 bytes.
    const Case cases[] = {
        {"S. sensor array 0-1 is l0, 2", {}, 23},
        {"S. sensor array 0-1 is 1, none", {"1"}, 26},
        {"S. sensor array 0-1 is 1,\n2", {"1", "2"}, 27},
        {"S. sensor array 0-1 is 1\n, 2", {"1"}, 24},
        {"S. sensor array 0-1 is 1 ", {"1"}, 25},
        {"S. sensor array 0-1 is 0x1F. 0x20", {"0x1F", "0x20"}, 33},
        {"S. sensor array 0-1 is 0x1F.0x20", {"0x1F.0x20"}, 32},
        {"S. sensor array 0-1 is 1;2", {"1"}, 24},
        {"S. sensor array 0-1 is\n0x3, 4 backtrace 5", {"0x3", "4"}, 30},
    };
    // A first token l0 gives an empty list that ends with the label, and the 2 behind it is not
    // picked up. A line break may follow a comma but not precede it. A period followed by a space
    // separates values; without the space, 0x1F.0x20 stays one token of 9 bytes, ending at 32. In
    // the last row the marker ends the window, so 5 is not read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Value array = only_array(c.text);
        std::vector<std::string_view> raws;
        for (const Value& value : array.get("values")->as_array()) raws.push_back(value.get("raw")->as_string());
        EXPECT_EQ(raws, c.raws);
        EXPECT_EQ(array.get("end_byte")->unsigned_value(), c.end_byte);
    }
    const Value period = only_array("S. sensor array 0-1 is 0x1F. 0x20").get("values")->as_array()[0];
    EXPECT_EQ(json_of(period.get("separator_after")), "\"PERIOD_READ_AS_COMMA\"");
    EXPECT_EQ(json_of(period.get("end_byte")), "27");
    const Value line_label = only_array("S. sensor array 0-1 is\n0x3");
    EXPECT_EQ(json_of(line_label.get("label_raw")), "\"S. sensor array 0-1 is\\n\"");
}

TEST(SmcObservation, AtMostSixtyFourValues) {
    std::string text = "S. sensor array 0-9 is ";
    const std::size_t label = text.size();
    // Offset just past the 64th comma. The label has 23 bytes and an entry has 3, so 64 entries
    // make 215 bytes, and leaving out the final space gives 214.
    std::size_t after_64th_comma = 0;
    for (int i = 0; i < 70; ++i) {
        text += std::to_string(i % 10) + ", ";
        if (i == 63) after_64th_comma = text.size() - 1;
    }
    const Value array = only_array(text);
    const json::Array& values = array.get("values")->as_array();
    ASSERT_EQ(values.size(), 64u);
    EXPECT_EQ(values.back().get("element_index")->unsigned_value(), 63u);
    EXPECT_EQ(array.get("end_byte")->unsigned_value(), after_64th_comma);
    EXPECT_GT(after_64th_comma, label);
}

TEST(SmcObservation, ValueTokensAndArraysAreBounded) {
    // A long token is still one value of the list, read by the same rules (leading zeros
    // allowed); only what is kept of its text is bounded.
    const std::string longest = std::string(63, '0') + "1";
    // This token has 64 bytes and is kept whole, without the limit flag; long_zeros below has 65
    // and is cut, so the bound is inclusive.
    const Value read = only_array("S. sensor array 0 is " + longest);
    ASSERT_EQ(read.get("values")->as_array().size(), 1u);
    EXPECT_EQ(read.get("values")->as_array()[0].get("value")->unsigned_value(), 1u);
    EXPECT_EQ(json_of(read.get("values")->as_array()[0].get("raw")), "\"" + longest + "\"");
    EXPECT_EQ(read.get("values")->as_array()[0].get("raw_limit_reached"), nullptr);

    const std::string long_zeros = "0" + longest;
    const std::string too_many_digits(70, '7');
    const std::string look_alikes(100, 'O');
    const std::string list = "S. sensor array 0-3 is " + long_zeros + ", " + too_many_digits + ", " + look_alikes + ", 5";
    const Value long_values = only_array(list);
    const json::Array& values = long_values.get("values")->as_array();
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(long_values.get("end_byte")->unsigned_value(), list.size());
    // Exact syntax, one value.
    EXPECT_EQ(json_of(values[0].get("value")), "1");
    EXPECT_EQ(json_of(values[0].get("status")), "\"EXACT_NUMERIC_SYNTAX_NOT_HARDWARE_VERIFIED\"");
    // What is kept is 64 zeros, as the 1 is the 65th byte. That the value is still 1 shows the
    // number is read from the whole token, not from the kept text.
    EXPECT_EQ(json_of(values[0].get("raw")), "\"" + long_zeros.substr(0, kMaxValueTokenBytes) + "\"");
    EXPECT_EQ(json_of(values[0].get("raw_limit_reached")), "true");
    EXPECT_EQ(values[0].get("end_byte")->unsigned_value(), list.find(','));
    // Past 64 bits: ambiguous, no number and nothing reconciled.
    EXPECT_EQ(json_of(values[1].get("value")), "null");
    EXPECT_EQ(json_of(values[1].get("status")), "\"AMBIGUOUS_NO_CHARACTER_REPAIR\"");
    EXPECT_EQ(json_of(values[1].get("ocr_reconciliation")), "null");
    EXPECT_EQ(values[1].get("end_byte")->unsigned_value() - values[1].get("start_byte")->unsigned_value(), 70u);
    // Look-alikes only: reconciled to zero, the substitutions kept up to the cap.
    const Value* reconciled = values[2].get("ocr_reconciliation");
    ASSERT_TRUE(reconciled != nullptr && reconciled->is_object());
    EXPECT_EQ(json_of(reconciled->get("value")), "0");
    // A hundred O's would need a hundred substitutions; the list stops at this cap and the flag
    // beside it says so.
    EXPECT_EQ(reconciled->get("substitutions")->as_array().size(), kMaxArrayValues);
    EXPECT_EQ(json_of(reconciled->get("substitutions_limit_reached")), "true");
    EXPECT_EQ(json_of(values[3].get("value")), "5");

    // Labels glued into one token: each label is still found, and no value runs on
    // through the labels after it.
    std::string glued;
    for (int i = 0; i < 10; ++i) glued += "S.sensor1is0.";
    const Value glued_observation = smc_numeric_observe_checked(glued).value();
    ASSERT_EQ(arrays_of(glued_observation).size(), 10u);
    for (const Value& array : arrays_of(glued_observation)) {
        for (const Value& value : array.get("values")->as_array()) {
            EXPECT_LE(value.get("raw")->as_string().size(), kMaxValueTokenBytes);
        }
    }
    EXPECT_EQ(glued_observation.get("arrays_limit_reached"), nullptr);

    // At most 64 arrays, and the observation says when more labels stood in the window.
    struct Case {
        int labels;
        std::size_t arrays;
        bool limit_reached;
    };
    // 64 labels fill the list without setting the flag; the 65th sets it. When no label was left
    // out the member is absent, not false.
    for (const Case c : {Case{64, 64, false}, Case{65, 64, true}, Case{1000, 64, true}}) {
        std::string text;
        for (int i = 0; i < c.labels; ++i) text += "S. sensor array 0-1 is 4, 5\n";
        const Value observation = smc_numeric_observe_checked(text).value();
        EXPECT_EQ(arrays_of(observation).size(), c.arrays) << c.labels;
        EXPECT_EQ(json_of(observation.get("arrays_limit_reached")), c.limit_reached ? "true" : "<absent>") << c.labels;
    }
}

TEST(SmcObservation, LabelsAfterJsonEscapesAndSeveralArrays) {
    // In this raw string \n is a backslash and the letter n, not a line break.
    const std::string text = R"(SMC PANIC\nS. sensor array 0-3 is 4\nF. sensor array 1 is 2)";
    const Value observation = smc_numeric_observe_checked(text).value();
    const json::Array& arrays = arrays_of(observation);
    ASSERT_EQ(arrays.size(), 2u);
    // The array starts at the escape, byte 9, right after "SMC PANIC", and not at the S two bytes
    // later.
    EXPECT_EQ(arrays[0].get("start_byte")->unsigned_value(), text.find("\\nS."));
    EXPECT_EQ(json_of(arrays[0].get("label_raw")), R"("\\nS. sensor array 0-3 is ")");
    // The escape after a value is a backslash, so that value's list ends there.
    EXPECT_EQ(arrays[0].get("values")->as_array().size(), 1u);
    EXPECT_EQ(json_of(arrays[1].get("kind")), "\"F\"");
}

TEST(SmcObservation, TextThatIsNotUtf8SaysSoInsteadOfReadingEmpty) {
    // The byte 0xFF cannot occur in UTF-8. The checked function returns a failure for it; the
    // plain one returns an object with an error member, so the result differs from that of a text
    // without labels.
    EXPECT_FALSE(smc_numeric_observe_checked("S. sensor array 0-3 is 1 \xFF"));
    const Value failed = smc_numeric_observe("S. sensor array 0-3 is 1 \xFF");
    EXPECT_EQ(json_of(failed.get("error")), "\"INVALID_UTF8\"");
    EXPECT_EQ(json_of(failed.get("physical_cause_confirmed")), "false");
    // Bytes after the window are never looked at.
    EXPECT_EQ(arrays_of(smc_numeric_observe("S. sensor array 0-3 is 1 backtrace \xFF")).size(), 1u);
}

}  // namespace
}  // namespace vkr::smc
