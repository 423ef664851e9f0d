/*
 * Answers page requests from Brotli streams held in memory. A request path is cut at its query,
 * decoded and turned into four candidate keys, tried in order; each is found by binary search and
 * decompressed in full, and the first that decodes wins. A stream that fails to decode counts as
 * an absent key, so the search moves on. The content type comes from the winning key and its
 * decoded bytes, not from the request.
 */
#include "platform/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace vkr::platform {
namespace {

// Both sides of the stream move in pieces of this size, so a file never needs a second
// full-size working buffer besides its output.
constexpr std::size_t kPiece = 4096;

// Lets a unique_ptr destroy the decoder on each of the early returns in get_asset_bytes.
struct BrotliDecoderFree {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// `bytes` must stand exactly at `offset`. The WEBP tag is at 8 because "RIFF" and a four-byte size
// precede it.
struct ByteSignature {
    std::size_t offset;
    std::string_view bytes;
    std::string_view content_type;
};

// Formats recognised from their first bytes. Text formats are not here: plain text says
// nothing reliable about itself, so the extension decides for those.
constexpr std::array kSignatures{
    ByteSignature{0, "\x89PNG\r\n\x1a\n", "image/png"},
    ByteSignature{0, "\xff\xd8\xff", "image/jpeg"},
    ByteSignature{0, "GIF87a", "image/gif"},
    ByteSignature{0, "GIF89a", "image/gif"},
    ByteSignature{8, "WEBP", "image/webp"},
};

struct ExtensionType {
    std::string_view extension;
    std::string_view content_type;
};

// Compared with case and without the dot, so "JS" matches nothing here.
constexpr std::array kTextExtensions{
    ExtensionType{"html", "text/html"},
    ExtensionType{"js", "text/javascript"},
    ExtensionType{"css", "text/css"},
    ExtensionType{"json", "application/json"},
};

constexpr std::string_view kApplicationPage = "index.html";

// The size test comes first: a file shorter than `offset` would otherwise make substr throw.
bool starts_with_at(std::string_view bytes, std::size_t offset, std::string_view prefix) {
    return bytes.size() >= offset + prefix.size() && bytes.substr(offset, prefix.size()) == prefix;
}

// Gives 0 to 15, or -1, which percent_decode takes as a broken escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Brings a path to the form of the table's keys: "assets\a.js" becomes "/assets/a.js".
std::string key_for(std::string_view path) {
    std::string key(path);
    std::replace(key.begin(), key.end(), '\\', '/');
    if (key.empty() || key.front() != '/') key.insert(key.begin(), '/');
    return key;
}

}  // namespace

// find does a binary search, so the entries must be sorted here by the same comparison. Keys and
// streams are only views; their data must outlive the table.
AssetTable::AssetTable(std::vector<AssetEntry> entries) : entries_(std::move(entries)) {
    std::sort(entries_.begin(), entries_.end(),
              [](const AssetEntry& a, const AssetEntry& b) { return a.key < b.key; });
}

const AssetEntry* AssetTable::find(std::string_view key) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    // lower_bound gives the first key not below the wanted one, which may be a neighbour, so
    // equality is still checked.
    if (it == entries_.end() || it->key != key) return nullptr;
    return &*it;
}

std::optional<std::string> get_asset_bytes(const AssetTable& table, std::string_view key) {
    const AssetEntry* entry = table.find(key);
    if (entry == nullptr) return std::nullopt;

    std::unique_ptr<BrotliDecoderState, BrotliDecoderFree> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;

    std::string out;
    // Only a starting capacity; the string grows as the decoded file exceeds its stored size.
    out.reserve(entry->stored.size());
    std::array<std::uint8_t, kPiece> piece{};
    std::span<const std::uint8_t> rest = entry->stored;

    for (;;) {
        std::size_t in_size = std::min(rest.size(), kPiece);
        const std::uint8_t* in = rest.data();
        std::size_t in_left = in_size;
        BrotliDecoderResult result;
        // One input piece can expand to many output pieces. The decoder advances `in` and
        // `in_left` itself, so each round goes on with the same input and an emptied output
        // buffer.
        do {
            std::uint8_t* next_out = piece.data();
            std::size_t out_left = piece.size();
            result = BrotliDecoderDecompressStream(decoder.get(), &in_left, &in, &out_left,
                                                   &next_out, nullptr);
            out.append(reinterpret_cast<const char*>(piece.data()), piece.size() - out_left);
        } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
        // Drops only what the decoder consumed: with 4096 bytes offered and 5 left over, 4091 go.
        // The leftovers stay in `rest`, where the success branch can detect them.
        rest = rest.subspan(in_size - in_left);

        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            // Bytes after the end of the stream mean the entry is not what was stored.
            if (!rest.empty()) return std::nullopt;
            return out;
        }
        if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
        // Needs more input: a stream cut short has none left to give.
        if (rest.empty()) return std::nullopt;
    }
}

std::string_view asset_content_type(std::string_view path, std::string_view bytes) {
    if (path.ends_with(".svg")) return "image/svg+xml";
    for (const ByteSignature& s : kSignatures) {
        if (starts_with_at(bytes, s.offset, s.bytes)) {
            // The WEBP tag only counts inside a RIFF container.
            if (s.offset == 8 && !starts_with_at(bytes, 0, "RIFF")) continue;
            return s.content_type;
        }
    }
    // Searches the whole path, so a dot in a folder name yields an "extension" containing a slash,
    // which matches no entry.
    std::size_t dot = path.rfind('.');
    if (dot != std::string_view::npos) {
        std::string_view extension = path.substr(dot + 1);
        for (const ExtensionType& t : kTextExtensions) {
            if (extension == t.extension) return t.content_type;
        }
    }
    return "text/html";
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two characters must follow the "%", so "%4" at the end is copied unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                // Skips both digits, so decoded text is not decoded again: "%2541" gives "%41",
                // not "A".
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::optional<ResolvedAsset> resolve_asset(const AssetTable& table, std::string_view request_path,
                                           AssetMissLog log_miss) {
    // Cut before decoding, so an encoded "%23" or "%3F" stays part of the file name. With neither
    // mark present, npos keeps the whole path.
    std::string_view raw = request_path.substr(0, request_path.find_first_of("?#"));
    // Turns "/" into an empty path, which selects the application page below.
    if (raw.ends_with('/')) raw.remove_suffix(1);
    std::string path = percent_decode(raw);
    if (path.empty()) {
        path = kApplicationPage;
    } else if (path.front() == '/') {
        path.erase(0, 1);
    }

    // For "docs" these are "/docs", "/docs.html", "/docs/index.html" and "/index.html".
    const std::array candidates{
        key_for(path),
        key_for(path + ".html"),
        key_for(path + "/index.html"),
        key_for(kApplicationPage),
    };
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (auto bytes = get_asset_bytes(table, candidates[i])) {
            // Determined before the bytes are moved out; the returned view refers to a string
            // literal, so it stays valid.
            std::string_view type = asset_content_type(candidates[i], *bytes);
            return ResolvedAsset{candidates[i], std::move(*bytes), type};
        }
        if (log_miss != nullptr && i + 1 < candidates.size()) log_miss(candidates[i], candidates[i + 1]);
    }
    return std::nullopt;
}

}  // namespace vkr::platform
