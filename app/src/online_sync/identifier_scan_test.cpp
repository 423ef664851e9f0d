#include "online_sync/identifier_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "base/file_io.h"
#include "json/reader.h"
#include "text/regex.h"

namespace vkr::online_sync {
namespace {

// The table the page's final check runs too (web/src/sync): one row per behaviour, with the
// page's own answer where the two engines differ.
// Found from the test data folder, an absolute path: __FILE__ is relative to the build
// folder, and CTest runs the program from another folder.
const std::filesystem::path kSharedCases =
    std::filesystem::path(VKR_TEST_DATA_DIR).parent_path() / "src" / "online_sync" / "identifier_scan_cases.json";

TEST(IdentifierScan, TheSharedCaseTable) {
    const json::Value rows = json::json_value_from_str(read_text_file(kSharedCases).value()).value();
    ASSERT_GT(rows.as_array().size(), 40u);
    for (const json::Value& row : rows.as_array()) {
        const std::string& text = row.get("text")->as_string();
        const json::Value& category = *row.get("category");
        const auto found = scan_sync_identifiers(text);
        EXPECT_EQ(found ? json::Value(*found) : json::Value(), category)
            << row.get("why")->as_string() << ": " << text;
    }
}

TEST(IdentifierScan, ARuleThatGivesUpNeverPassesATextAsClean) {
    // The interpreter with a tiny backtracking budget gives up on this nested repetition
    // long before it could tell that nothing matches.
    const text::FixedRegex gives_up{"(a+)+b", text::RegexOptions{.jit = false, .limits = {.match_limit = 50}}};
    const text::FixedRegex ordinary{"(a+)+b"};
    // The "b" is there, so the engine cannot rule the text out before trying.
    const std::string costly = std::string(30, 'a') + "c b";
    const auto subject = text::Subject::from(costly).value();
    ASSERT_FALSE(gives_up.is_match(subject).has_value());  // the limit is what answers
    EXPECT_TRUE(matches_or_gives_up(gives_up, subject));
    EXPECT_FALSE(matches_or_gives_up(ordinary, text::Subject::from("no match, c b").value()));
    EXPECT_TRUE(matches_or_gives_up(ordinary, text::Subject::from("aab").value()));
}

TEST(IdentifierScan, LongRunsAreScannedWithoutGivingUp) {
    const std::string blanks(50'000, ' ');
    const std::string letters(2'000'000, 'a');
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string_view> category;
    } cases[] = {
        {"a label, 50,000 blanks, a serial", "serial" + blanks + "ABCDEFGH", kIdentifierSerial},
        {"a label and 50,000 blanks", "serial" + blanks, std::nullopt},
        {"labels and blanks over and over", [&] {
             std::string text;
             while (text.size() < 1'000'000) text += "serial: " + std::string(100, '\t');
             return text;
         }(), std::nullopt},
        {"2 MB of address characters and no at sign", letters, std::nullopt},
        {"2 MB of address characters before an at sign", letters + "@x", std::nullopt},
        {"2 MB of address characters, then an address", letters + "@shop.vn", kIdentifierEmail},
        {"at signs over and over", [] {
             std::string text;
             while (text.size() < 1'000'000) text += "a@b.";
             return text;
         }(), std::nullopt},
        {"the build host over and over", [] {
             std::string text;
             while (text.size() < 1'000'000) text += "root@b.apple.com ";
             return text;
         }(), std::nullopt},
        {"digits over and over", std::string(1'000'000, '7'), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(scan_sync_identifiers(c.text), c.category) << c.name;
}

TEST(IdentifierScan, TextThatIsNotUtf8IsScannedAsItsLossyDecoding) {
    EXPECT_EQ(scan_sync_identifiers("\xFF tech@shop.vn"), kIdentifierEmail);
    EXPECT_EQ(scan_sync_identifiers("\xC3serial ABCDEFGH"), kIdentifierSerial);
    EXPECT_EQ(scan_sync_identifiers("\xFF\xFE"), std::nullopt);
}

// The e-mail rule runs without the engine; it must find exactly what the pattern finds.
TEST(IdentifierScan, TheEmailRuleFindsWhatItsPatternFinds) {
    auto pattern = text::Regex::compile(R"((?i)[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,})").value();
    const std::vector<std::string> pieces = {"a", "Z", "0", ".", "-", "_", "%", "+", "@", " ", "co", "m",
                                             "\xC5\xBF", "\xE2\x84\xAA", "\xC3\xA9", "root", "apple", "x.y"};
    std::mt19937 random(20261201);
    int rounds_with_addresses = 0;
    for (int round = 0; round < 20'000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 14);
        for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
        const std::vector<text::Match> matches = pattern.find_all(text).value();
        std::vector<EmailMatch> expected;
        for (const text::Match& match : matches) expected.push_back({match.begin(), match.end()});
        ASSERT_EQ(find_email_addresses(text), expected) << text;
        if (!expected.empty()) ++rounds_with_addresses;
    }
    EXPECT_GT(rounds_with_addresses, 200) << "the near-misses should hit now and then";
}

TEST(IdentifierScan, TheBuildHostIsPassedOverOnlyAsAWholeMatch) {
    struct Case {
        const char* text;
        std::optional<EmailMatch> reported;
    } cases[] = {
        {"root@b.apple.com", std::nullopt},
        {"root@b.Apple.COM", std::nullopt},
        {"root@b.\xE2\x84\xAA.apple.com", std::nullopt},  // the Kelvin sign folds to k
        {"xroot@b.apple.com", EmailMatch{0, 17}},
        {"root@b.apple.com.vn", EmailMatch{0, 19}},
        {"root@b.apple.co", EmailMatch{0, 15}},
        {"root@b.apples.com", EmailMatch{0, 17}},
        {"root@b.apple.com a@b.cd", EmailMatch{17, 23}},
    };
    for (const Case& c : cases) EXPECT_EQ(find_reportable_email(c.text), c.reported) << c.text;
}

}  // namespace
}  // namespace vkr::online_sync
