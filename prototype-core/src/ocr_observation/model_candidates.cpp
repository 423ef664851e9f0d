#include "ocr_observation/model_candidates.h"

#include <algorithm>
#include <map>
#include <set>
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

// The number part as far as an identifier could reach: digits, one comma, digits.
std::string_view number_run(std::string_view repaired) {
    std::size_t end = 0;
    bool comma = false;
    while (end < repaired.size()) {
        const char c = repaired[end];
        if (c == ',') {
            if (comma) break;
            comma = true;
        } else if (c < '0' || c > '9') {
            break;
        }
        ++end;
    }
    return repaired.substr(0, end);
}

// Where `longer` loses one glyph to become `shorter`: its first such position, else none.
std::optional<std::size_t> dropped_glyph(std::string_view longer, std::string_view shorter) {
    if (longer.size() != shorter.size() + 1) return std::nullopt;
    std::size_t at = 0;
    while (at < shorter.size() && longer[at] == shorter[at]) ++at;
    if (longer.substr(at + 1) != shorter.substr(at)) return std::nullopt;
    return at;
}

// One identifier a number part one glyph apart could stand for, and the glyph that makes the
// difference: dropped from what was read, or added to it, at its position in the token.
struct NearIdentifier {
    std::string identifier;
    records::GlyphSubstitution difference;
};

// An identifier's number part is at most "12,12": a run longer than one glyph more is
// something else, and is not compared at all.
constexpr std::size_t kLongestNearRun = 6;

std::vector<NearIdentifier> identifiers_one_glyph_apart(std::string_view run, std::size_t run_start,
                                                        std::string_view token) {
    std::vector<NearIdentifier> near;
    if (run.size() > kLongestNearRun) return near;
    for (const dorer::DeviceModelName& model : dorer::device_name_catalog().models) {
        const std::string_view identifier = model.identifier;
        if (!identifier.starts_with(kIphone)) continue;
        const std::string_view number = identifier.substr(kIphone.size());
        if (const std::optional<std::size_t> at = dropped_glyph(run, number)) {
            // In a run of equal glyphs any one may go; the one OCR misread (an l taken as a one)
            // is the likelier extra, and is the one said to be dropped.
            std::size_t drop = *at;
            for (std::size_t j = *at + 1; j-- > 0 && run[j] == run[*at];) {
                if (token[run_start + j] != run[j]) drop = j;
            }
            near.push_back({std::string(identifier), {run_start + drop, std::string(1, token[run_start + drop]), ""}});
        } else if (const std::optional<std::size_t> added = dropped_glyph(number, run)) {
            near.push_back({std::string(identifier), {run_start + *added, "", std::string(1, number[*added])}});
        }
    }
    return near;
}

// A token one glyph apart from several identifiers, waiting for the text to name one of them.
struct UnsettledToken {
    std::vector<NearIdentifier> near;
    std::vector<records::GlyphSubstitution> repairs;
    std::size_t prefix_length = 0;
    std::size_t run_length = 0;
    json::Object record;  // every key but the value and the substitutions
};

// The identifiers the text writes in full, standing as words of their own.
Result<std::set<std::string>> identifiers_written(const text::Subject& text) {
    const SharedRegex pattern = VKR_TRY(cached_regex(kWrittenIdentifierPattern));
    std::set<std::string> written;
    text::MatchIterator matches = pattern->matches(text);
    while (std::optional<text::Match> match = VKR_TRY(matches.next())) {
        if (glued_to_word_on_the_left(text.text(), match->begin())) continue;
        if (dorer::device_name_for_identifier(match->text())) written.emplace(match->text());
    }
    return written;
}

json::Object token_record(const text::Match& match, std::string_view token, std::size_t prefix_length,
                          std::size_t matched) {
    const std::string_view read_prefix = token.substr(prefix_length - kIphone.size(), kIphone.size());
    json::Object record;
    record.insert("confidence", std::string(kUnknownConfidence));
    record.insert("end_byte", match.end());
    record.insert("field", "model_identifier");
    record.insert("level", std::string(kObservationLevel));
    record.insert("normalization", std::string(kGlyphCatalogNormalization));
    record.insert("prefix_glyph_noise", std::string(token.substr(0, prefix_length - kIphone.size())));
    record.insert("raw_value", std::string(token));
    record.insert("start_byte", match.begin());
    record.insert("token_case_normalized", read_prefix != kIphone);
    record.insert("trailing_noise_ignored", prefix_length + matched < token.size());
    return record;
}

