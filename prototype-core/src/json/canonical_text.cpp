#include "json/canonical_text.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "json/reader.h"
#include "text/utf8.h"

namespace vkr::json {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// One open container: for an object, the last key seen (empty before the first).
struct OpenLevel {
    bool is_object;
    bool has_key;
    std::string_view last_key;
};

class CanonicalScan {
public:
    explicit CanonicalScan(std::string_view text) noexcept : text_(text) {}

    bool run() {
        // Outside strings the writer writes only ASCII, so one check of the whole text
        // covers every string.
        if (!text::is_valid_utf8(text_)) return false;
        std::vector<OpenLevel> open;
        for (;;) {
            if (!value_or_open(open)) return false;
            // After a value: close what ends here, or go on to the next element or member.
            for (;;) {
                if (open.empty()) return pos_ == text_.size();
                OpenLevel& top = open.back();
                const char close = top.is_object ? '}' : ']';
                if (at(close)) {
                    ++pos_;
                    open.pop_back();
                    continue;
                }
                if (!at(',')) return false;
                ++pos_;
                if (top.is_object && !member_key(top)) return false;
                break;
            }
        }
    }

private:
    bool at(char c) const noexcept { return pos_ < text_.size() && text_[pos_] == c; }

    bool literal(std::string_view word) noexcept {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    // A value, or the opening of a container with its first element or key read up to it.
    bool value_or_open(std::vector<OpenLevel>& open) {
        if (pos_ >= text_.size()) return false;
        const char c = text_[pos_];
        if (c == '[' || c == '{') {
            if (open.size() >= kMaxNesting) return false;
            ++pos_;
            const bool is_object = c == '{';
            if (at(is_object ? '}' : ']')) {
                ++pos_;
                return true;  // empty: a whole value
            }
            open.push_back({is_object, false, {}});
            if (is_object && !member_key(open.back())) return false;
            return value_or_open(open);  // at most once per level: bounded by the nesting
        }
        if (c == '"') return string(nullptr);
        if (c == 'n') return literal("null");
        if (c == 't') return literal("true");
        if (c == 'f') return literal("false");
        return number();
    }

    // A key, ascending after the one before, then the colon.
    bool member_key(OpenLevel& level) {
        std::string_view key;
        if (!at('"') || !string(&key)) return false;
        if (level.has_key && !(level.last_key < key)) return false;
        level.has_key = true;
        level.last_key = key;
        if (!at(':')) return false;
        ++pos_;
        return true;
    }

    // At a quote. `key`: set to the raw bytes, and no escape allowed.
    bool string(std::string_view* key) {
        const std::size_t start = ++pos_;
        for (;;) {
            if (pos_ >= text_.size()) return false;
            const auto byte = static_cast<unsigned char>(text_[pos_]);
            if (byte == '"') break;
            if (byte < 0x20) return false;
            if (byte == '\\') {
                if (key != nullptr || !escape()) return false;
                continue;
            }
            ++pos_;
        }
        if (key != nullptr) *key = text_.substr(start, pos_ - start);
        ++pos_;
        return true;
    }

    // The writer's escapes only: \" \\ \b \t \n \f \r, and \u00xx in lower-case hex for the
    // other bytes below 0x20.
    bool escape() {
        if (pos_ + 1 >= text_.size()) return false;
        const char c = text_[pos_ + 1];
        if (c == '"' || c == '\\' || c == 'b' || c == 't' || c == 'n' || c == 'f' || c == 'r') {
            pos_ += 2;
            return true;
        }
        if (c != 'u' || text_.substr(pos_ + 2, 2) != "00" || pos_ + 6 > text_.size()) return false;
        static constexpr std::string_view kHex = "0123456789abcdef";
        const std::size_t high = kHex.find(text_[pos_ + 4]);
        const std::size_t low = kHex.find(text_[pos_ + 5]);
        if (high > 1 || low == std::string_view::npos) return false;
        const std::size_t byte = high * 16 + low;
        if (byte == '\b' || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r') return false;
        pos_ += 6;
        return true;
    }

    std::size_t digits() noexcept {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        return pos_ - start;
    }

    bool number() {
        const bool negative = at('-');
        if (negative) ++pos_;
        const std::size_t whole_start = pos_;
        const std::size_t whole = digits();
        if (whole == 0 || (whole > 1 && text_[whole_start] == '0')) return false;
        const bool whole_is_zero = text_[whole_start] == '0';
        if (at('e') || at('E')) return false;
        if (!at('.')) {
            // Beyond 18 digits an integer may not fit its kind; "-0" reads as another value.
            return whole <= 18 && !(negative && whole_is_zero);
        }
        ++pos_;
        const std::size_t fraction_start = pos_;
        const std::size_t fraction = digits();
        if (fraction == 0 || at('e') || at('E')) return false;
        const std::string_view whole_digits = text_.substr(whole_start, whole);
        const std::string_view fraction_digits = text_.substr(fraction_start, fraction);
        if (fraction_digits == "0") {
            // A whole float: "100.0", "0.0", "-0.0"; its leading digit's exponent up to 15.
            const std::size_t trailing = whole_digits.size() - 1 - whole_digits.find_last_not_of('0');
            return whole <= 16 && (whole_is_zero || whole - trailing <= 15);
        }
        if (fraction_digits.back() == '0') return false;
        std::size_t significant = fraction;
        if (whole_is_zero) {
            // 0.00001 is the smallest exponent written plainly: at most four zeros first.
            const std::size_t zeros = fraction_digits.find_first_not_of('0');
            if (zeros > 4) return false;
            significant -= zeros;
        } else {
            if (whole > 16) return false;
            significant += whole;
        }
        return significant <= 15;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

bool is_compact_canonical_json(std::string_view text) { return CanonicalScan(text).run(); }

}  // namespace vkr::json
