#include "text/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>

#include "text/report_wording.h"
#include "text/utf8.h"

namespace vkr::text {

struct Regex::Code {
    pcre2_code* code = nullptr;
    ~Code() { pcre2_code_free(code); }
};

namespace {

constexpr uint32_t kAlwaysOn = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C;

struct OptionFlag {
    bool RegexOptions::*option;
    uint32_t flag;
};
constexpr OptionFlag kOptionFlags[] = {
    {&RegexOptions::case_insensitive, PCRE2_CASELESS}, {&RegexOptions::multiline, PCRE2_MULTILINE},
    {&RegexOptions::dotall, PCRE2_DOTALL},             {&RegexOptions::extended, PCRE2_EXTENDED},
    {&RegexOptions::anchored, PCRE2_ANCHORED},
};

// What one thread needs to run a match: the match context with the limits and the JIT
// stack, and a match data block whose output vector grows to the widest pattern seen.
// Their memory comes from a counting allocator so that the backtracking frames a large
// match leaves in the match data block can be handed back rather than kept for the life
// of the thread.
class ThreadScratch {
public:
    ThreadScratch() {
        general_ = pcre2_general_context_create(&ThreadScratch::allocate, &ThreadScratch::release, this);
        context_ = pcre2_match_context_create(general_);
        jit_stack_ = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, general_);
        if (context_ && jit_stack_) pcre2_jit_stack_assign(context_, nullptr, jit_stack_);
    }
    ~ThreadScratch() {
        pcre2_match_data_free(data_);
        pcre2_jit_stack_free(jit_stack_);
        pcre2_match_context_free(context_);
        pcre2_general_context_free(general_);
    }
    ThreadScratch(const ThreadScratch&) = delete;
    ThreadScratch& operator=(const ThreadScratch&) = delete;

    // The match context set to `limits` and to the step counter of a budgeted pattern (none
    // for the others), or nullptr when memory ran out.
    pcre2_match_context* context(const MatchLimits& limits, int (*step)(pcre2_callout_block*, void*),
                                 void* meter) {
        if (!context_) return nullptr;
        pcre2_set_match_limit(context_, limits.match_limit);
        pcre2_set_depth_limit(context_, limits.depth_limit);
        pcre2_set_heap_limit(context_, limits.heap_limit_kib);
        pcre2_set_callout(context_, step, meter);
        return context_;
    }

    // A match data block with room for `pairs` offset pairs, or nullptr.
    pcre2_match_data* data(size_t pairs) {
        if (data_ && pcre2_get_ovector_count(data_) < pairs) {
            pcre2_match_data_free(data_);
            data_ = nullptr;
        }
        if (!data_) data_ = pcre2_match_data_create(static_cast<uint32_t>(std::max<size_t>(pairs, 16)), general_);
        return data_;
    }

    // Frees the match data block when matches have left much memory with it.
    void trim() {
        if (bytes_held_ > kKeepBytes && data_) {
            pcre2_match_data_free(data_);
            data_ = nullptr;
        }
    }

private:
    // More than PCRE2's first frame vector and the JIT stack's start, so an ordinary
    // match never causes a free and allocate per call.
    static constexpr size_t kKeepBytes = 1024 * 1024;
    // Keeps each block's size in front of it, aligned for anything PCRE2 stores.
    static constexpr size_t kHeader = alignof(std::max_align_t);

    static void* allocate(size_t size, void* self) {
        auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
        if (!block) return nullptr;
        *reinterpret_cast<size_t*>(block) = size;
        static_cast<ThreadScratch*>(self)->bytes_held_ += size;
        return block + kHeader;
    }
    static void release(void* memory, void* self) {
        if (!memory) return;
        auto* block = static_cast<unsigned char*>(memory) - kHeader;
        static_cast<ThreadScratch*>(self)->bytes_held_ -= *reinterpret_cast<size_t*>(block);
        std::free(block);
    }

