#pragma once
// Regular expressions: PCRE2 (8-bit) with Unicode classes, a bounded cost per match and
// one UTF-8 check per text.
//
// Every pattern is compiled with UTF, UCP (so \w, \d, \b and case folding are Unicode-aware)
// and DOLLAR_ENDONLY, newline LF; \C is refused because it could split a character and
// leave later offsets inside one. Patterns are JIT-compiled unless asked not to; when the
// JIT is unavailable the interpreter runs instead.
//
// A report may be 2 MiB. Checking the text's UTF-8 on every match of an iteration would
// make the iteration quadratic, so a text is checked once into a `Subject` and matched
// without further checks. Every match runs under limits (`MatchLimits`); reaching one is
// the error "REGEX_LIMIT", never a silent non-match.
//
// A compiled `Regex` is immutable and may be used from many threads at once; the scratch
// memory a match needs is kept per thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vkr::text {

// PCRE2 applies these limits to each attempt at one starting position, so they bound the
// cost of an attempt; a whole search costs at most the text's length times that bound, and
// in practice the first attempt that runs away trips a limit and ends the search.
//
// Sized for the largest report, 2 MiB (about 2.1 million bytes):
// - an attempt may walk the whole report with a few backtracking steps per byte (a greedy
//   or lazy repeat over one long line, a scan for a late key), well under `match_limit`,
//   while "(a+)+$" and its kind stop within a fraction of a second;
// - a repeated group keeps one or two nested frames of some 170-420 bytes per repetition
//   in the interpreter (the JIT keeps them on its stack, below), so the depth and heap
//   limits allow several hundred thousand repetitions, more than any line or JSON string
//   of a real report, and cap a runaway at about a second and 256 MiB. Repeats over long
//   texts are better written possessively or unrolled, as [^"\\]*+(?:\\.[^"\\]*+)*+ for
//   a JSON string, which keeps no frames at all.
//
// The per-attempt limits do not bound a pattern that fails in linear time at every start,
// such as (?:[a-z]+\s)+timeout \d over a run of words: each attempt walks to the end of the
// run, well inside the limits, and a 2 MiB report costs hours. A pattern that comes from
// outside the program is therefore compiled with `whole_search_budget`, and one whole search
// (a find, or one iteration over all matches) may then spend at most
// max(search_units_minimum, search_units_per_byte x text size) units. The engine calls out
// before every item of such a pattern; each call costs 16 units (a call out of the matcher
// costs about what scanning 16 bytes does), and every byte an attempt has moved past its
// farthest point so far costs one, so a long run swallowed in one step still pays for its
// length. An ordinary pattern spends a few dozen units per byte of a report at most (a
// literal the engine skips to, almost nothing; \w+\(cpu about 25), and a unit costs well
// under a nanosecond, so 256 per byte leaves ample room and stops a runaway after a fraction
// of a second per MiB. A pattern that backtracks over every line ([^\n]*x: some 600 units per
// byte over lines of 66 bytes) is quadratic within each line; it passes over a report of
// real size (a few hundred KiB at most, within the minimum) and reaches the budget over a
// mebibyte of such lines. Reaching the budget is "REGEX_LIMIT", like the limits above. The
// calls out make a pattern a few times slower, so the program's own fixed patterns, written
// for the texts they read, are not budgeted.
struct MatchLimits {
    uint32_t match_limit = 10'000'000;    // backtracking steps per attempt
    uint32_t depth_limit = 1'000'000;     // nested backtracking points (interpreter)
    uint32_t heap_limit_kib = 256 * 1024; // memory for backtracking frames (interpreter)
    uint64_t search_units_per_byte = 256;              // whole search, budgeted patterns
    uint64_t search_units_minimum = uint64_t{1} << 28;  // the same for a 1 MiB text
};
// The JIT keeps its backtracking on a per-thread stack that starts at 64 KiB and may grow
// to 8 MiB (a few hundred thousand repetitions of a group); a match that needs more fails
// with "REGEX_LIMIT".
inline constexpr size_t kJitStackStart = 64 * 1024;
inline constexpr size_t kJitStackMax = 8 * 1024 * 1024;

