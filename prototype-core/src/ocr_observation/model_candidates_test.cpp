#include "ocr_observation/model_candidates.h"

#include <string>

#include <gtest/gtest.h>

#include "json/writer.h"

namespace vkr::ocr {
namespace {

std::optional<GlyphModelReading> read_model(std::string_view text) {
    return model_identifier_glyph_observation(text::Subject::from(text).value()).value();
}

std::string substitutions_of(const GlyphModelReading& reading) {
    return json::compact_json_text(*reading.observation.get("substitutions"));
}

TEST(ModelGlyphReading, RepairsOnlyTheClosedConfusionsOnProductLines) {
    struct Case {
        std::string_view text;
        std::string_view identifier;
        std::string_view substitutions;
        std::string_view noise;
        bool case_normalized;
        bool trailing_noise;
    };
    const Case cases[] = {
        {"Product: iPhone12,1\n", "iPhone12,1", "[]", "", false, false},
        {"Product: WiPhone12.1\n", "iPhone12,1", R"([{"from":".","index":9,"to":","}])", "W", false, false},
        {"model: lPhone1I;8\n", "iPhone11,8",
         R"([{"from":"I","index":7,"to":"1"},{"from":";","index":8,"to":","}])", "", true, false},
        {"Product: iPhone12,1ABC", "iPhone12,1", "[]", "", false, true},
        // The full stop after the identifier lies in the ignored tail: not reported.
        {"Product: iPhone12,1.5", "iPhone12,1", "[]", "", false, true},
        {"Product: iPhoneI2,O1", "", "", "", false, false},
        {"\"product\" : \"nIPhone1l,8\"", "iPhone11,8", R"([{"from":"l","index":8,"to":"1"}])", "n", true, false},
        {"roduct: iPhone12,1", "iPhone12,1", "[]", "", false, false},
        {"products: iPhone12,1", "iPhone12,1", "[]", "", false, false},
        {"  • Product •: iPhone12,1", "iPhone12,1", "[]", "", false, false},
        // A document's product line: a web page's quotes, a string's escaped quotes, and the
        // escaped quote before the value read as a V.
        {"&quot;product&quot; : &quot;iPhonel5,2&quot;,", "iPhone15,2", R"([{"from":"l","index":6,"to":"1"}])", "",
         false, false},
        {"  \\\"product\\\" : \\\"iPhonel6,1\\\"", "iPhone16,1", R"([{"from":"l","index":6,"to":"1"}])", "",
         false, false},
        {"  \"product\" : ViPhonel6,1\"", "iPhone16,1", R"([{"from":"l","index":7,"to":"1"}])", "V", false, false},
        // One glyph more or fewer fits several identifiers; the one the text also writes in full
        // settles it, the glyph dropped or added recorded where it stands.
        {"\"product\" : \"iPhonel17,4\",\n| product | iPhone17,4 |", "iPhone17,4",
         R"([{"from":"l","index":6,"to":""}])", "", false, false},
        {"Product: iPhone174\nMáy: iPhone17,4 (16 Plus)", "iPhone17,4", R"([{"from":"","index":8,"to":","}])", "",
         false, false},
        {"Máy: iPhone11,4\nProduct: iPhonel17,4", "iPhone11,4", R"([{"from":"l","index":6,"to":"1"},{"from":"7","index":8,"to":""}])", "", false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<GlyphModelReading> reading = read_model(c.text);
        if (c.identifier.empty()) {
            // iPhoneI2,O1 repairs to 12,01, which the catalog does not list.
            EXPECT_FALSE(reading.has_value());
            continue;
        }
        ASSERT_TRUE(reading.has_value());
        EXPECT_EQ(reading->identifier, c.identifier);
        EXPECT_EQ(substitutions_of(*reading), c.substitutions);
        EXPECT_EQ(*reading->observation.get("prefix_glyph_noise"), json::Value(c.noise));
        EXPECT_EQ(*reading->observation.get("token_case_normalized"), json::Value(c.case_normalized));
        EXPECT_EQ(*reading->observation.get("trailing_noise_ignored"), json::Value(c.trailing_noise));
        EXPECT_EQ(*reading->observation.get("normalization"), json::Value(kGlyphCatalogNormalization));
    }
}

TEST(ModelGlyphReading, RecordHoldsTheTwelveKeysWithTheTokenSpan) {
    const auto reading = read_model("x\nProduct: WiPhone12.1\n");
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(json::compact_json_text(reading->observation),
              R"({"confidence":"UNKNOWN","end_byte":22,"field":"model_identifier","level":"OCR_OBSERVATION",)"
              R"("normalization":"CLOSED_CONFUSION_SET_PRODUCT_FIELD_CATALOG_IDENTIFIER","prefix_glyph_noise":"W",)"
              R"("raw_value":"WiPhone12.1","start_byte":11,"substitutions":[{"from":".","index":9,"to":","}],)"
              R"("token_case_normalized":false,"trailing_noise_ignored":false,"value":"iPhone12,1"})");
}

TEST(ModelGlyphReading, RefusesTokensThatNeedMoreThanTheClosedRules) {
    const std::string_view refused[] = {
        "Product: iPhone12,1S",       // repaired to 12,15, which the catalog does not know
        "Product: iPhone123,1",       // first number too long
        "Product: iPhone12,123",      // a third digit after the second number
        "Product: XiPhone12,1",       // glued to a letter on the left
        "Product: éiPhone12,1",       // glued to an accented letter
        "Product: ²iPhone12,1",       // glued to a superscript digit
        "iPhone12,1",                 // no label before it
        "Model Identifier: iPhone12,1",  // more than two letters after the label word
        "Serial: iPhone12,1",
        "Product: iPhone99,9",
        "Product: iPhone12,1\nmodel: iPhone11,8\n",  // two distinct identifiers
        "Product: iPhone12x1",
        // One glyph apart from 17,4 and 11,4, and nothing else in the text names either, or
        // the text names both.
        "Product: iPhonel17,4",
        "Product: iPhonel17,4\nMáy: iPhone17,4 hoặc iPhone11,4",
        // Named, but glued to a word: not written as an identifier of its own.
        "Product: iPhonel17,4\nxiPhone17,4",
        "Product: iPhonel17,4\niPhone17,4x",
    };
    for (std::string_view text : refused) EXPECT_FALSE(read_model(text).has_value()) << text;
}

TEST(ModelGlyphReading, SameIdentifierTwiceKeepsTheFirstRecord) {
    const auto reading = read_model("Product: iPhone12,1\nProduct: iPhone12.1\n");
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(*reading->observation.get("start_byte"), json::Value(9u));
    EXPECT_EQ(substitutions_of(*reading), "[]");
}

TEST(ModelGlyphReading, LeftEdgeAcceptsBlanksColonsAndQuotes) {
    for (std::string_view text : {"Product:iPhone12,1", "Product: \"iPhone12,1\"", "Product 'iPhone12,1'",
                                  "Product:\r\niPhone12,1"}) {
        // The last one has its token on a line of its own: no label, so nothing.
        const bool expected = text.find('\n') == std::string_view::npos;
        EXPECT_EQ(read_model(text).has_value(), expected) << text;
    }
}

TEST(ModelGlyphReading, OnlyTheFirstTokenOfALineCanBeLabelled) {
    // A later token's line prefix holds the earlier token, which no label admits.
    const auto pair = read_model("Product: iPhone12,1 iPhone11,8");
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(pair->identifier, "iPhone12,1");

    // A 2 MiB line packed with tokens gives nothing, and a labelled line after it still
    // gives its identifier (this once took minutes: each token re-read its whole line).
    std::string packed = "x";
    while (packed.size() < (2u << 20)) packed += " iPhone1";
    EXPECT_FALSE(read_model(packed).has_value());
    const std::string labelled = packed + "\nProduct: iPhone12,1";
    const auto after = read_model(labelled);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->identifier, "iPhone12,1");
    EXPECT_EQ(*after->observation.get("start_byte"), json::Value(std::uint64_t{labelled.size() - 10}));
}

}  // namespace
}  // namespace vkr::ocr