    pcre2_general_context* general_ = nullptr;
    pcre2_match_context* context_ = nullptr;
    pcre2_jit_stack* jit_stack_ = nullptr;
    pcre2_match_data* data_ = nullptr;
    size_t bytes_held_ = 0;
};

ThreadScratch& thread_scratch() {
    thread_local ThreadScratch scratch;
    return scratch;
}

std::string pcre2_message(int code) {
    std::array<PCRE2_UCHAR, 256> buffer{};
    const int length = pcre2_get_error_message(code, buffer.data(), buffer.size());
    if (length < 0) return "PCRE2 error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(length));
}

bool is_limit_error(int rc) {
    return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
           rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_NOMEMORY;
}

// Bytes of the UTF-8 character that starts at `offset` (1 at the end or on a stray byte,
// so a caller always moves forward).
size_t character_length_at(std::string_view text, size_t offset) {
    size_t length = 1;
    while (offset + length < text.size() && (static_cast<unsigned char>(text[offset + length]) & 0xC0) == 0x80) {
        ++length;
    }
    return length;
}

// What one step of a budgeted pattern costs, in units of one byte scanned (see MatchLimits).
constexpr uint64_t kStepUnits = 16;

uint64_t saturating_multiply(uint64_t a, uint64_t b) {
    if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
    return a * b;
}

Status check_start(const Subject& subject, size_t start) {
    if (start > subject.size() || !is_char_boundary(subject.text(), start)) {
        return fail("REGEX_OFFSET", "offset " + std::to_string(start) + " of " + std::to_string(subject.size()));
    }
    return ok();
}

}  // namespace

// ---- Subject and Match ------------------------------------------------------------

Result<Subject> Subject::from(std::string_view text) {
    if (const auto bad = first_invalid_utf8_offset(text)) return fail("INVALID_UTF8", std::to_string(*bad));
    return Subject(text);
}

std::optional<ByteSpan> Match::group_span(size_t index) const {
    if (!has_group(index)) return std::nullopt;
    return spans_[index];
}

std::string_view Match::group(size_t index) const {
    if (!has_group(index)) return {};
    return subject_.substr(spans_[index].begin, spans_[index].size());
}

// ---- Regex ------------------------------------------------------------------------

Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

Result<Regex> Regex::compile(std::string_view pattern, RegexOptions options) {
    Regex regex;
    regex.pattern_ = options.report_wording ? report_pattern(pattern, options.extended) : std::string(pattern);
    regex.limits_ = options.limits;

    uint32_t flags = kAlwaysOn;
    for (const auto& row : kOptionFlags) {
        if (options.*row.option) flags |= row.flag;
    }
    // A budgeted pattern calls out before each of its items, so that its steps can be counted.
    regex.budgeted_ = options.whole_search_budget;
    if (regex.budgeted_) flags |= PCRE2_AUTO_CALLOUT;
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (!context) return fail("REGEX_COMPILE", "out of memory");
    pcre2_set_newline(context, PCRE2_NEWLINE_LF);
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(regex.pattern_.data()), regex.pattern_.size(),
                                     flags, &error_code, &error_offset, context);
    pcre2_compile_context_free(context);
    if (!code) {
        return fail("REGEX_COMPILE", pcre2_message(error_code) + " at offset " + std::to_string(error_offset));
    }
    regex.code_ = std::make_unique<Code>();
    regex.code_->code = code;

    uint32_t captures = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
    regex.capture_count_ = captures;

    // Without the JIT (not built for this machine, or no executable memory) the
    // interpreter gives the same results, only slower.
    if (options.jit && pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0) {
        size_t jit_size = 0;
        regex.uses_jit_ = pcre2_pattern_info(code, PCRE2_INFO_JITSIZE, &jit_size) == 0 && jit_size > 0;
    }
    return regex;
}

std::optional<size_t> Regex::group_number(std::string_view name) const {
    const std::string terminated(name);
    const int number = pcre2_substring_number_from_name(code_->code, reinterpret_cast<PCRE2_SPTR>(terminated.c_str()));
    if (number < 0) return std::nullopt;
    return static_cast<size_t>(number);
}

uint64_t Regex::search_budget(const Subject& subject) const {
    if (!budgeted_) return 0;
    return std::max(limits_.search_units_minimum, saturating_multiply(limits_.search_units_per_byte, subject.size()));
}

