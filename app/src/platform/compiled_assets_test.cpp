// The table compiled into the executable: exactly the files the page asks for, each
// decoding to what the page build produced.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/assets.h"
#include "text/sha256.h"

namespace vkr::platform {
namespace {

#if VKR_PAGE_BUILT

// Every shipped language, the default one included, is a served file of its texts.
constexpr std::array kServedLanguages{"vi", "en", "es", "de", "zh-CN", "ko", "hi"};

// The bundle and the stylesheet are named by their content; the page names them as
// `src="/assets/index-XXXXXXXX.js"` and `href="/assets/index-XXXXXXXX.css"`.
struct PageFiles {
    // Both names are table keys with their leading slash, and both are empty when either tag was
    // not found.
    std::string script;
    std::string styles;
};

// Reads the two names out of the page itself, so a new build with other content needs no change
// here. A table without "/index.html" makes value() throw, which fails the calling test.
PageFiles page_files() {
    const std::string page = get_asset_bytes(compiled_assets(), "/index.html").value();
    // The whole tag is spelled out, attribute order included, and the group captures the path
    // alone. The raw string needs its own delimiter because the pattern contains a parenthesis
    // followed by a quote, which would end a plain one.
    const std::regex script(R"re(<script type="module" crossorigin src="(/assets/index-[A-Z0-9]{8}\.js)"></script>)re");
    const std::regex styles(R"re(<link rel="stylesheet" crossorigin href="(/assets/index-[A-Z0-9]{8}\.css)">)re");
    // The matches hold iterators into `page`, so `page` must stay alive and unchanged until the
    // return has copied the captures into strings.
    std::smatch script_match;
    std::smatch styles_match;
    if (!std::regex_search(page, script_match, script) || !std::regex_search(page, styles_match, styles)) return {};
    return {script_match[1], styles_match[1]};
}

// Joins the two names read from the page with names fixed here. A file added to or dropped from
// the page build must be changed here and in the count that HoldExactlyThePagesFiles asserts.
std::set<std::string> expected_keys() {
    const PageFiles named = page_files();
    std::set<std::string> keys{
        "/index.html",
        named.script,
        named.styles,
        "/assets/premium-bg-dark-BhRfADrY.svg",
        "/assets/premium-bg-light-DnocVJp3.svg",
        "/assets/premium-camera-dark-Dt7wwXrN.svg",
        "/assets/premium-camera-light-DbVg6diN.svg",
        "/assets/premium-chip-dark-Dyzd0RDJ.svg",
        "/assets/premium-chip-light-H4nCGpZf.svg",
        "/dorer-logo.png",
        "/triage-images/index.json",
        "/triage-illustrations/index.json",
        "/data/knowledge.json",
    };
    // One file for each language, such as "/data/locale-zh-CN.json".
    for (const char* language : kServedLanguages) {
        keys.insert(std::string("/data/locale-") + language + ".json");
    }
    for (const char* drawing : {"battery", "charging", "module", "power-volume", "rear-mic", "sensor", "wireless"}) {
        keys.insert(std::string("/triage-illustrations/") + drawing + ".svg");
    }
    // One row for each model; the slugs are the parts that have a photo.
    struct ModelPhotos {
        const char* model;
        std::initializer_list<const char*> slugs;
    };
    const ModelPhotos photos[] = {
        {"iPhone10-3", {"charging_port_flex"}},
        {"iPhone10-6", {"battery", "earpiece"}},
        {"iPhone11-2", {"display", "front_sensor_flex", "taptic_engine"}},
        {"iPhone11-6", {"battery", "charging_port_flex", "taptic_engine", "wifi_antenna"}},
        {"iPhone11-8", {"front_sensor_flex"}},
        {"iPhone12-1", {"battery", "charging_port_flex", "power_button_flex", "volume_flex"}},
        {"iPhone12-3", {"charging_port_flex"}},
        {"iPhone12-5", {"battery", "charging_port_flex"}},
        {"iPhone13-2", {"charging_port_flex", "display"}},
        {"iPhone13-3", {"battery", "charging_port_flex", "display"}},
        {"iPhone13-4", {"battery", "charging_port_flex", "display", "front_sensor_flex", "wifi_antenna"}},
        {"iPhone14-3", {"charging_port_flex", "front_sensor_flex"}},
        {"iPhone14-5", {"charging_port_flex"}},
        {"iPhone14-7", {"battery", "front_sensor_flex", "wireless_charging_flex"}},
        {"iPhone14-8", {"battery", "charging_port_flex", "front_sensor_flex", "mic_flash_flex", "taptic_engine",
                        "wireless_charging_flex"}},
        {"iPhone15-2", {"charging_port_flex", "display", "front_sensor_flex", "power_button_flex"}},
        {"iPhone15-3", {"battery", "charging_port_flex", "display", "front_sensor_flex", "power_button_flex"}},
        {"iPhone15-4", {"charging_port_flex", "wireless_charging_flex"}},
        {"iPhone15-5", {"battery", "charging_port_flex", "wireless_charging_flex"}},
        {"iPhone16-1", {"charging_port_flex", "front_sensor_flex", "wireless_charging_flex"}},
        {"iPhone16-2", {"battery", "charging_port_flex", "earpiece", "front_sensor_flex"}},
        {"iPhone17-2", {"charging_port_flex", "wifi_antenna", "wireless_charging_flex"}},
        {"iPhone17-3", {"charging_port_flex", "earpiece"}},
    };
    // Model and slug are joined by two underscores: the first row gives
    // "/triage-images/iPhone10-3__charging_port_flex.jpg".
    for (const ModelPhotos& m : photos) {
        for (const char* slug : m.slugs) keys.insert(std::string("/triage-images/") + m.model + "__" + slug + ".jpg");
    }
    return keys;
}

// The script's chunks are named by their content: "/assets/chunk-" and eight letters or digits.
bool is_chunk_key(std::string_view key) {
    constexpr std::string_view kPrefix = "/assets/chunk-";
    constexpr std::string_view kSuffix = ".js";
    if (!key.starts_with(kPrefix) || !key.ends_with(kSuffix)) return false;
    // The subtraction cannot wrap: the prefix ends in "-", so the suffix cannot overlap it, and a
    // key that passed both checks has at least 14 + 3 characters. A full chunk key has 25, which
    // leaves 8 for the name.
    std::string_view name = key.substr(kPrefix.size(), key.size() - kPrefix.size() - kSuffix.size());
    return name.size() == 8 &&
           std::ranges::all_of(name, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// The chunk names a script asks for, statically or when a page opens: "./chunk-XXXXXXXX.js".
std::set<std::string> chunks_named_in(std::string_view script) {
    // A set, because a script may name the same chunk several times.
    std::set<std::string> named;
    constexpr std::string_view kMarker = "\"./chunk-";
    // The marker includes the opening quote, so `at` is the position of that quote.
    for (std::size_t at = script.find(kMarker); at != std::string_view::npos; at = script.find(kMarker, at + 1)) {
        // Starting one past the opening quote finds the closing one. With none left there can be
        // no later marker either, as a marker starts with a quote, so stopping loses nothing.
        std::size_t end = script.find('"', at + 1);
        if (end == std::string_view::npos) break;
        // Skips the quote and "./", three characters. For "./chunk-ABCDEFGH.js" with its opening
        // quote at 100, the closing quote is at 120 and 120 - 100 - 3 = 17 characters are taken,
        // giving the key "/assets/chunk-ABCDEFGH.js".
        named.insert("/assets/" + std::string(script.substr(at + 3, end - at - 3)));
    }
    return named;
}

TEST(CompiledAssets, HoldExactlyThePagesFiles) {
    std::set<std::string> keys;
    std::set<std::string> chunks;
    // Chunks are set apart because their names change with their content. A script whose name does
    // not have the chunk form stays in `keys` and breaks the comparison below.
    for (const AssetEntry& e : compiled_assets().entries()) {
        (is_chunk_key(e.key) ? chunks : keys).insert(std::string(e.key));
    }
    std::set<std::string> expected = expected_keys();
    // 13 single files, 7 languages, 7 drawings and 66 photos. The count catches a row repeated in
    // the lists, which the set would swallow, and a page whose tags were not found: its two empty
    // names fall together and leave 92.
    ASSERT_EQ(expected.size(), 93u);
    EXPECT_EQ(keys, expected);
    // The owner mode, the lookups, settings and quick fix come in chunks.
    EXPECT_GE(chunks.size(), 4u);
}

// Every chunk is asked for by the bundle or another chunk, and every chunk a script asks
// for is in the table: none is dead weight, none would fail to load.
TEST(CompiledAssets, ChunksAreExactlyThoseTheScriptsAskFor) {
    const AssetTable& table = compiled_assets();
    std::set<std::string> chunks;
    std::set<std::string> named;
    for (const AssetEntry& e : table.entries()) {
        if (!e.key.ends_with(".js")) continue;
        if (is_chunk_key(e.key)) chunks.insert(std::string(e.key));
        // The bundle is searched as well as the chunks. The view into the returned bytes is valid
        // only until this statement ends, which is enough because the names come back as strings
        // of their own.
        named.merge(chunks_named_in(get_asset_bytes(table, e.key).value()));
    }
    EXPECT_EQ(named, chunks);
}

TEST(CompiledAssets, EveryFileDecodesAndIsSentWithItsType) {
    const AssetTable& table = compiled_assets();
    for (const AssetEntry& e : table.entries()) {
        auto resolved = resolve_asset(table, e.key);
        // Stops the test here, since the lines below dereference the result.
        ASSERT_TRUE(resolved) << e.key;
        EXPECT_EQ(resolved->key, e.key);
        struct ExtensionType {
            std::string_view extension;
            std::string_view type;
        };
        // The dot is part of each extension, and a ".json" key does not end with ".js", so a key
        // matches one row at most. A new kind of file needs a row here for its type to be checked.
        constexpr ExtensionType kTypes[] = {
            {".jpg", "image/jpeg"}, {".png", "image/png"},        {".svg", "image/svg+xml"},
            {".json", "application/json"}, {".js", "text/javascript"}, {".css", "text/css"},
            {".html", "text/html"},
        };
        for (const ExtensionType& t : kTypes) {
            if (e.key.ends_with(t.extension)) {
                EXPECT_EQ(resolved->content_type, t.type) << e.key;
            }
        }
    }
}

TEST(CompiledAssets, ThePageLoadsTheBundleAndStylesheetIntoRoot) {
    std::string page = get_asset_bytes(compiled_assets(), "/index.html").value();
    EXPECT_NE(page.find("<html lang=\"vi\">"), std::string::npos);
    EXPECT_NE(page.find("<title>Velkora Tessaro</title>"), std::string::npos);
    const PageFiles named = page_files();
    // Without a name the lookups below would ask for an empty key; the page is printed to show
    // which tag changed.
    ASSERT_FALSE(named.script.empty()) << page;
    ASSERT_FALSE(named.styles.empty()) << page;
    EXPECT_TRUE(get_asset_bytes(compiled_assets(), named.script).has_value());
    EXPECT_TRUE(get_asset_bytes(compiled_assets(), named.styles).has_value());
    EXPECT_NE(page.find("<div id=\"root\"></div>"), std::string::npos);
    EXPECT_EQ(page.find("Content-Security-Policy"), std::string::npos);
}

TEST(CompiledAssets, IllustrationManifestCarriesTheDrawingsDigests) {
    const AssetTable& table = compiled_assets();
    std::string manifest = get_asset_bytes(table, "/triage-illustrations/index.json").value();
    int entries = 0;
    for (const AssetEntry& e : table.entries()) {
        if (!e.key.starts_with("/triage-illustrations/") || !e.key.ends_with(".svg")) continue;
        std::string drawing = get_asset_bytes(table, e.key).value();
        // The limit is 32 KiB, and a drawing of exactly that size passes.
        EXPECT_LE(drawing.size(), 32768u) << e.key;
        std::string digest = text::sha256_hex(drawing);
        // Matches the manifest as text, down to the line break and the six spaces of indent, so a
        // manifest written in another layout finds no pairs at all.
        std::string pair = "\"path\": \"" + std::string(e.key) + "\",\n      \"sha256\": \"" + digest + "\"";
        // Counts each occurrence, because several manifest entries may point to one drawing.
        for (std::size_t at = manifest.find(pair); at != std::string::npos; at = manifest.find(pair, at + 1)) {
            ++entries;
        }
    }
    // An entry with an outdated digest matches no pair, so it shows up as a total below ten.
    EXPECT_EQ(entries, 10);
}

TEST(CompiledAssets, DataFilesCarryTheirPartsAsJson) {
    const AssetTable& table = compiled_assets();
    // The key is an owned string because the language files' keys are put together at run time.
    struct DataFile {
        std::string key;
        std::vector<std::string> members;
    };
    std::vector<DataFile> files{
        {"/data/knowledge.json",
         {"community_catalog", "recipes", "partner_rules", "technician_hints", "case_claims", "codebook", "community_notes"}},
    };
    for (const char* language : kServedLanguages) {
        files.push_back({std::string("/data/locale-") + language + ".json", {"dictionary", "phrases"}});
    }
    for (const DataFile& file : files) {
        std::string text = get_asset_bytes(table, file.key).value();
        EXPECT_EQ(resolve_asset(table, file.key)->content_type, "application/json") << file.key;
        // Must come before front(), which is undefined on an empty string.
        ASSERT_FALSE(text.empty()) << file.key;
        EXPECT_EQ(text.front(), '{') << file.key;
        for (const std::string& member : file.members) {
            // The text is searched, not parsed: the quotes and colon keep a longer name or a plain
            // value from matching, and a space before the colon would fail.
            EXPECT_NE(text.find("\"" + member + "\":"), std::string::npos) << file.key << " " << member;
        }
    }
}

#else

// Built only when VKR_PAGE_BUILT is zero or undefined; the root path must still resolve to an HTML
// page.
TEST(CompiledAssets, PlaceholderPageWhenBuiltWithoutThePage) {
    auto resolved = resolve_asset(compiled_assets(), "/");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->content_type, "text/html");
}

#endif

}  // namespace
}  // namespace vkr::platform
