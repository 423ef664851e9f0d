#pragma once
// The narrow second reading of a model identifier that OCR garbled: a token is taken only
// on a line labelled as the product or model field, only a closed list of glyph confusions
// is repaired in its number part (every repair recorded with its position), the result
// must be an identifier the device catalog knows, and the text must hold exactly one such
// identifier. Anything else yields nothing rather than a guess.
// A number part one glyph longer or shorter than an identifier's (a one doubled, a comma
// lost) fits several identifiers: iPhonel17,4 is 17,4 or 11,4. It is taken only where the
// picture's text names exactly one of them elsewhere, in full (a summary line, another field
// of the report), and even then only offered to confirm, as every reading here is.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "text/regex.h"

namespace vkr::ocr {

inline constexpr std::string_view kGlyphCatalogNormalization = "CLOSED_CONFUSION_SET_PRODUCT_FIELD_CATALOG_IDENTIFIER";

// A glyph before the token is what OCR made of the quote that opens the value (V: a
// document's escaped quote).
inline constexpr std::string_view kModelTokenPattern = R"([WNUuwnV]?[iIjl][Pp]hone[0-9A-Za-z,.;|]+)";
// The label's quotes as the report's screen shows them, or as a document wraps them: a web
// page's "&quot;", a string's escaped quote.
inline constexpr std::string_view kModelLabelPattern =
    R"((?i)^(?:[\s"'•.*\-\\]|&quot;)*(?:product|roduct|oduct|produce|model)[a-z]{0,2}(?:[\s"'•.*:;,\-\\]|&quot;){0,10}$)";
inline constexpr std::string_view kRepairedIdentifierPattern = R"(^([0-9]{1,2}),([0-9]{1,2}))";
inline constexpr std::string_view kWrittenIdentifierPattern = R"(iPhone[0-9]{1,2},[0-9]{1,2}(?![0-9A-Za-z]))";

struct GlyphModelReading {
    std::string identifier;   // for example iPhone12,1
    json::Value observation;  // the field observation of the first token that gave it
};

// Nothing when no token qualifies or when two or more distinct identifiers do. `whole_text`
// is where a one-glyph-apart token looks for the identifier that settles it (the subject
// itself when absent: a caller that reads the phone from part of a text passes the rest).
// Fails only on a fault of our fixed patterns or a regex limit.
Result<std::optional<GlyphModelReading>> model_identifier_glyph_observation(const text::Subject& subject,
                                                                           const text::Subject* whole_text = nullptr);

}  // namespace vkr::ocr