// An attempt is known by its start; its farthest position so far tells how far it has
// scanned, so a long run swallowed in one step still costs its length.
bool detail::SearchMeter::step(size_t attempt, size_t position) {
    if (attempt != attempt_start) {
        attempt_start = attempt;
        farthest = attempt;
    }
    spent += kStepUnits;
    if (position > farthest) {
        spent += position - farthest;
        farthest = position;
    }
    return spent <= budget;
}

namespace {

// Called by the engine before each item of a budgeted pattern; a negative answer ends the
// whole search.
int count_search_step(pcre2_callout_block* block, void* data) {
    auto& meter = *static_cast<detail::SearchMeter*>(data);
    return meter.step(block->start_match, block->current_position) ? 0 : PCRE2_ERROR_CALLOUT;
}

}  // namespace

Result<std::optional<Match>> Regex::run(const Subject& subject, size_t start, uint32_t match_options) const {
    detail::SearchMeter meter{.budget = search_budget(subject)};
    return run(subject, start, match_options, meter);
}

Result<std::optional<Match>> Regex::run(const Subject& subject, size_t start, uint32_t match_options,
                                        detail::SearchMeter& meter) const {
    VKR_TRY(check_start(subject, start));
    ThreadScratch& scratch = thread_scratch();
    pcre2_match_context* context =
        budgeted_ ? scratch.context(limits_, &count_search_step, &meter) : scratch.context(limits_, nullptr, nullptr);
    pcre2_match_data* data = scratch.data(capture_count_ + 1);
    if (!context || !data) return fail("REGEX_LIMIT", "out of memory");

    const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.text().data()), subject.size(),
                               start, match_options | PCRE2_NO_UTF_CHECK, data, context);
    if (rc == PCRE2_ERROR_NOMATCH) {
        scratch.trim();
        return std::optional<Match>();
    }
    if (rc < 0) {
        scratch.trim();
        if (budgeted_ && rc == PCRE2_ERROR_CALLOUT && meter.spent > meter.budget) {
            return fail("REGEX_LIMIT", "search budget of " + std::to_string(meter.budget) + " units spent");
        }
        return fail(is_limit_error(rc) ? "REGEX_LIMIT" : "REGEX_MATCH", pcre2_message(rc));
    }

    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    Match match;
    match.subject_ = subject.text();
    match.spans_.resize(capture_count_ + 1, ByteSpan{Match::kUnset, Match::kUnset});
    // rc is one more than the highest group that was set; the ones above it are unset.
    const size_t pairs = capture_count_ + 1;
    const size_t set_pairs = rc == 0 ? pairs : std::min(static_cast<size_t>(rc), pairs);
    for (size_t i = 0; i < set_pairs; ++i) {
        if (ovector[2 * i] == PCRE2_UNSET) continue;
        match.spans_[i] = ByteSpan{ovector[2 * i], ovector[2 * i + 1]};
    }
    scratch.trim();
    // \K inside a lookaround could put the start after the end; the compiler refuses it
    // by default, and a match must never read backwards.
    if (match.spans_[0].begin > match.spans_[0].end) return fail("REGEX_MATCH", "match ends before it starts");
    return match;
}

Result<std::optional<Match>> Regex::find(const Subject& subject, size_t start) const {
    return run(subject, start, 0);
}

Result<std::optional<Match>> Regex::match_at(const Subject& subject, size_t offset) const {
    return run(subject, offset, PCRE2_ANCHORED);
}

Result<bool> Regex::is_match(const Subject& subject, size_t start) const {
    return VKR_TRY(run(subject, start, 0)).has_value();
}

MatchIterator Regex::matches(const Subject& subject) const { return MatchIterator(*this, subject); }

Result<std::vector<Match>> Regex::find_all(const Subject& subject) const {
    std::vector<Match> all;
    MatchIterator it = matches(subject);
    while (auto match = VKR_TRY(it.next())) all.push_back(std::move(*match));
    return all;
}

size_t Regex::count_matches_up_to(const Subject& subject, size_t enough) const {
    MatchIterator it = matches(subject);
    size_t count = 0;
    while (count < enough) {
        auto next = it.next();
        if (!next || !*next) break;
        ++count;
    }
    return count;
}

