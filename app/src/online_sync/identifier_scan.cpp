#include "online_sync/identifier_scan.h"

#include <array>

#include "text/regex.h"
#include "text/utf8.h"

namespace vkr::online_sync {
namespace {

constexpr std::size_t kImeiDigits = 15;
constexpr std::size_t kUdidHexDigits = 40;
constexpr std::size_t kUdidHeadDigits = 8;
constexpr std::size_t kUdidTailDigits = 16;

// A ten-digit Vietnamese mobile number, alone between non-alphanumerics. Bounded in length,
// so every attempt is short.
const text::FixedRegex kPhonePattern{R"((?:^|[^0-9A-Za-z.])(?:\+84|0)[35789]\d{8}(?:$|[^0-9A-Za-z]))"};
// A labelled serial number. Both blank runs are possessive: with plain \s* the two runs
// share every split of a long blank stretch between them, which after "serial" and 50,000
// blanks is past any match limit; the possessive form finds exactly the same matches.
const text::FixedRegex kSerialPattern{
    R"((?i)(?:serial(?:[ _-]?number)?|srlnum|srnm)["']?\s*+(?:[:=]|is)?\s*+["']?[A-Z0-9]{8,14}(?:$|[^A-Z0-9]))"};

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_alnum(char c) { return is_ascii_digit(c) || is_ascii_letter(c); }
constexpr bool is_hex_digit(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool passes_luhn(std::string_view digits) {
    int sum = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        int d = digits[i] - '0';
        if (i % 2 == 1) d = d < 5 ? 2 * d : 2 * d - 9;
        sum += d;
    }
    return sum % 10 == 0;
}

bool has_imei(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_ascii_alnum(text[i])) {
            ++i;
            continue;
        }
        const std::size_t begin = i;
        bool all_digits = true;
        for (; i < text.size() && is_ascii_alnum(text[i]); ++i) {
            if (!is_ascii_digit(text[i])) all_digits = false;
        }
        const std::string_view run = text.substr(begin, i - begin);
        if (all_digits && run.size() == kImeiDigits && passes_luhn(run)) return true;
    }
    return false;
}

bool has_udid(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_hex_digit(text[i])) {
            ++i;
            continue;
        }
        const std::size_t begin = i;
        while (i < text.size() && is_hex_digit(text[i])) ++i;
        const std::size_t length = i - begin;
        if (length == kUdidHexDigits) return true;
        if (length == kUdidHeadDigits && i < text.size() && text[i] == '-') {
            std::size_t tail = i + 1;
            while (tail < text.size() && is_hex_digit(text[tail])) ++tail;
            if (tail - (i + 1) == kUdidTailDigits) return true;
        }
    }
    return false;
}

// ---- e-mail ---------------------------------------------------------------------------
// The pattern is case-insensitive with Unicode simple case folding, under which [A-Z] also
// takes the two non-ASCII letters that fold to ASCII ones: U+017F (long s) and U+212A
// (Kelvin sign).
constexpr char32_t kLongS = U'\u017F';
constexpr char32_t kKelvin = U'\u212A';

// The scalar folded to lower-case ASCII when it is one of the pattern's letters, else 0.
char folded_letter(char32_t c) {
    if (c >= U'a' && c <= U'z') return static_cast<char>(c);
    if (c >= U'A' && c <= U'Z') return static_cast<char>(c - U'A' + U'a');
    if (c == kLongS) return 's';
    if (c == kKelvin) return 'k';
    return 0;
}

bool is_local_char(char32_t c) {
    return folded_letter(c) != 0 || (c >= U'0' && c <= U'9') || c == U'.' || c == U'_' || c == U'%' || c == U'+' ||
           c == U'-';
}

bool is_domain_char(char32_t c) { return folded_letter(c) != 0 || (c >= U'0' && c <= U'9') || c == U'.' || c == U'-'; }

struct Scalar {
    char32_t value = 0;
    std::size_t length = 0;
};

Scalar scalar_at(std::string_view text, std::size_t offset) {
    auto scalar = text::next_scalar(text, offset);
    return scalar ? Scalar{scalar->value, scalar->length} : Scalar{text::kReplacementCharacter, 1};
}

