#pragma once
// Lists of a reply that grow with the input (one entry per token, per line, per reading)
// stop at a count no real report reaches: a hostile 2 MiB text must not turn into a reply,
// or a working set, many times its size. A list that stopped says so beside itself with
// "<list>_limit_reached": true; a list that did not carries no such key, so every ordinary
// reply reads exactly as it did before the caps.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "json/value.h"

namespace vkr::records {

// "<list_key>_limit_reached".
std::string limit_reached_key(std::string_view list_key);

// The first `limit` entries of a list, in the order they came, and whether more came.
class CappedArray {
public:
    explicit CappedArray(std::size_t limit) : limit_(limit) {}

    // Whether one more entry fits. When it does not, the list remembers that an entry was
    // turned away; callers ask before they build an entry, so nothing is built past the cap.
    bool admits() {
        if (entries_.size() < limit_) return true;
        limit_reached_ = true;
        return false;
    }
    // Adds an entry that admits() let in.
    void push_back(json::Value entry) { entries_.push_back(std::move(entry)); }

    bool limit_reached() const { return limit_reached_; }
    const json::Array& entries() const { return entries_; }
    json::Array take() { return std::move(entries_); }

private:
    std::size_t limit_;
    json::Array entries_;
    bool limit_reached_ = false;
};

// Puts `entries` under `key` and, when the list stopped at its cap, the flag beside it.
void insert_capped(json::Object& object, std::string_view key, json::Array entries, bool limit_reached);
void insert_capped(json::Object& object, std::string_view key, CappedArray list);

// The first `limit` of `texts`, in the order given, under `key`, with the flag beside them
// when there were more.
template <typename Texts>
void insert_capped_texts(json::Object& object, std::string_view key, const Texts& texts, std::size_t limit) {
    CappedArray listed(limit);
    for (const auto& text : texts) {
        if (!listed.admits()) break;
        listed.push_back(json::Value(std::string_view(text)));
    }
    insert_capped(object, key, std::move(listed));
}

}  // namespace vkr::records
