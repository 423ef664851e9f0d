#include "text/report_wording.h"

#include <algorithm>
#include <vector>

#include "text/utf8.h"

namespace vkr::text {
namespace {

constexpr size_t kWordLength = kOwnWord.size();
static_assert(kOwnWord.size() == kReportWord.size());

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_hex_digit(char c) { return is_ascii_digit(c) || (ascii_lower(c) >= 'a' && ascii_lower(c) <= 'f'); }

bool is_word_at(std::string_view text, size_t at) {
    if (text.size() - std::min(at, text.size()) < kWordLength) return false;
    for (size_t k = 0; k < kWordLength; ++k) {
        if (ascii_lower(text[at + k]) != kOwnWord[k]) return false;
    }
    return true;
}

// The report word in the capitalisation of `written`, which holds the own word.
void append_report_word(std::string_view written, std::string& out) {
    for (size_t k = 0; k < kWordLength; ++k) {
        out += is_ascii_upper(written[k]) ? ascii_upper(kReportWord[k]) : kReportWord[k];
    }
}

// Walks a pattern once, copying it and rewriting the word wherever it is literal text.
// It follows only as much of the pattern syntax as tells literal letters from the rest;
// anything it does not recognise is copied unchanged, and the compiler judges it later.
class PatternRewriter {
public:
    PatternRewriter(std::string_view pattern, bool extended) : p_(pattern), extended_(extended) {
        out_.reserve(pattern.size() + 16);
    }

    std::string run() && {
        while (i_ < p_.size()) {
            if (in_quote_) {
                step_in_quote();
                continue;
            }
            const char c = p_[i_];
            if (c == '\\') {
                copy_escape();
            } else if (c == '[') {
                copy_class();
            } else if (c == '(') {
                open_group();
            } else if (c == ')') {
                close_group();
            } else if (c == '#' && extended_) {
                copy_comment_line();
            } else if (is_word_at(p_, i_)) {
                emit_word();
            } else {
                copy(1);
            }
        }
        return std::move(out_);
    }

private:
    bool at(size_t k, char c) const { return i_ + k < p_.size() && p_[i_ + k] == c; }

    void copy(size_t n) {
        n = std::min(n, p_.size() - i_);
        out_.append(p_.substr(i_, n));
        i_ += n;
    }

    // Copies up to and including the next `close` at or after offset `k` from here (or to
    // the end of a pattern that never closes).
    void copy_through(char close, size_t k) {
        const size_t found = p_.find(close, i_ + k);
        copy(found == std::string_view::npos ? p_.size() - i_ : found + 1 - i_);
    }

    void step_in_quote() {
        if (at(0, '\\') && at(1, 'E')) {
            copy(2);
            in_quote_ = false;
        } else if (is_word_at(p_, i_)) {
            // Quoted text is literal; the group has to stand outside the quote.
            out_ += "\\E";
            const std::string_view written = p_.substr(i_, kWordLength);
            i_ += kWordLength;
            if (at(0, '\\') && at(1, 'E')) {
                // The quote ends with the word, so a quantifier may follow and bind to it.
                i_ += 2;
                in_quote_ = false;
                emit_alternation(written, take_quantifier());
            } else {
                emit_alternation(written, {});
                out_ += "\\Q";
            }
        } else {
            copy(1);
        }
    }

    void copy_escape() {
        if (i_ + 1 >= p_.size()) {
            copy(1);
            return;
        }
        const char kind = p_[i_ + 1];
        const char next = i_ + 2 < p_.size() ? p_[i_ + 2] : '\0';
        switch (kind) {
            case 'Q':
                copy(2);
                in_quote_ = true;
                return;
            case 'x':
                if (next == '{') return copy_through('}', 2);
                copy(2);
                // up to two hex digits, which may well be the letters a-f
                for (int digits = 0; digits < 2 && i_ < p_.size() && is_hex_digit(p_[i_]); ++digits) copy(1);
                return;
            case 'o':
            case 'N':
                if (next == '{') return copy_through('}', 2);
                return copy(2);
            case 'p':
            case 'P':
                if (next == '{') return copy_through('}', 2);
                return copy(3);  // one-letter property such as \pL
            case 'g':
            case 'k':
                if (next == '{') return copy_through('}', 2);
                if (next == '<') return copy_through('>', 2);
                if (next == '\'') return copy_through('\'', 3);
                return copy(2);
            case 'c':
                return copy(3);  // control character: \c and one byte
            default:
                return copy(2);
        }
    }