// The scalar that ends at `offset` (the text is valid UTF-8).
Scalar scalar_before(std::string_view text, std::size_t offset) {
    std::size_t start = offset - 1;
    while (start > 0 && offset - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    return scalar_at(text, start);
}

// The end of the address whose "@" stands at `at`, or nothing: the domain part is the
// longest run before a last "." that is followed by two letters or more, and the match ends
// after those letters. Linear: each letter after a dot is looked at for that dot only.
std::optional<std::size_t> address_end_after(std::string_view text, std::size_t at) {
    std::optional<std::size_t> end;
    std::size_t i = at + 1;
    while (i < text.size()) {
        const Scalar c = scalar_at(text, i);
        if (!is_domain_char(c.value)) break;
        if (c.value == U'.' && i > at + 1) {
            std::size_t j = i + 1;
            std::size_t letters = 0;
            while (j < text.size()) {
                const Scalar l = scalar_at(text, j);
                if (folded_letter(l.value) == 0) break;
                j += l.length;
                ++letters;
            }
            if (letters >= 2) end = j;
            // The letters are domain characters too; the walk goes on from the first one.
        }
        i += c.length;
    }
    return end;
}

// "root@" + one or more of [A-Za-z0-9.-] + "." + apple|appie|app1e + ".com", any case.
bool is_build_host_address(std::string_view address) {
    std::string folded;
    for (const auto item : text::Utf8Scalars(address)) {
        const char letter = folded_letter(item.value);
        if (letter != 0) {
            folded += letter;
        } else if (item.value < 0x80) {
            folded += static_cast<char>(item.value);
        } else {
            return false;
        }
    }
    constexpr std::string_view kLocal = "root@";
    constexpr std::string_view kDomain = ".com";
    constexpr std::array<std::string_view, 3> kMakerLabels = {".apple", ".appie", ".app1e"};
    if (!folded.starts_with(kLocal) || !folded.ends_with(kDomain)) return false;
    std::string_view host = std::string_view(folded).substr(kLocal.size());
    host.remove_suffix(kDomain.size());
    for (std::string_view label : kMakerLabels) {
        if (host.size() > label.size() && host.ends_with(label)) {
            const std::string_view name = host.substr(0, host.size() - label.size());
            bool plain = true;
            for (char c : name) plain = plain && (is_ascii_alnum(c) || c == '.' || c == '-');
            if (plain) return true;
        }
    }
    return false;
}

// The next address at or after `from`: for each "@" in order, its local part is the run of
// local characters just before it (not reaching back before `from`). The runs before
// successive "@"s never overlap, so the whole search is linear.
std::optional<EmailMatch> next_email_address(std::string_view text, std::size_t from) {
    for (std::size_t at = text.find('@', from); at != std::string_view::npos; at = text.find('@', at + 1)) {
        std::size_t begin = at;
        while (begin > from) {
            const Scalar c = scalar_before(text, begin);
            if (!is_local_char(c.value)) break;
            begin -= c.length;
        }
        if (begin == at) continue;
        if (const std::optional<std::size_t> end = address_end_after(text, at)) return EmailMatch{begin, *end};
    }
    return std::nullopt;
}

std::optional<EmailMatch> find_reportable_email_in_valid(std::string_view text) {
    std::size_t from = 0;
    while (auto match = next_email_address(text, from)) {
        if (!is_build_host_address(text.substr(match->begin, match->end - match->begin))) return match;
        from = match->end;
    }
    return std::nullopt;
}

std::optional<std::string_view> scan_valid_text(std::string_view text) {
    if (has_imei(text)) return kIdentifierImei;
    if (has_udid(text)) return kIdentifierUdid;
    if (find_reportable_email_in_valid(text)) return kIdentifierEmail;
    const auto subject = text::Subject::from(text);
    if (!subject) return kIdentifierPhone;
    if (matches_or_gives_up(kPhonePattern, *subject)) return kIdentifierPhone;
    if (matches_or_gives_up(kSerialPattern, *subject)) return kIdentifierSerial;
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> scan_sync_identifiers(std::string_view text) {
    if (text::is_valid_utf8(text)) return scan_valid_text(text);
    return scan_valid_text(text::decode_utf8_lossy(text));
}

bool matches_or_gives_up(const text::FixedRegex& pattern, const text::Subject& subject) {
    auto found = pattern.is_match(subject);
    return !found || *found;
}

std::optional<EmailMatch> find_reportable_email(std::string_view text) {
    if (!text::is_valid_utf8(text)) return std::nullopt;
    return find_reportable_email_in_valid(text);
}

std::vector<EmailMatch> find_email_addresses(std::string_view text) {
    std::vector<EmailMatch> found;
    if (!text::is_valid_utf8(text)) return found;
    std::size_t from = 0;
    while (auto match = next_email_address(text, from)) {
        found.push_back(*match);
        from = match->end;
    }
    return found;
}

}  // namespace vkr::online_sync
