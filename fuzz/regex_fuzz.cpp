// Pattern and subject from one input: the first byte picks options, the pattern runs up
// to the first zero byte, the rest is the subject. Compiling may fail; matching must
// either finish or stop at a limit, and iteration must always move forward. The report
// wording of a pattern that compiles must compile too, with the same groups.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/regex.h"
#include "text/report_wording.h"

namespace {

// Lower than the defaults so that each input stays well inside the fuzzer's time-out;
// what is being tested is that the limits end a match, not their size.
constexpr vkr::text::MatchLimits kFuzzLimits{
    .match_limit = 200'000, .depth_limit = 20'000, .heap_limit_kib = 16 * 1024};

void iterate_all(const vkr::text::Regex& regex, const vkr::text::Subject& subject) {
    vkr::text::MatchIterator it = regex.matches(subject);
    size_t last_end = 0;
    bool last_empty = false;
    // At most one empty and one non-empty match start at each offset.
    for (size_t count = 0; count <= 2 * subject.size() + 2; ++count) {
        auto match = it.next();
        if (!match || !*match) return;
        const auto& m = **match;
        const bool empty = m.begin() == m.end();
        // Forward only: never before the previous end, never two empty matches in one place.
        if (m.begin() < last_end || m.end() > subject.size() || (empty && last_empty && m.begin() == last_end)) {
            std::abort();
        }
        for (size_t g = 0; g <= m.group_count(); ++g) {
            if (auto span = m.group_span(g); span && (span->begin > span->end || span->end > subject.size())) {
                std::abort();
            }
        }
        last_end = m.end();
        last_empty = empty;
    }
    std::abort();  // more matches than positions: iteration stalled
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t split = rest.find('\0');
    const std::string_view pattern = rest.substr(0, split);
    const std::string_view text = split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);

    const vkr::text::RegexOptions options{
        .case_insensitive = (flags & 1) != 0,
        .multiline = (flags & 2) != 0,
        .dotall = (flags & 4) != 0,
        .extended = (flags & 8) != 0,
        .anchored = (flags & 16) != 0,
        .jit = (flags & 32) == 0,
        .limits = kFuzzLimits,
    };

    auto regex = vkr::text::Regex::compile(pattern, options);
    // The rewriting itself must cope with any text.
    (void)vkr::text::report_pattern(pattern, options.extended);
    if (!regex) return 0;

    auto subject = vkr::text::Subject::from(text);
    if (subject) {
        iterate_all(*regex, *subject);
        // Any outcome will do, a limit reached included; the match must only end cleanly.
        (void)regex->match_at(*subject, 0);
    }

    vkr::text::RegexOptions report_options = options;
    report_options.report_wording = true;
    auto report_regex = vkr::text::Regex::compile(pattern, report_options);
    if (!report_regex || report_regex->capture_count() != regex->capture_count()) {
        std::abort();
    }
    if (subject) iterate_all(*report_regex, *subject);
    return 0;
}