    void copy_class() {
        copy(1);  // [
        if (at(0, '^')) copy(1);
        if (at(0, ']')) copy(1);  // a ] first in the class is a member
        while (i_ < p_.size()) {
            if (at(0, '\\') && at(1, 'Q')) {
                const size_t end = p_.find("\\E", i_ + 2);
                copy(end == std::string_view::npos ? p_.size() - i_ : end + 2 - i_);
            } else if (at(0, '\\')) {
                copy(2);
            } else if (at(0, '[') && (at(1, ':') || at(1, '.') || at(1, '='))) {
                const char closer[] = {p_[i_ + 1], ']', '\0'};
                const size_t end = p_.find(closer, i_ + 2);
                copy(end == std::string_view::npos ? 1 : end + 2 - i_);
            } else if (at(0, ']')) {
                copy(1);
                return;
            } else {
                copy(1);
            }
        }
    }

    void copy_comment_line() { copy_through('\n', 0); }

    void open_group() {
        groups_.push_back(extended_);
        if (at(1, '*')) {
            // Lower-case names with a colon open an assertion that holds a pattern;
            // anything else is a verb or a start option whose name is not text to match.
            size_t k = 2;
            while (i_ + k < p_.size() && (is_ascii_lower(p_[i_ + k]) || p_[i_ + k] == '_')) ++k;
            if (k > 2 && at(k, ':')) return copy(k + 1);
            copy_through(')', 2);
            return end_item();
        }
        if (!at(1, '?')) return copy(1);
        const char kind = i_ + 2 < p_.size() ? p_[i_ + 2] : '\0';
        switch (kind) {
            case '#':  // comment
            case '&':  // call by name
            case 'R':  // recursion
            case 'C':  // callout
            case '+':
            case '-':
                if (kind == '-' && !(i_ + 3 < p_.size() && is_ascii_digit(p_[i_ + 3]))) break;
                copy_through(')', 3);
                return end_item();
            case '<':
                if (at(3, '=') || at(3, '!')) return copy(4);  // lookbehind
                return copy_through('>', 3);                   // named group
            case '\'':
                return copy_through('\'', 3);
            case 'P':
                if (at(3, '<')) return copy_through('>', 4);
                copy_through(')', 3);  // (?P=name) and (?P>name)
                return end_item();
            case '(':
                // A condition that is an assertion starts a group of its own at the
                // inner parenthesis; any other condition (a name, a number) is copied.
                if (at(3, '?') || at(3, '*')) return copy(2);
                return copy_through(')', 3);
            default:
                if (is_ascii_digit(kind)) {
                    copy_through(')', 3);
                    return end_item();
                }
                break;
        }
        if (kind == '-' || kind == '^' || is_ascii_lower(kind) || is_ascii_upper(kind)) {
            if (copy_option_setting()) return;
        }
        copy(2);  // (?: (?| (?> (?= (?! and anything unknown
    }

    // "(?imsx-imsx)" changes the options of the rest of the enclosing group,
    // "(?imsx-imsx:" opens a group with them. Only x matters here.
    bool copy_option_setting() {
        bool extended = extended_;
        bool unsetting = false;
        size_t k = 2;
        for (; i_ + k < p_.size(); ++k) {
            const char c = p_[i_ + k];
            if (c == '-') {
                unsetting = true;
            } else if (c == '^') {
                extended = false;
            } else if (c == 'x') {
                extended = !unsetting;
            } else if (!is_ascii_lower(c) && !is_ascii_upper(c)) {
                break;
            }
        }
        if (at(k, ')')) {
            copy(k + 1);
            groups_.pop_back();  // not a group
            extended_ = extended;
            return true;
        }
        if (at(k, ':')) {
            copy(k + 1);
            extended_ = extended;
            return true;
        }
        return false;
    }

    // An item that opened with "(" and was copied whole up to its ")".
    void end_item() {
        if (!groups_.empty()) groups_.pop_back();
    }

    void close_group() {
        copy(1);
        if (!groups_.empty()) {
            extended_ = groups_.back();
            groups_.pop_back();
        }
    }

    void emit_word() {
        const std::string_view written = p_.substr(i_, kWordLength);
        i_ += kWordLength;
        emit_alternation(written, take_quantifier());
    }

    void emit_alternation(std::string_view written, std::string_view quantifier) {
        out_ += "(?:";
        out_.append(written);
        out_.append(quantifier);
        out_ += '|';
        append_report_word(written, out_);
        out_.append(quantifier);
        out_ += ')';
    }

