/*
 * Turns members of a request's JSON object into checked values, answering one code on failure, and
 * makes entity keys. The short text reader goes through the required one, so lookup, trimming and
 * the 4,000-byte bound are settled before its own 256-byte bound. Keys draw on the only shared
 * state here, an atomic counter.
 */
#include "atlas/field_readers.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

#include "text/unicode.h"

namespace vkr::atlas {
namespace {

std::atomic<std::uint64_t> g_key_counter{0};

// The limit is converted to the clock's own unit for the comparison, since converting the reading
// to nanoseconds first could overflow.
std::int64_t unix_nanos_now() {
    using namespace std::chrono;
    const auto since_epoch = system_clock::now().time_since_epoch();
    // A clock beyond what 64 signed bits of nanoseconds hold (the year 2262) reads as 0.
    if (since_epoch > duration_cast<system_clock::duration>(nanoseconds::max())) return 0;
    return duration_cast<nanoseconds>(since_epoch).count();
}

}  // namespace

Result<std::string> read_required_text(const json::Value& data, std::string_view key) {
    const json::Value* member = data.get(key);
    const auto* text = member ? member->if_string() : nullptr;
    if (text == nullptr) return fail("REQUIRED_FIELD");
    const std::string_view trimmed = text::trim_white_space(*text);
    // The bound applies after trimming, so 4,000 bytes with blanks around them still pass.
    if (trimmed.empty() || trimmed.size() > kMaxRequiredTextBytes) return fail("REQUIRED_FIELD");
    return std::string(trimmed);
}

Result<std::string> read_short_text(const json::Value& data, std::string_view key) {
    std::string text = VKR_TRY(read_required_text(data, key));
    if (text.size() > kMaxShortTextBytes) return fail("INPUT_LIMIT");
    return text;
}

Result<double> read_finite_number(const json::Value& data, std::string_view key) {
    const json::Value* member = data.get(key);
    if (member == nullptr || !member->is_number()) return fail("INVALID_NUMBER");
    const double number = *member->get_f64();
    if (!std::isfinite(number)) return fail("INVALID_NUMBER");
    return number;
}

bool read_flag(const json::Value& data, std::string_view key) {
    const json::Value* member = data.get(key);
    return member != nullptr && member->get_bool() == true;
}

Result<std::string> decode_base64_field(const json::Value& data) {
    const json::Value* member = data.get("base64");
    const auto* text = member ? member->if_string() : nullptr;
    if (text == nullptr) return fail("INVALID_IMAGE");
    // Checked before the copy, so an oversized text is not duplicated in memory.
    if (text->size() > kMaxBase64FieldBytes) return fail("IMAGE_LIMIT");
    return *text;
}

std::string entity_key_at(std::int64_t unix_nanos) {
    // Relaxed order is enough: only the uniqueness of each increment matters, and no other data is
    // published through it.
    const std::uint64_t counter = g_key_counter.fetch_add(1, std::memory_order_relaxed);
    return std::to_string(static_cast<long long>(::getpid())) + "-" + std::to_string(unix_nanos) + "-" +
           std::to_string(counter);
}

std::string new_entity_key() { return entity_key_at(unix_nanos_now()); }

}  // namespace vkr::atlas
