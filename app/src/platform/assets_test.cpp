/*
 * Checks the path from request to answer and each step on its own: candidate order and fallback,
 * decompression, exact key lookup, content type and percent-decoding. Tables are built from small
 * fixtures compressed in the test, so results do not depend on the page compiled into the
 * executable. Damaged streams are stored as they are, to show that they behave like missing files.
 */
#include "platform/assets.h"

#include <gtest/gtest.h>

#include "platform/test_assets_fixture.h"

namespace vkr::platform {
namespace {

using namespace std::string_view_literals;
using test_support::brotli;
using test_support::page_fixture;

// One request with the key and the content type that must answer it; each case runs as its own
// test.
struct ResolveCase {
    const char* request;
    const char* key;
    const char* content_type;
};

class ResolveAsset : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveAsset, AnswersTheExpectedFileWithItsType) {
    auto fixture = page_fixture();
    AssetTable table = fixture.table();
    auto resolved = resolve_asset(table, GetParam().request);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->key, GetParam().key);
    EXPECT_EQ(resolved->content_type, GetParam().content_type);
    // Compares with a direct lookup of the expected key, so a right key with another file's bytes
    // would fail. value() throws when the fixture lacks that key, which also fails the test.
    EXPECT_EQ(resolved->bytes, get_asset_bytes(table, GetParam().key).value());
}

// The cases depend on candidate order and on when decoding happens. In "%231" only "%23" is an
// escape, giving "#1", and that "#" does not start a fragment because the cut came earlier.
// "/docs/" loses its slash and is then resolved just like "/docs".
INSTANTIATE_TEST_SUITE_P(
    Requests, ResolveAsset,
    ::testing::Values(
        ResolveCase{"/", "/index.html", "text/html"},
        ResolveCase{"", "/index.html", "text/html"},
        ResolveCase{"/index.html", "/index.html", "text/html"},
        ResolveCase{"/assets/index-CY6niDq9.js", "/assets/index-CY6niDq9.js", "text/javascript"},
        ResolveCase{"/assets/index-BSfmWhjA.css", "/assets/index-BSfmWhjA.css", "text/css"},
        ResolveCase{"/triage-images/index.json", "/triage-images/index.json", "application/json"},
        ResolveCase{"/triage-illustrations/sensor.svg", "/triage-illustrations/sensor.svg", "image/svg+xml"},
        ResolveCase{"/dorer-logo.png", "/dorer-logo.png", "image/png"},
        ResolveCase{"/triage-images/iPhone11-6__battery.jpg", "/triage-images/iPhone11-6__battery.jpg", "image/jpeg"},
        // Client-side routes and mistyped names show the application page.
        ResolveCase{"/settings", "/index.html", "text/html"},
        ResolveCase{"/assets/missing.js", "/index.html", "text/html"},
        ResolveCase{"/assets/", "/index.html", "text/html"},
        // The ".html" and folder-index candidates come before the fallback.
        ResolveCase{"/docs/guide", "/docs/guide.html", "text/html"},
        ResolveCase{"/docs", "/docs/index.html", "text/html"},
        ResolveCase{"/docs/", "/docs/index.html", "text/html"},
        // Percent-encoded characters find the same file as the plain ones.
        ResolveCase{"/assets/index%2DCY6niDq9%2Ejs", "/assets/index-CY6niDq9.js", "text/javascript"},
        ResolveCase{"/assets/part%20photo%20%231.json", "/assets/part photo #1.json", "application/json"},
        ResolveCase{"/%64orer-logo.png", "/dorer-logo.png", "image/png"},
        // Backslashes are separators; the query never takes part in the lookup.
        ResolveCase{"/triage-illustrations\\sensor.svg", "/triage-illustrations/sensor.svg", "image/svg+xml"},
        ResolveCase{"/assets/index-CY6niDq9.js?v=2", "/assets/index-CY6niDq9.js", "text/javascript"},
        // A broken escape stays as written and so names no file.
        ResolveCase{"/dorer-logo%2.png", "/index.html", "text/html"}));

TEST(ResolveAssetFallback, LogsEachMissWithTheNextCandidate) {
    // The miss callback is a plain function pointer, so its lambda cannot capture; a static is
    // reachable without a capture.
    static std::vector<std::pair<std::string, std::string>> misses;
    // The static survives when the test is repeated in one process, so earlier misses are removed
    // first.
    misses.clear();
    auto fixture = page_fixture();
    AssetTable table = fixture.table();
    auto resolved = resolve_asset(table, "/cases/42", [](std::string_view missing, std::string_view next) {
        misses.emplace_back(missing, next);
    });
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->key, "/index.html");
    // Four candidates give three entries: the last one has no successor to report, and here it is
    // the one that answers.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"/cases/42", "/cases/42.html"},
        {"/cases/42.html", "/cases/42/index.html"},
        {"/cases/42/index.html", "/index.html"},
    };
    EXPECT_EQ(misses, expected);
}

// Without "/index.html" the last candidate fails too, so an unknown route gets no answer, while a
// file that exists is still served.
TEST(ResolveAssetFallback, NothingWhenEvenThePageIsMissing) {
    test_support::FixtureAssets fixture;
    fixture.add("/assets/index-CY6niDq9.js", "x");
    AssetTable table = fixture.table();
    EXPECT_FALSE(resolve_asset(table, "/settings").has_value());
    EXPECT_TRUE(resolve_asset(table, "/assets/index-CY6niDq9.js").has_value());
}

