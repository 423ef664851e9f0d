#pragma once
// The reading text of the watchdog extractor: the panic text with every white-space
// character and every backslash-n, -r and -t escape turned into one space, and a map from
// each of its bytes back to the panic-text bytes it came from. Statements are matched on
// the normalized text; every value is reported with the panic-text bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vkr::dorer {

struct SourceRange {
    size_t start = 0;
    size_t end = 0;
};

class NormalizedText {
public:
    // `region` must start at offset 0 of the panic text.
    explicit NormalizedText(std::string_view region);

    const std::string& text() const { return text_; }
    // The panic-text range of the normalized span [a, b), b > a, both on character
    // boundaries of the normalized text (every span a match or a token gives).
    SourceRange source_of(size_t a, size_t b) const;

private:
    // Most characters are copied as they are, so between two shrinking units (an escape,
    // or a white-space character of more than one byte, each of which becomes one space)
    // a normalized offset is the source offset moved by a constant. Only the shrinking
    // units are listed; a text of ordinary characters needs no map at all.
    struct ShrunkUnit {
        std::uint32_t normalized;  // the space it became
        std::uint32_t source;      // where the unit starts in the panic text
    };
    // The last shrunk unit at or before normalized offset `index`, or null.
    const ShrunkUnit* unit_at_or_before(size_t index) const;
    size_t unit_length(const ShrunkUnit& unit) const;
    size_t source_start(size_t index) const;
    size_t source_end(size_t index) const;  // end of the unit that normalized byte `index` came from

    std::string_view region_;
    std::string text_;
    std::vector<ShrunkUnit> shrunk_;
};

}  // namespace vkr::dorer