struct RegexOptions {
    bool case_insensitive = false;
    bool multiline = false;  // ^ and $ also at line starts and ends
    bool dotall = false;     // . also matches a line end
    bool extended = false;   // white space and # comments in the pattern are ignored
    bool anchored = false;   // a match must start where the search starts
    bool jit = true;
    // The pattern is written in our own wording: "dorer" also matches a report's "panic"
    // (see text/report_wording.h).
    bool report_wording = false;
    // One whole search may spend at most the budget of `limits` (see MatchLimits): for
    // patterns that come from outside the program.
    bool whole_search_budget = false;
    MatchLimits limits = {};
};

// A text known to be valid UTF-8. It views the text and does not own it.
class Subject {
public:
    // "INVALID_UTF8" (detail: the offset of the first bad byte) unless `text` is valid.
    static Result<Subject> from(std::string_view text);

    std::string_view text() const { return text_; }
    size_t size() const { return text_.size(); }

private:
    explicit Subject(std::string_view text) : text_(text) {}
    std::string_view text_;
};

struct ByteSpan {
    size_t begin = 0;
    size_t end = 0;
    size_t size() const { return end - begin; }
    friend bool operator==(const ByteSpan&, const ByteSpan&) = default;
};

// One match: byte offsets into the subject of the whole match (group 0) and of each
// capture group. A group that did not take part in the match is unset, which is not the
// same as set and empty. The match views the subject's text, which must outlive it.
class Match {
public:
    size_t begin() const { return spans_[0].begin; }
    size_t end() const { return spans_[0].end; }
    std::string_view text() const { return group(0); }

    // Capture groups of the pattern, not counting group 0.
    size_t group_count() const { return spans_.size() - 1; }
    bool has_group(size_t index) const { return index < spans_.size() && spans_[index].begin != kUnset; }
    std::optional<ByteSpan> group_span(size_t index) const;
    // The group's text; empty when the group is unset or does not exist.
    std::string_view group(size_t index) const;

private:
    friend class Regex;
    static constexpr size_t kUnset = static_cast<size_t>(-1);
    std::string_view subject_;
    std::vector<ByteSpan> spans_;  // [0] is the whole match
};

class MatchIterator;

namespace detail {
// What a budgeted search has spent so far (see MatchLimits); one per find, one per iteration.
struct SearchMeter {
    uint64_t budget = 0;
    uint64_t spent = 0;
    size_t attempt_start = static_cast<size_t>(-1);
    size_t farthest = 0;
    // One step of the attempt that started at `attempt` and stands at `position`; false
    // once the budget is spent.
    bool step(size_t attempt, size_t position);
};
}  // namespace detail

class Regex {
public:
    // "REGEX_COMPILE" with PCRE2's message and the offset in the pattern as detail.
    static Result<Regex> compile(std::string_view pattern, RegexOptions options = {});

    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;
    ~Regex();

    // The pattern as compiled (after the report wording, when asked for).
    const std::string& pattern() const { return pattern_; }
    size_t capture_count() const { return capture_count_; }
    bool uses_jit() const { return uses_jit_; }
    // The number of a named group; std::nullopt when no group, or more than one, has it.
    std::optional<size_t> group_number(std::string_view name) const;

    // The first match that starts at or after byte `start`. Text before `start` is still
    // seen by lookbehinds and \b. `start` past the end, or inside a character, is the
    // error "REGEX_OFFSET".
    Result<std::optional<Match>> find(const Subject& subject, size_t start = 0) const;
    // A match that starts exactly at byte `offset`.
    Result<std::optional<Match>> match_at(const Subject& subject, size_t offset) const;
    Result<bool> is_match(const Subject& subject, size_t start = 0) const;
    // Every non-overlapping match from the start, in order.
    Result<std::vector<Match>> find_all(const Subject& subject) const;
    MatchIterator matches(const Subject& subject) const;
    // How many non-overlapping matches there are, counting no further than `enough`; a limit
    // or error ends the count where it stands, so "at least N" tests stay cheap and safe.
    size_t count_matches_up_to(const Subject& subject, size_t enough) const;
    // Every match replaced by `replacement`, taken literally (no group references).
    Result<std::string> replace_all(const Subject& subject, std::string_view replacement) const;

