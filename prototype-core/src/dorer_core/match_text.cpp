#include "dorer_core/match_text.h"

#include <array>
#include <cstring>

#include "text/unicode.h"
#include "text/utf8.h"

namespace vkr::dorer {
namespace {

// Every trailing section starts on a new line; the three that reports also write after a
// CR LF line end count from the CR, so that the CR does not stay on the headline.
struct SectionMarker {
    std::string_view after_line_feed;
    bool also_after_carriage_return;
};

constexpr std::array<SectionMarker, 5> kSectionMarkers{{
    {"debugger message:", true},
    {"last started kext", true},
    {"backtrace:", false},
    {"kernel extensions in backtrace:", false},
    {"loaded kexts:", true},
}};

constexpr size_t kCharactersBeforeHit = 25;
constexpr size_t kCharactersAfterHit = 24;

}  // namespace

std::string_view dorer_headline(std::string_view text) {
    // Markers begin at a line feed (or the CR right before one), so only line feeds need
    // looking at; the first line feed that opens a marker decides.
    size_t from = 0;
    while (from < text.size()) {
        const void* hit = std::memchr(text.data() + from, '\n', text.size() - from);
        if (hit == nullptr) break;
        const size_t lf = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
        const std::string_view rest = text.substr(lf + 1);
        for (const SectionMarker& marker : kSectionMarkers) {
            if (!rest.starts_with(marker.after_line_feed)) continue;
            const bool cr_before = lf > 0 && text[lf - 1] == '\r';
            return text.substr(0, marker.also_after_carriage_return && cr_before ? lf - 1 : lf);
        }
        from = lf + 1;
    }
    return text;
}

std::string evidence_excerpt(std::string_view text, size_t start, size_t end) {
    if (end > text.size()) end = text.size();
    if (start > end) start = end;
    const size_t from = text::retreat_scalars(text, start, kCharactersBeforeHit);
    const size_t to = text::advance_scalars(text, end, kCharactersAfterHit);
    return std::string(text.substr(from, to - from));
}

std::string_view trim_start_separators(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto scalar = text::next_scalar(text, i);
        if (!scalar) break;
        const bool separator =
            scalar->value == U',' || scalar->value == U';' || text::is_white_space(scalar->value);
        if (!separator) break;
        i += scalar->length;
    }
    return text.substr(i);
}

std::string_view str_trim_start(std::string_view text) { return text::trim_start_white_space(text); }

}  // namespace vkr::dorer
