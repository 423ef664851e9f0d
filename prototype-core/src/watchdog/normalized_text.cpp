#include "watchdog/normalized_text.h"

#include <algorithm>

#include "text/unicode.h"
#include "text/utf8.h"

namespace vkr::dorer {
namespace {

bool is_escape_at(std::string_view region, size_t i) {
    return region[i] == '\\' && i + 1 < region.size() &&
           (region[i + 1] == 'n' || region[i + 1] == 'r' || region[i + 1] == 't');
}

}  // namespace

NormalizedText::NormalizedText(std::string_view region) : region_(region) {
    text_.reserve(region.size());
    // Every shrinking unit starts with a backslash or with the lead byte of a character of
    // more than one byte. Sized once from that count: a list grown by doubling holds its
    // old and its new storage at once, and a text of escapes lists a unit every few bytes.
    shrunk_.reserve(static_cast<std::size_t>(std::count_if(region.begin(), region.end(), [](char c) {
        return c == '\\' || static_cast<unsigned char>(c) >= 0xC0;
    })));
    size_t i = 0;
    while (i < region.size()) {
        const unsigned char byte = static_cast<unsigned char>(region[i]);
        if (byte < 0x80) {
            if (is_escape_at(region, i)) {
                shrunk_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(i)});
                text_.push_back(' ');
                i += 2;
                continue;
            }
            // ASCII white space is one byte and stays one byte: no entry needed.
            text_.push_back(text::is_white_space(byte) ? ' ' : region[i]);
            ++i;
            continue;
        }
        const auto scalar = text::next_scalar(region, i);
        const size_t length = scalar ? scalar->length : 1;
        if (scalar && text::is_white_space(scalar->value)) {
            shrunk_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(i)});
            text_.push_back(' ');
        } else {
            text_.append(region.substr(i, length));
        }
        i += length;
    }
}

const NormalizedText::ShrunkUnit* NormalizedText::unit_at_or_before(size_t index) const {
    auto after = std::upper_bound(shrunk_.begin(), shrunk_.end(), index,
                                  [](size_t value, const ShrunkUnit& unit) { return value < unit.normalized; });
    return after == shrunk_.begin() ? nullptr : &*(after - 1);
}

size_t NormalizedText::unit_length(const ShrunkUnit& unit) const {
    if (is_escape_at(region_, unit.source)) return 2;
    const auto scalar = text::next_scalar(region_, unit.source);
    return scalar ? scalar->length : 1;
}

size_t NormalizedText::source_start(size_t index) const {
    const ShrunkUnit* unit = unit_at_or_before(index);
    if (unit == nullptr) return index;
    if (unit->normalized == index) return unit->source;
    return unit->source + unit_length(*unit) + (index - unit->normalized - 1);
}

size_t NormalizedText::source_end(size_t index) const {
    const ShrunkUnit* unit = unit_at_or_before(index);
    if (unit != nullptr && unit->normalized == index) return unit->source + unit_length(*unit);
    // A copied byte: the end of the character it belongs to, moved like its start.
    size_t end = index + 1;
    while (end < text_.size() && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80) ++end;
    return source_start(index) + (end - index);
}

SourceRange NormalizedText::source_of(size_t a, size_t b) const { return {source_start(a), source_end(b - 1)}; }

}  // namespace vkr::dorer
