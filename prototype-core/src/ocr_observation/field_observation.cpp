/*
 * Turns regular expression matches over one text into JSON records that hold the raw reading, its
 * byte span and a lightly normalized value. ocr_field_observation takes each match through the
 * run-on check, the optional place check and the rules of its field, then asks FieldEvidence for
 * room before it builds a record. FieldEvidence carries its per-field counts from call to call, so
 * several patterns can fill one list. insert_into ends that sequence, because it moves the list
 * out.
 */
#include "ocr_observation/field_observation.h"

#include <algorithm>
#include <utility>

#include "ocr_observation/regex_cache.h"
#include "record_lists/capped_list.h"
#include "text/utf8.h"

namespace vkr::ocr {
namespace {

constexpr std::string_view kModelIdentifier = "model_identifier";
constexpr std::string_view kIosVersion = "ios_version";
constexpr std::string_view kIphonePrefix = "iPhone";
// Anchored at both ends, so it judges the whole compacted value: 17.4.1 passes, while 117.4 fails
// because a part may have at most two digits.
constexpr std::string_view kIosVersionShape = R"(^[0-9]{1,2}\.[0-9]{1,2}(?:\.[0-9]{1,2})?$)";

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether the reading runs on into the character that follows the capture. Only ASCII can
// reject: a non-ASCII lead byte is never a letter or digit of these tables.
bool runs_on(std::string_view field, std::string_view text, std::size_t end) {
    // A capture that reaches the end of the text has no next character to read, so it is accepted.
    if (end >= text.size()) return false;
    const char next = text[end];
    if (field == kModelIdentifier) return is_ascii_alnum(next) || next == ',' || next == '.' || next == '|';
    if (field == kIosVersion) return is_ascii_alnum(next) || next == '.';
    // Any other field relies on its own pattern to stop at the end of a token.
    return false;
}

json::Value observation_record(std::string_view field, std::string value, std::string_view raw,
                         std::string_view normalization, text::ByteSpan span) {
    return json::Object{{"confidence", std::string(kUnknownConfidence)},
                        {"end_byte", span.end},
                        {"field", std::string(field)},
                        {"level", std::string(kObservationLevel)},
                        {"normalization", std::string(normalization)},
                        {"raw_value", std::string(raw)},
                        {"start_byte", span.begin},
                        {"value", std::move(value)}};
}

}  // namespace

bool FieldEvidence::admits(std::string_view field) {
    auto count = std::find_if(counts_.begin(), counts_.end(), [&](const auto& entry) { return entry.first == field; });
    if (count == counts_.end()) count = counts_.insert(counts_.end(), {std::string(field), 0});
    // For a field that starts at zero, 64 requests pass and the 65th sets the flag. The count goes
    // up before the record exists, so a caller that gets true must follow with push_back.
    if (count->second == kMaxFieldObservations) {
        limit_reached_ = true;
        return false;
    }
    ++count->second;
    return true;
}

void FieldEvidence::append_observed(const json::Array& observations, bool limit_reached) {
    for (const json::Value& observation : observations) {
        const json::Value* field = observation.get("field");
        if (field != nullptr && field->is_string()) {
            const std::string& name = field->as_string();
            auto count = std::find_if(counts_.begin(), counts_.end(), [&](const auto& entry) { return entry.first == name; });
            if (count == counts_.end()) count = counts_.insert(counts_.end(), {name, 0});
            // Appended observations use the same room as pushed ones: after 10 of them for a new
            // field, admits accepts 54 more.
            ++count->second;
        }
        // An entry without a string `field` is still listed, but it counts toward no field.
        entries_.push_back(observation);
    }
    limit_reached_ = limit_reached_ || limit_reached;
}

void FieldEvidence::drop(bool (*dropped)(std::string_view field)) {
    // Only the list shrinks. The counts and the limit flag stay as they were, so dropping a field
    // gives it no new room.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const json::Value& observation) {
                                      const json::Value* field = observation.get("field");
                                      return field != nullptr && field->is_string() && dropped(field->as_string());
                                  }),
                   entries_.end());
}

void FieldEvidence::insert_into(json::Object& object, std::string_view key) && {
    records::insert_capped(object, key, std::move(entries_), limit_reached_);
}

std::string remove_ascii_white_space(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') out.push_back(c);
    }
    return out;
}

Result<std::set<std::string>> ocr_field_observation(const text::Subject& subject, std::string_view pattern,
                                                    std::string_view field, FieldEvidence& observations,
                                                    MatchPlace keep) {
    const SharedRegex regex = VKR_TRY(cached_regex(pattern));
    SharedRegex version_shape;
    // Stays null for other fields, and only the ios_version branch below dereferences it.
    if (field == kIosVersion) version_shape = VKR_TRY(cached_regex(kIosVersionShape));

    std::set<std::string> values;
    text::MatchIterator matches = regex->matches(subject);
    while (std::optional<text::Match> match = VKR_TRY(matches.next())) {
        const std::optional<text::ByteSpan> span = match->group_span(1);
        // An error ends the whole reading, but records appended for earlier matches stay in
        // `observations`.
        if (!span) return fail(std::string(kObservationPatternFault), "group 1 unset: " + std::string(pattern));
        const std::string_view raw = subject.text().substr(span->begin, span->size());
        if (runs_on(field, subject.text(), span->end)) continue;
        if (keep != nullptr && !keep(subject.text(), {.begin = match->begin(), .end = match->end()})) continue;

        std::string value;
        std::string_view normalization = kWhitespaceOnly;
        if (field == kModelIdentifier) {
            value = remove_ascii_white_space(raw);
            if (value.size() < kIphonePrefix.size() ||
                !text::equals_ascii_ci(std::string_view(value).substr(0, kIphonePrefix.size()), kIphonePrefix)) {
                return fail(std::string(kObservationPatternFault), "capture without the iPhone prefix: " + std::string(pattern));
            }
            value.replace(0, kIphonePrefix.size(), kIphonePrefix);
            // The raw text is compared because the prefix in `value` has just been rewritten and
            // would always match. Raw "iphone14 , 2" gives "iPhone14,2" with the prefix-case code.
            if (!raw.starts_with(kIphonePrefix)) normalization = kIdentifierPrefixCase;
        } else if (field == kIosVersion) {
            value = remove_ascii_white_space(raw);
            // The compacted value is plain ASCII, so it is valid UTF-8 as it stands.
            if (!VKR_TRY(version_shape->is_match(VKR_TRY(text::Subject::from(value))))) continue;
        } else {
            value = std::string(raw);
        }
        // The record gets a copy of `value`, which must stay intact for the move into `values`
        // below. That insert also runs when the list is full.
        if (observations.admits(field)) {
            observations.push_back(observation_record(field, value, raw, normalization, *span));
        }
        values.insert(std::move(value));
    }
    return values;
}

}  // namespace vkr::ocr
