// The table compiled into the executable: exactly the files the page asks for, each
// decoding to what the page build produced.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "platform/assets.h"
#include "text/sha256.h"

namespace vkr::platform {
namespace {

#if VKR_PAGE_BUILT

// Every language but the bundled default is a served file of its texts.
constexpr std::array kServedLanguages{"en", "es", "de", "zh-CN", "ko", "hi"};

std::set<std::string> expected_keys() {
    std::set<std::string> keys{
        "/index.html",
        "/assets/index-CY6niDq9.js",
        "/assets/index-BSfmWhjA.css",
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
    for (const char* language : kServedLanguages) {
        keys.insert(std::string("/data/locale-") + language + ".json");
    }
    for (const char* drawing : {"battery", "charging", "module", "power-volume", "rear-mic", "sensor", "wireless"}) {
        keys.insert(std::string("/triage-illustrations/") + drawing + ".svg");
    }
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
    for (const ModelPhotos& m : photos) {
        for (const char* slug : m.slugs) keys.insert(std::string("/triage-images/") + m.model + "__" + slug + ".jpg");
    }
    return keys;
}

TEST(CompiledAssets, HoldExactlyThePagesFiles) {
    // The page's script parts are named by a digest of their content, so they are counted,
    // not named: the entry imports the shared part, and owner mode loads its own.
    std::set<std::string> keys;
    std::size_t script_parts = 0;
    for (const AssetEntry& e : compiled_assets().entries()) {
        if (e.key.starts_with("/assets/part-") && e.key.ends_with(".js")) {
            ++script_parts;
        } else {
            keys.insert(std::string(e.key));
        }
    }
    std::set<std::string> expected = expected_keys();
    ASSERT_EQ(expected.size(), 92u);
    EXPECT_EQ(keys, expected);
    EXPECT_GE(script_parts, 1u);
}

TEST(CompiledAssets, EveryFileDecodesAndIsSentWithItsType) {
    const AssetTable& table = compiled_assets();
    for (const AssetEntry& e : table.entries()) {
        auto resolved = resolve_asset(table, e.key);
        ASSERT_TRUE(resolved) << e.key;
        EXPECT_EQ(resolved->key, e.key);
        struct ExtensionType {
            std::string_view extension;
            std::string_view type;
        };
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
    EXPECT_NE(page.find("src=\"/assets/index-CY6niDq9.js\""), std::string::npos);
    EXPECT_NE(page.find("href=\"/assets/index-BSfmWhjA.css\""), std::string::npos);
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
        EXPECT_LE(drawing.size(), 32768u) << e.key;
        std::string digest = text::sha256_hex(drawing);
        std::string pair = "\"path\": \"" + std::string(e.key) + "\",\n      \"sha256\": \"" + digest + "\"";
        for (std::size_t at = manifest.find(pair); at != std::string::npos; at = manifest.find(pair, at + 1)) {
            ++entries;
        }
    }
    EXPECT_EQ(entries, 10);
}

TEST(CompiledAssets, DataFilesCarryTheirPartsAsJson) {
    const AssetTable& table = compiled_assets();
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
        ASSERT_FALSE(text.empty()) << file.key;
        EXPECT_EQ(text.front(), '{') << file.key;
        for (const std::string& member : file.members) {
            EXPECT_NE(text.find("\"" + member + "\":"), std::string::npos) << file.key << " " << member;
        }
    }
}

#else

TEST(CompiledAssets, PlaceholderPageWhenBuiltWithoutThePage) {
    auto resolved = resolve_asset(compiled_assets(), "/");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->content_type, "text/html");
}

#endif

}  // namespace
}  // namespace vkr::platform