    // The same for a text used once: it is checked as UTF-8 first ("INVALID_UTF8").
    // For repeated matching over one text, make a Subject once.
    Result<std::optional<Match>> find(std::string_view text, size_t start = 0) const;
    Result<std::optional<Match>> match_at(std::string_view text, size_t offset) const;
    Result<bool> is_match(std::string_view text) const;
    Result<std::vector<Match>> find_all(std::string_view text) const;

    // What one whole search may spend (0: not budgeted).
    uint64_t search_budget(const Subject& subject) const;

private:
    friend class MatchIterator;
    Regex() = default;
    Result<std::optional<Match>> run(const Subject& subject, size_t start, uint32_t match_options) const;
    Result<std::optional<Match>> run(const Subject& subject, size_t start, uint32_t match_options,
                                     detail::SearchMeter& meter) const;

    struct Code;
    std::unique_ptr<Code> code_;
    std::string pattern_;
    size_t capture_count_ = 0;
    bool uses_jit_ = false;
    bool budgeted_ = false;
    MatchLimits limits_;
};

// All non-overlapping matches of one Regex over one Subject, one at a time:
//   auto it = regex.matches(subject);
//   while (auto m = VKR_TRY(it.next())) { ... }
// After an empty match the next one may not be empty at the same place, so iteration
// always moves forward; an empty match is followed by a try at the same offset for a
// non-empty one, then by a normal search one whole character further on.
class MatchIterator {
public:
    MatchIterator(const Regex& regex, const Subject& subject)
        : regex_(&regex), subject_(subject), meter_{.budget = regex.search_budget(subject)} {}
    // The next match, std::nullopt at the end (and ever after), or the first error.
    Result<std::optional<Match>> next();

private:
    const Regex* regex_;
    Subject subject_;
    detail::SearchMeter meter_;  // the whole iteration is one search
    size_t next_start_ = 0;
    bool after_empty_match_ = false;
    bool done_ = false;
};

// A pattern of our own, fixed in the program: compiled on first use, once per process,
// and shared by every thread after that. Declare it once, at namespace scope or as a
// function-local static:
//   const FixedRegex kCallerLine{R"(dorer\(cpu (\d+) caller)", {.report_wording = true}};
// A fixed pattern that does not compile is a fault of the program; `get` returns the
// "REGEX_COMPILE" error every time, for the caller to answer as its own failure.
class FixedRegex {
public:
    explicit FixedRegex(std::string_view pattern, RegexOptions options = {});
    ~FixedRegex();
    FixedRegex(const FixedRegex&) = delete;
    FixedRegex& operator=(const FixedRegex&) = delete;

    const std::string& pattern() const { return pattern_; }
    const RegexOptions& options() const { return options_; }
    Result<const Regex*> get() const;

    Result<std::optional<Match>> find(const Subject& subject, size_t start = 0) const;
    Result<std::optional<Match>> match_at(const Subject& subject, size_t offset) const;
    Result<bool> is_match(const Subject& subject, size_t start = 0) const;
    Result<std::vector<Match>> find_all(const Subject& subject) const;

private:
    std::string pattern_;
    RegexOptions options_;
    mutable std::once_flag once_;
    mutable std::optional<Result<Regex>> compiled_;
};

// Every FixedRegex constructed so far in this program, in order of construction, so that
// a test can compile them all. (One in a library file the program never links is not
// constructed, and not listed.)
std::vector<const FixedRegex*> registered_fixed_regexes();
// Compiles every registered fixed pattern; the first failure names the pattern in detail.
Status compile_registered_fixed_regexes();

}  // namespace vkr::text
