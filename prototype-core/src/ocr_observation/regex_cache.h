#pragma once
// The process-wide cache of compiled observation patterns. Every literal observation of a
// text uses a handful of fixed patterns; compiling each once per process and sharing it is
// what keeps a 2 MiB text cheap. Patterns are keyed by their exact text (a different flag,
// blank or letter case is another entry), compiled with the default settings of our
// engine, and kept for the life of the process.
//
// The cache is capped: once it holds `kRegexCacheCapacity` patterns, a new pattern is
// compiled on every request and handed out without being stored, so an unexpected stream
// of distinct patterns cannot grow memory without bound. A pattern that does not compile
// is never stored.
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "text/regex.h"

namespace vkr::ocr {

inline constexpr std::size_t kRegexCacheCapacity = 128;

using SharedRegex = std::shared_ptr<const text::Regex>;

class RegexCache {
public:
    explicit RegexCache(std::size_t capacity = kRegexCacheCapacity) : capacity_(capacity) {}

    // A handle to the compiled pattern, or "REGEX_COMPILE". The lock is held through the
    // compile, so two threads asking for the same new pattern never compile it twice.
    // Matching with the handle needs no lock.
    Result<SharedRegex> get(std::string_view pattern);
    std::size_t size() const;

private:
    std::size_t capacity_;
    mutable std::mutex mutex_;
    std::map<std::string, SharedRegex, std::less<>> entries_;
};

// The one cache every observation shares.
Result<SharedRegex> cached_regex(std::string_view pattern);

}  // namespace vkr::ocr
