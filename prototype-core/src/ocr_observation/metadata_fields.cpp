#include "ocr_observation/metadata_fields.h"

#include <algorithm>

#include "text/ascii_words.h"
#include "text/utf8.h"

namespace vkr::ocr {
namespace {

// Whether `row`'s pattern may match `text`, which `look_alike` tells holds a letter a caseless
// pattern takes for an ASCII one: a text without its words is not passed by it, quote by quote,
// as a long log of JSON lines would be.
bool may_match(const MetadataPattern& row, std::string_view text, bool look_alike) {
    return look_alike || std::ranges::any_of(row.words, [&](std::string_view word) {
               return !word.empty() && text::find_ascii_ci(text, word) != std::string_view::npos;
           });
}

}  // namespace

Result<MetadataFieldSets> observe_metadata_fields(const text::Subject& subject, FieldEvidence& observations) {
    MetadataFieldSets sets;
    std::set<std::string>* targets[] = {&sets.bug_type, &sets.timestamp, &sets.kernel_version, &sets.incident_id};
    const bool look_alike = text::holds_caseless_look_alike(subject.text());
    for (std::size_t row = 0; row < kMetadataPatterns.size(); ++row) {
        if (!may_match(kMetadataPatterns[row], subject.text(), look_alike)) continue;
        *targets[row] = VKR_TRY(ocr_field_observation(subject, kMetadataPatterns[row].pattern,
                                                      kMetadataPatterns[row].field, observations));
    }
    return sets;
}

}  // namespace vkr::ocr