// The token's repairs with the glyph that sets it one glyph apart: a dropped glyph replaces
// the repair read at its position, if any.
std::vector<records::GlyphSubstitution> with_difference(std::vector<records::GlyphSubstitution> repairs,
                                                        const records::GlyphSubstitution& difference) {
    if (difference.replacement.empty()) {
        std::erase_if(repairs, [&](const records::GlyphSubstitution& repair) {
            return repair.position == difference.position;
        });
    }
    auto at = std::ranges::find_if(repairs, [&](const records::GlyphSubstitution& repair) {
        return repair.position > difference.position;
    });
    repairs.insert(at, difference);
    return repairs;
}

}  // namespace

Result<std::optional<GlyphModelReading>> model_identifier_glyph_observation(const text::Subject& subject,
                                                                           const text::Subject* whole_text) {
    const SharedRegex token_pattern = VKR_TRY(cached_regex(kModelTokenPattern));
    const SharedRegex label_pattern = VKR_TRY(cached_regex(kModelLabelPattern));
    const SharedRegex identifier_pattern = VKR_TRY(cached_regex(kRepairedIdentifierPattern));
    const std::string_view text = subject.text();

    std::map<std::string, json::Value> readings;
    std::vector<UnsettledToken> unsettled;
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
        std::string candidate;
        std::size_t matched = 0;
        if (identifier) {
            matched = identifier->end();
            candidate = std::string(kIphone) + std::string(identifier->group(1)) + "," +
                        std::string(identifier->group(2));
            // A third digit would make the second number too long to be a real identifier.
            const bool third_digit =
                matched < suffix.text.size() && suffix.text[matched] >= '0' && suffix.text[matched] <= '9';
            if (third_digit || !dorer::device_name_for_identifier(candidate)) candidate.clear();
        }
        if (candidate.empty()) {
            const std::string_view run = number_run(suffix.text);
            std::vector<NearIdentifier> near = identifiers_one_glyph_apart(run, prefix_length, token);
            if (!near.empty()) {
                unsettled.push_back({std::move(near), std::move(suffix.substitutions), prefix_length, run.size(),
                                     token_record(*match, token, prefix_length, run.size())});
            }
            continue;
        }
        if (readings.contains(candidate)) continue;

        json::Object record = token_record(*match, token, prefix_length, matched);
        record.insert("substitutions", json::Value(records::collect_ocr_observation_values(
                                           std::move(suffix.substitutions), prefix_length, matched)));
        record.insert("value", candidate);
        readings.emplace(std::move(candidate), json::Value(std::move(record)));
    }
    if (!unsettled.empty()) {
        std::set<std::string> named = VKR_TRY(identifiers_written(whole_text != nullptr ? *whole_text : subject));
        for (const auto& [identifier, reading] : readings) named.insert(identifier);
        for (UnsettledToken& token : unsettled) {
            // Two named identifiers settle nothing.
            const NearIdentifier* settled = nullptr;
            bool two_named = false;
            for (const NearIdentifier& near : token.near) {
                if (!named.contains(near.identifier)) continue;
                if (settled == nullptr) {
                    settled = &near;
                } else if (settled->identifier != near.identifier) {
                    two_named = true;
                }
            }
            if (settled == nullptr || two_named || readings.contains(settled->identifier)) continue;
            json::Object& record = token.record;
            record.insert("substitutions",
                          json::Value(records::collect_ocr_observation_values(
                              with_difference(std::move(token.repairs), settled->difference), token.prefix_length,
                              token.run_length + 1)));
            record.insert("value", settled->identifier);
            readings.emplace(settled->identifier, json::Value(std::move(record)));
        }
    }
    if (readings.size() != 1) return std::nullopt;
    auto only = readings.begin();
    return GlyphModelReading{only->first, std::move(only->second)};
}

}  // namespace vkr::ocr