    // A quantifier right after the word binds to its last letter; it is taken here so
    // that each branch repeats its own last letter. With extended syntax, white space and
    // comments may stand between the letter and the quantifier; they are dropped with it.
    std::string_view take_quantifier() {
        size_t j = i_;
        if (extended_) {
            while (j < p_.size()) {
                const char c = p_[j];
                if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                    ++j;
                } else if (c == '#') {
                    const size_t eol = p_.find('\n', j);
                    j = eol == std::string_view::npos ? p_.size() : eol + 1;
                } else {
                    break;
                }
            }
        }
        const size_t start = j;
        if (j < p_.size() && (p_[j] == '*' || p_[j] == '+' || p_[j] == '?')) {
            ++j;
        } else if (j < p_.size() && p_[j] == '{') {
            size_t k = j + 1;
            const size_t first_digit = k;
            while (k < p_.size() && is_ascii_digit(p_[k])) ++k;
            if (k == first_digit) return {};
            if (k < p_.size() && p_[k] == ',') {
                ++k;
                while (k < p_.size() && is_ascii_digit(p_[k])) ++k;
            }
            if (k >= p_.size() || p_[k] != '}') return {};
            j = k + 1;
        } else {
            return {};
        }
        if (j < p_.size() && (p_[j] == '?' || p_[j] == '+')) ++j;  // lazy or possessive
        i_ = j;
        return p_.substr(start, j - start);
    }

    std::string_view p_;
    size_t i_ = 0;
    std::string out_;
    bool extended_;
    bool in_quote_ = false;
    std::vector<bool> groups_;  // the extended flag outside each open group
};

}  // namespace

std::string report_pattern(std::string_view pattern, bool extended) {
    return PatternRewriter(pattern, extended).run();
}

std::string panic_wording(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i + kWordLength <= out.size();) {
        if (is_word_at(out, i)) {
            std::string word;
            append_report_word(std::string_view(out).substr(i, kWordLength), word);
            out.replace(i, kWordLength, word);
            i += kWordLength;
        } else {
            ++i;
        }
    }
    return out;
}

namespace {

// Whether `text` (as long as `literal`) is the literal written in its panic wording: the
// literal's bytes, with each "dorer" (any capitalisation) read as "panic" in the same
// capitalisation. Compares in place, since line readers ask this of every line.
bool is_panic_wording_of(std::string_view text, std::string_view literal, LetterCase letter_case) {
    bool has_word = false;
    for (size_t i = 0; i < literal.size();) {
        if (is_word_at(literal, i)) {
            for (size_t k = 0; k < kWordLength; ++k) {
                const char want = is_ascii_upper(literal[i + k]) ? ascii_upper(kReportWord[k]) : kReportWord[k];
                const char got = text[i + k];
                if (letter_case == LetterCase::exact ? got != want : ascii_lower(got) != ascii_lower(want)) return false;
            }
            has_word = true;
            i += kWordLength;
        } else {
            const char got = text[i];
            if (letter_case == LetterCase::exact ? got != literal[i] : ascii_lower(got) != ascii_lower(literal[i])) {
                return false;
            }
            ++i;
        }
    }
    return has_word;
}

bool holds_own_word(std::string_view literal) {
    for (size_t i = 0; i + kWordLength <= literal.size(); ++i) {
        if (is_word_at(literal, i)) return true;
    }
    return false;
}

}  // namespace

size_t find_report_literal(std::string_view haystack, std::string_view literal, size_t from,
                           LetterCase letter_case) {
    const auto find = [&](std::string_view variant) {
        return letter_case == LetterCase::exact ? haystack.find(variant, from) : find_ascii_ci(haystack, variant, from);
    };
    const size_t own = find(literal);
    if (!holds_own_word(literal)) return own;
    return std::min(own, find(panic_wording(literal)));
}

bool starts_with_report_literal(std::string_view text, std::string_view literal, LetterCase letter_case) {
    if (text.size() < literal.size()) return false;
    const std::string_view head = text.substr(0, literal.size());
    if (letter_case == LetterCase::exact ? head == literal : equals_ascii_ci(head, literal)) return true;
    return is_panic_wording_of(head, literal, letter_case);
}

bool equals_report_literal(std::string_view text, std::string_view literal, LetterCase letter_case) {
    if (text.size() != literal.size()) return false;
    return starts_with_report_literal(text, literal, letter_case);
}

}  // namespace vkr::text