TEST(GetAssetBytes, DecodesAcrossManyPiecesByteForByte) {
    // Larger than several 4 KiB pieces on both sides, and not very compressible.
    std::string big;
    // The largest product, 199999 * 7919 = 1583792081, fits a 32-bit int. The remainders run from
    // 0 to 250, so zero bytes and bytes above 127 are covered as well.
    for (int i = 0; i < 200000; ++i) big.push_back(static_cast<char>((i * 7919) % 251));
    test_support::FixtureAssets fixture;
    fixture.add("/big.bin", big);
    fixture.add("/empty.txt", "");
    AssetTable table = fixture.table();
    EXPECT_EQ(get_asset_bytes(table, "/big.bin"), big);
    // An empty file is a present value holding an empty string, distinct from the nullopt of an
    // absent key.
    EXPECT_EQ(get_asset_bytes(table, "/empty.txt"), std::string());
}

// Each entry reaches a different refusal: half a stream runs out of input before its end, garbage
// makes the decoder report an error, and "extra" remains after a complete stream.
TEST(GetAssetBytes, StreamsThatDoNotDecodeCountAsAbsent) {
    std::string good = brotli(std::string(10000, 'a') + "tail");
    test_support::FixtureAssets fixture;
    fixture.add_stored("/truncated.js", good.substr(0, good.size() / 2));
    fixture.add_stored("/garbage.js", "this is not a brotli stream at all");
    fixture.add_stored("/trailing.js", good + "extra");
    fixture.add("/index.html", test_support::kFixturePage);
    AssetTable table = fixture.table();
    EXPECT_FALSE(get_asset_bytes(table, "/truncated.js"));
    EXPECT_FALSE(get_asset_bytes(table, "/garbage.js"));
    EXPECT_FALSE(get_asset_bytes(table, "/trailing.js"));
    EXPECT_FALSE(get_asset_bytes(table, "/absent.js"));
    // The resolver falls through to the page, as for a missing file.
    auto resolved = resolve_asset(table, "/truncated.js");
    // The damaged entry's key exists, yet the answer must carry the page's key, not the requested
    // one.
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->key, "/index.html");
}

// find does no normalising: case, the leading slash and a trailing slash all count. Slashes are
// adjusted earlier, by resolve_asset.
TEST(GetAssetBytes, KeysMatchExactly) {
    auto fixture = page_fixture();
    AssetTable table = fixture.table();
    EXPECT_TRUE(table.find("/dorer-logo.png"));
    EXPECT_FALSE(table.find("/DORER-LOGO.PNG"));
    EXPECT_FALSE(table.find("dorer-logo.png"));
    EXPECT_FALSE(table.find("/dorer-logo.png/"));
}

// `bytes` is a string_view so that the cases written with "sv" keep their embedded zero bytes; a C
// string would end at the first one.
struct TypeCase {
    const char* path;
    std::string_view bytes;
    const char* expected;
};

TEST(AssetContentType, DrawingsThenLeadingBytesThenExtension) {
    // The cases follow the order of the checks. "RIFX" has WEBP at offset 8 but the wrong
    // container, so the extension decides. "\x89PN" is shorter than the PNG signature, and "png"
    // is no text extension, so it ends at the default, as "JS" does.
    const TypeCase cases[] = {
        {"/a.svg", "\x89PNG\r\n\x1a\n", "image/svg+xml"},  // the extension wins for drawings
        {"/logo.bin", "\x89PNG\r\n\x1a\nrest", "image/png"},
        {"/photo.json", "\xff\xd8\xff\xdb", "image/jpeg"},  // bytes win over a text extension
        {"/anim.gif", "GIF89a....", "image/gif"},
        {"/pic.webp", "RIFF\x10\0\0\0WEBPVP8 "sv, "image/webp"},
        {"/not-webp.json", "RIFX\x10\0\0\0WEBP"sv, "application/json"},
        {"/index.html", "<!doctype html>", "text/html"},
        {"/x.js", "export{}", "text/javascript"},
        {"/x.css", "a{}", "text/css"},
        {"/x.json", "{}", "application/json"},
        {"/readme.txt", "plain", "text/html"},
        {"/no-extension", "plain", "text/html"},
        {"/upper.JS", "x", "text/html"},
        {"/short.png", "\x89PN", "text/html"},
        {"/empty.png", "", "text/html"},
    };
    for (const TypeCase& c : cases) {
        // The path is added to the failure message, since all cases share this one assertion.
        EXPECT_EQ(asset_content_type(c.path, c.bytes), c.expected) << c.path;
    }
}

TEST(PercentDecode, DecodesPairsAndKeepsBrokenEscapes) {
    EXPECT_EQ(percent_decode("%41%62%2f"), "Ab/");
    EXPECT_EQ(percent_decode("a+b"), "a+b");
    EXPECT_EQ(percent_decode("%"), "%");
    EXPECT_EQ(percent_decode("%4"), "%4");
    // Only the "%" of a broken escape is copied before scanning resumes at the next character, so
    // a valid escape after it still decodes.
    EXPECT_EQ(percent_decode("%zz%41"), "%zzA");
    EXPECT_EQ(percent_decode("100%"), "100%");
    // The "sv" suffix gives a length of one; as a C string the expected text would be empty.
    EXPECT_EQ(percent_decode("%00"), "\0"sv);
}

}  // namespace
}  // namespace vkr::platform