Result<std::string> Regex::replace_all(const Subject& subject, std::string_view replacement) const {
    std::string out;
    out.reserve(subject.size());
    size_t copied = 0;
    MatchIterator it = matches(subject);
    while (auto match = VKR_TRY(it.next())) {
        out.append(subject.text().substr(copied, match->begin() - copied));
        out.append(replacement);
        copied = match->end();
    }
    out.append(subject.text().substr(copied));
    return out;
}

Result<std::optional<Match>> Regex::find(std::string_view text, size_t start) const {
    return find(VKR_TRY(Subject::from(text)), start);
}

Result<std::optional<Match>> Regex::match_at(std::string_view text, size_t offset) const {
    return match_at(VKR_TRY(Subject::from(text)), offset);
}

Result<bool> Regex::is_match(std::string_view text) const { return is_match(VKR_TRY(Subject::from(text))); }

Result<std::vector<Match>> Regex::find_all(std::string_view text) const {
    return find_all(VKR_TRY(Subject::from(text)));
}

// ---- MatchIterator ----------------------------------------------------------------

Result<std::optional<Match>> MatchIterator::next() {
    if (done_) return std::optional<Match>();
    auto take = [this](Result<std::optional<Match>> result) -> Result<std::optional<Match>> {
        if (!result || !*result) {
            done_ = true;
            return result;
        }
        next_start_ = (*result)->end();
        after_empty_match_ = (*result)->begin() == (*result)->end();
        return result;
    };

    if (after_empty_match_) {
        after_empty_match_ = false;
        auto retry = regex_->run(subject_, next_start_, PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED, meter_);
        if (!retry || *retry) return take(std::move(retry));
        if (next_start_ >= subject_.size()) {
            done_ = true;
            return std::optional<Match>();
        }
        next_start_ += character_length_at(subject_.text(), next_start_);
    }
    return take(regex_->run(subject_, next_start_, 0, meter_));
}

// ---- FixedRegex -------------------------------------------------------------------

namespace {

struct FixedRegistry {
    std::mutex mutex;
    std::vector<const FixedRegex*> entries;
};

// Function-local so that it exists before the first fixed pattern registers, whatever
// the order in which files initialise their statics, and outlives them all.
FixedRegistry& fixed_registry() {
    static FixedRegistry registry;
    return registry;
}

}  // namespace

FixedRegex::FixedRegex(std::string_view pattern, RegexOptions options) : pattern_(pattern), options_(options) {
    FixedRegistry& registry = fixed_registry();
    std::lock_guard lock(registry.mutex);
    registry.entries.push_back(this);
}

FixedRegex::~FixedRegex() {
    FixedRegistry& registry = fixed_registry();
    std::lock_guard lock(registry.mutex);
    std::erase(registry.entries, this);
}

Result<const Regex*> FixedRegex::get() const {
    std::call_once(once_, [this] { compiled_.emplace(Regex::compile(pattern_, options_)); });
    const Result<Regex>& compiled = *compiled_;
    if (!compiled) {
        return fail(compiled.error().code, compiled.error().detail + " in fixed pattern " + pattern_);
    }
    return &*compiled;
}

Result<std::optional<Match>> FixedRegex::find(const Subject& subject, size_t start) const {
    return VKR_TRY(get())->find(subject, start);
}

Result<std::optional<Match>> FixedRegex::match_at(const Subject& subject, size_t offset) const {
    return VKR_TRY(get())->match_at(subject, offset);
}

Result<bool> FixedRegex::is_match(const Subject& subject, size_t start) const {
    return VKR_TRY(get())->is_match(subject, start);
}

Result<std::vector<Match>> FixedRegex::find_all(const Subject& subject) const {
    return VKR_TRY(get())->find_all(subject);
}

std::vector<const FixedRegex*> registered_fixed_regexes() {
    FixedRegistry& registry = fixed_registry();
    std::lock_guard lock(registry.mutex);
    return registry.entries;
}

Status compile_registered_fixed_regexes() {
    for (const FixedRegex* fixed : registered_fixed_regexes()) VKR_TRY(fixed->get());
    return ok();
}

}  // namespace vkr::text
