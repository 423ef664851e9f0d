#include "ocr_observation/model_candidates.h"

#include <map>
#include <utility>
#include <vector>

#include <unicode/uchar.h>

#include "device_info/device_catalog.h"
#include "ocr_observation/field_observation.h"
#include "ocr_observation/regex_cache.h"
#include "record_lists/ocr_lists.h"
#include "text/utf8.h"

namespace vkr::ocr {
namespace {

constexpr std::string_view kIphone = "iPhone";

// Letters and numeric characters of any script: a token glued to one of them is part of a
// longer word, not an identifier.
bool is_alphanumeric(char32_t c) {
    if (u_isalpha(static_cast<UChar32>(c))) return true;
    const int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool glued_to_word_on_the_left(std::string_view text, std::size_t start) {
    if (start == 0) return false;
    const std::size_t previous = text::retreat_scalars(text, start, 1);
    const std::optional<text::Utf8Scalar> scalar = text::next_scalar(text, previous);
    return scalar && is_alphanumeric(scalar->value);
}

// The one glyph each confusable character stands for in the number part of an identifier,
// and whether taking it counts as a repair. Anything not listed ends the number part.
struct SuffixGlyph {
    char read;
    char taken_as;
    bool repaired;
};
constexpr SuffixGlyph kSuffixGlyphs[] = {
    {',', ',', false}, {'.', ',', true}, {';', ',', true}, {'I', '1', true}, {'l', '1', true},
    {'|', '1', true},  {'O', '0', true}, {'o', '0', true}, {'S', '5', true}, {'s', '5', true},
};

std::optional<SuffixGlyph> suffix_glyph(char c) {
    if (c >= '0' && c <= '9') return SuffixGlyph{c, c, false};
    for (const SuffixGlyph& glyph : kSuffixGlyphs) {
        if (glyph.read == c) return glyph;
    }
    return std::nullopt;
}

struct RepairedSuffix {
    std::string text;
    std::vector<records::GlyphSubstitution> substitutions;
};

RepairedSuffix repair_suffix(std::string_view token, std::size_t prefix_length) {
    RepairedSuffix suffix;
    for (std::size_t i = prefix_length; i < token.size(); ++i) {
        const std::optional<SuffixGlyph> glyph = suffix_glyph(token[i]);
        if (!glyph) break;
        suffix.text.push_back(glyph->taken_as);
        if (glyph->repaired) {
            suffix.substitutions.push_back({i, std::string(1, glyph->read), std::string(1, glyph->taken_as)});
        }
    }
    return suffix;
}

std::string_view line_prefix(std::string_view text, std::size_t token_start) {
    const std::size_t line_feed = text.substr(0, token_start).rfind('\n');
    const std::size_t line_start = line_feed == std::string_view::npos ? 0 : line_feed + 1;
    return text.substr(line_start, token_start - line_start);
}

}  // namespace

Result<std::optional<GlyphModelReading>> model_identifier_glyph_observation(const text::Subject& subject) {
    const SharedRegex token_pattern = VKR_TRY(cached_regex(kModelTokenPattern));
    const SharedRegex label_pattern = VKR_TRY(cached_regex(kModelLabelPattern));
    const SharedRegex identifier_pattern = VKR_TRY(cached_regex(kRepairedIdentifierPattern));
    const std::string_view text = subject.text();

    std::map<std::string, json::Value> readings;
    std::optional<std::size_t> previous_token_end;
    text::MatchIterator tokens = token_pattern->matches(subject);
    while (std::optional<text::Match> match = VKR_TRY(tokens.next())) {
        const std::string_view token = match->text();
        // A token after another on the same line has that token's "hone" in its line
        // prefix, which no label admits; dropping it here, without rebuilding the prefix,
        // keeps a line packed with tokens linear instead of quadratic.
        const bool follows_on_its_line =
            previous_token_end &&
            text.substr(*previous_token_end, match->begin() - *previous_token_end).find('\n') == std::string_view::npos;
        previous_token_end = match->end();
        if (follows_on_its_line) continue;
        if (glued_to_word_on_the_left(text, match->begin())) continue;

        // The prefix ends within the token's own line, so it is a whole-character slice.
        const text::Subject prefix = VKR_TRY(text::Subject::from(line_prefix(text, match->begin())));
        if (!VKR_TRY(label_pattern->is_match(prefix))) continue;

        const std::size_t prefix_length = token.find("hone") + 4;
        RepairedSuffix suffix = repair_suffix(token, prefix_length);
        const text::Subject repaired = VKR_TRY(text::Subject::from(suffix.text));
        const std::optional<text::Match> identifier = VKR_TRY(identifier_pattern->find(repaired));
        if (!identifier) continue;
        const std::size_t matched = identifier->end();
        // A third digit would make the second number too long to be a real identifier.
        if (matched < suffix.text.size() && suffix.text[matched] >= '0' && suffix.text[matched] <= '9') continue;

        std::string candidate = std::string(kIphone) + std::string(identifier->group(1)) + "," +
                                std::string(identifier->group(2));
        if (!dorer::device_name_for_identifier(candidate)) continue;
        if (readings.contains(candidate)) continue;

        const std::string_view read_prefix = token.substr(prefix_length - kIphone.size(), kIphone.size());
        json::Object record;
        record.insert("confidence", std::string(kUnknownConfidence));
        record.insert("end_byte", match->end());
        record.insert("field", "model_identifier");
        record.insert("level", std::string(kObservationLevel));
        record.insert("normalization", std::string(kGlyphCatalogNormalization));
        record.insert("prefix_glyph_noise", std::string(token.substr(0, prefix_length - kIphone.size())));
        record.insert("raw_value", std::string(token));
        record.insert("start_byte", match->begin());
        record.insert("substitutions", json::Value(records::collect_ocr_observation_values(
                                           std::move(suffix.substitutions), prefix_length, matched)));
        record.insert("token_case_normalized", read_prefix != kIphone);
        record.insert("trailing_noise_ignored", prefix_length + matched < token.size());
        record.insert("value", candidate);
        readings.emplace(std::move(candidate), json::Value(std::move(record)));
    }
    if (readings.size() != 1) return std::nullopt;
    auto only = readings.begin();
    return GlyphModelReading{only->first, std::move(only->second)};
}

}  // namespace vkr::ocr
