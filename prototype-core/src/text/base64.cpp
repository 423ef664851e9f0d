/*
 * Converts bytes to Base64 text and back, three bytes to four symbols, by way of a 24-bit group.
 * The encoder indexes kAlphabet, and the decoder uses a reverse table built from that same string
 * at compile time, so the two cannot disagree. The decoder checks the length, then sets the
 * padding aside, then reads the symbols and last the spare bits; a failure returns an error and
 * none of the bytes decoded so far.
 */
#include "text/base64.h"

#include <array>

namespace vkr::text {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Symbol values run from 0 to 63, so this marker cannot be mistaken for one.
constexpr std::uint8_t kNotBase64 = 0xFF;

constexpr std::array<std::uint8_t, 256> kSymbolValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(kNotBase64);
    for (size_t i = 0; i < kAlphabet.size(); ++i)
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    return values;
}();

std::unexpected<Error> invalid_at(size_t offset) { return fail("BASE64_INVALID", std::to_string(offset)); }

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out.push_back(kAlphabet[(group >> 18) & 0x3F]);
        out.push_back(kAlphabet[(group >> 12) & 0x3F]);
        out.push_back(kAlphabet[(group >> 6) & 0x3F]);
        out.push_back(kAlphabet[group & 0x3F]);
    }
    const size_t rest = bytes.size() - i;
    if (rest == 1) {
        // One byte fills 8 of the 12 bits two symbols carry, the rest being zero: "f" (0x66) gives
        // values 25 and 32, so "Zg==".
        const std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        out.push_back(kAlphabet[(group >> 18) & 0x3F]);
        out.push_back(kAlphabet[(group >> 12) & 0x3F]);
        out.append("==");
    } else if (rest == 2) {
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        out.push_back(kAlphabet[(group >> 18) & 0x3F]);
        out.push_back(kAlphabet[(group >> 12) & 0x3F]);
        out.push_back(kAlphabet[(group >> 6) & 0x3F]);
        out.push_back('=');
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    return base64_encode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<std::string> base64_decode(std::string_view text) {
    // Also guarantees that a text that is not empty has at least four characters, which the look
    // at size() - 2 below relies on.
    if (text.size() % 4 != 0) return fail("BASE64_INVALID", "length");
    size_t padding = 0;
    // At most two pads are set aside; a "=" further forward stays among the data symbols, where
    // the table refuses it.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    const size_t data_symbols = text.size() - padding;

    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    for (size_t i = 0; i < data_symbols; ++i) {
        const std::uint8_t value = kSymbolValues[static_cast<unsigned char>(text[i])];
        if (value == kNotBase64) return invalid_at(i);
        group = (group << 6) | value;
        if (i % 4 == 3) {
            out.push_back(static_cast<char>(group >> 16));
            out.push_back(static_cast<char>((group >> 8) & 0xFF));
            out.push_back(static_cast<char>(group & 0xFF));
            // Cleared so that the next group starts empty, and so that after the loop it holds
            // only the symbols of a padded last group.
            group = 0;
        }
    }
    // Canonical form: the bits of the last data character that carry no byte must be zero,
    // otherwise several texts would decode to the same bytes.
    if (padding == 2) {
        // Two symbols make 12 bits, of which the low 4 are spare: "Zh" gives 0x661, whose low bits
        // are 1, so it is refused at offset 1.
        if (group & 0x0F) return invalid_at(data_symbols - 1);
        out.push_back(static_cast<char>(group >> 4));
    } else if (padding == 1) {
        // Three symbols make 18 bits, two bytes and 2 spare bits.
        if (group & 0x03) return invalid_at(data_symbols - 1);
        out.push_back(static_cast<char>(group >> 10));
        out.push_back(static_cast<char>((group >> 2) & 0xFF));
    }
    return out;
}

}  // namespace vkr::text
