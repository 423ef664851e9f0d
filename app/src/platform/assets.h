#pragma once
// The page and its files live inside the executable, each as one Brotli stream under the
// path the page asks for. Nothing is read from disk to show the interface; a request is
// answered by decompressing its file on demand.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vkr::platform {

struct AssetEntry {
    std::string_view key;                 // "/assets/index-CY6niDq9.js": leading "/", "/" separators
    std::span<const std::uint8_t> stored; // the file as one Brotli stream
};

// A constant table looked up by exact key. Entries are kept sorted by key bytes.
class AssetTable {
public:
    AssetTable() = default;
    explicit AssetTable(std::vector<AssetEntry> entries);

    const AssetEntry* find(std::string_view key) const;
    std::span<const AssetEntry> entries() const { return entries_; }

private:
    std::vector<AssetEntry> entries_;
};

// The table compiled into this executable (from the bundled page, or from a one-page
// placeholder when the build left the page out).
const AssetTable& compiled_assets();

// The decompressed file, in a buffer of the caller's. Nothing for an absent key or a
// stream that does not decode to its end.
std::optional<std::string> get_asset_bytes(const AssetTable& table, std::string_view key);

// Content type sent with a file: drawings by their extension, then known binary formats
// by their leading bytes, then the extension of text files; anything else as the page.
std::string_view asset_content_type(std::string_view path, std::string_view bytes);

// Percent-decoding of a request path: "%41" is "A"; a "%" not followed by two hex digits
// stays as written. "+" is not a blank in a path.
std::string percent_decode(std::string_view text);

struct ResolvedAsset {
    std::string key;            // the key that answered ("/index.html" for any unknown path)
    std::string bytes;
    std::string_view content_type;
};

// Answers a request path of the page (the part before any "?" or "#"): trailing "/"
// dropped, percent-decoded, backslashes read as separators; an unknown path falls back
// to path + ".html", path + "/index.html", then the application page, so client-side
// routes show the page. Nothing only when even the application page is missing.
// `log_miss` (may be empty) hears each miss with the next candidate.
using AssetMissLog = void (*)(std::string_view missing, std::string_view next);
std::optional<ResolvedAsset> resolve_asset(const AssetTable& table, std::string_view request_path,
                                           AssetMissLog log_miss = nullptr);

}  // namespace vkr::platform
