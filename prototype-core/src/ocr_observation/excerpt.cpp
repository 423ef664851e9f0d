#include "ocr_observation/excerpt.h"

#include <algorithm>
#include <string>

#include "ocr_observation/regex_cache.h"
#include "text/report_wording.h"
#include "text/utf8.h"

namespace vkr::ocr {
namespace {

std::size_t find_preamble_end(std::string_view text) {
    std::size_t end = text.size();
    for (std::string_view marker : kPreambleSectionMarkers) {
        // Only a marker that starts before the earliest one found so far can move the end,
        // so a long report is not read to its end once per marker.
        const std::string_view before_end = text.substr(0, std::min(text.size(), end + marker.size()));
        end = std::min(end, text::find_ascii_ci(before_end, marker));
    }
    return end;
}

std::size_t count_preamble_tokens(std::string_view region) {
    return static_cast<std::size_t>(std::count_if(kPreambleTokens.begin(), kPreambleTokens.end(), [&](std::string_view token) {
        return text::find_ascii_ci(region, token) != std::string_view::npos;
    }));
}

// The earliest start among the reviewed preamble signatures that match the region. A pack
// pattern that runs into the match limits counts as no match, as it does in recognition.
std::optional<std::size_t> earliest_signature_start(const recognition_db::RecognitionPack& pack,
                                                    const text::Subject& region) {
    std::optional<std::size_t> earliest;
    for (const recognition_db::CompiledSignature& entry : pack.signatures) {
        if (entry.signature.context != recognition_db::kPreambleContext ||
            entry.signature.verification_status != recognition_db::kReviewed) {
            continue;
        }
        Result<std::optional<text::Match>> found = entry.compiled_pattern.find(region);
        if (!found || !*found) continue;
        if (!earliest || (*found)->begin() < *earliest) earliest = (*found)->begin();
    }
    return earliest;
}

}  // namespace

Result<ExcerptSelection> select_dorer_excerpt(const text::Subject& subject,
                                              const recognition_db::RecognitionPack* pack) {
    static const std::string header_pattern_text = text::report_pattern(kDorerHeaderPattern);
    static const std::string fallback_pattern_text = text::report_pattern(kDorerStringFallbackPattern);
    const SharedRegex header_pattern = VKR_TRY(cached_regex(header_pattern_text));

    ExcerptSelection selection;
    selection.preamble_end = find_preamble_end(subject.text());
    // Every marker is ASCII, so the region ends on a character boundary.
    const text::Subject region = VKR_TRY(text::Subject::from(subject.text().substr(0, selection.preamble_end)));

    std::optional<std::size_t> excerpt_start;
    if (const std::optional<text::Match> header = VKR_TRY(header_pattern->find(region))) {
        excerpt_start = header->begin();
        const std::optional<std::size_t> compact = header_pattern->group_number("compact");
        // The squashed header OCR makes when it loses the blanks is not a whole header.
        selection.has_preamble = !(compact && header->has_group(*compact));
    } else if (pack && count_preamble_tokens(region.text()) >= kPreambleTokenThreshold) {
        excerpt_start = earliest_signature_start(*pack, region);
    }

    if (excerpt_start) {
        std::size_t end = selection.preamble_end;
        text::MatchIterator headers = header_pattern->matches(region);
        while (std::optional<text::Match> later = VKR_TRY(headers.next())) {
            if (later->begin() <= *excerpt_start) continue;
            end = std::min(later->begin(), selection.preamble_end);
            selection.preamble_selection = kFirstWholePreambleOnly;
            break;
        }
        selection.span = text::ByteSpan{*excerpt_start, end};
        return selection;
    }

    const SharedRegex fallback_pattern = VKR_TRY(cached_regex(fallback_pattern_text));
    if (const std::optional<text::Match> value = VKR_TRY(fallback_pattern->find(region))) {
        selection.span = value->group_span(1);
    }
    return selection;
}

}  // namespace vkr::ocr
