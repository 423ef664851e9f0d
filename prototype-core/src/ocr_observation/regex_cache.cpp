/*
 * Looks a pattern up and compiles it on a miss, all under one lock; a failed compile returns
 * before the store.
 */
#include "ocr_observation/regex_cache.h"

#include <utility>

namespace vkr::ocr {

Result<SharedRegex> RegexCache::get(std::string_view pattern) {
    std::lock_guard lock(mutex_);
    if (auto found = entries_.find(pattern); found != entries_.end()) return found->second;
    Result<text::Regex> compiled = text::Regex::compile(pattern);
    if (!compiled) return std::unexpected(std::move(compiled).error());
    auto handle = std::make_shared<const text::Regex>(std::move(*compiled));
    // Nothing is evicted: when full, the new handle goes to the caller alone.
    if (entries_.size() < capacity_) entries_.emplace(std::string(pattern), handle);
    return handle;
}

std::size_t RegexCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

Result<SharedRegex> cached_regex(std::string_view pattern) {
    // Built on the first call; C++ makes that initialisation thread-safe.
    static RegexCache cache;
    return cache.get(pattern);
}

}  // namespace vkr::ocr
