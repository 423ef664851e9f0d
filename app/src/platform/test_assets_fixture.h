#pragma once
// A small asset table built at test time, so the resolver's rules can be checked on files
// chosen for them rather than on whatever the page build produced.
#include <brotli/encode.h>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/assets.h"

namespace vkr::test_support {

inline std::string brotli(std::string_view bytes) {
    std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size()) + 16;
    std::string out(size, '\0');
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                          reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// Owns the stored streams that the table's entries point into.
class FixtureAssets {
public:
    // Each file is stored as `stored` when given, else as the Brotli stream of `bytes`.
    void add(std::string key, std::string_view bytes) { add_stored(std::move(key), brotli(bytes)); }
    void add_stored(std::string key, std::string stored) {
        keys_.push_back(std::move(key));
        streams_.push_back(std::move(stored));
    }
    platform::AssetTable table() const {
        std::vector<platform::AssetEntry> entries;
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            const std::string& s = streams_[i];
            entries.push_back({keys_[i], {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}});
        }
        return platform::AssetTable(std::move(entries));
    }

private:
    std::deque<std::string> keys_;
    std::deque<std::string> streams_;
};

inline constexpr std::string_view kFixturePage =
    "<!doctype html><html><head><title>Velkora Tessaro</title></head><body><div id=\"root\"></div></body></html>";
inline constexpr std::string_view kFixturePng{"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16};
inline constexpr std::string_view kFixtureJpeg{"\xff\xd8\xff\xe0\0\x10JFIF", 10};

// The page, a bundle, a stylesheet, a drawing, pictures, a manifest and a file under a
// name that needs percent-encoding.
inline FixtureAssets page_fixture() {
    FixtureAssets f;
    f.add("/index.html", kFixturePage);
    f.add("/assets/index-CY6niDq9.js", "export const answer = 42;\n");
    f.add("/assets/index-BSfmWhjA.css", "body{margin:0}\n");
    f.add("/triage-illustrations/sensor.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>\n");
    f.add("/dorer-logo.png", std::string(kFixturePng));
    f.add("/triage-images/iPhone11-6__battery.jpg", std::string(kFixtureJpeg));
    f.add("/triage-images/index.json", "{\"schema_version\":1,\"assets\":[]}\n");
    f.add("/docs/guide.html", "<p>guide</p>");
    f.add("/docs/index.html", "<p>docs</p>");
    f.add("/assets/part photo #1.json", "{}");
    return f;
}

}  // namespace vkr::test_support
