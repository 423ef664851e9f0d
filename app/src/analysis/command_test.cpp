// analyze_dorer_local: the bounds of its text and file name, checked in order and in bytes
// before any analysis, and the file name handed on as given.
#include <gtest/gtest.h>

#include <string>

#include "analysis/command.h"
#include "command_list.h"
#include "shell/test_support.h"

namespace vkr {
namespace {

using test_support::ok_answer;
using test_support::ShellHarness;

// The result is piece.size() * times bytes long, so a two-byte letter repeated 1,000,000 times
// gives 2,000,000 bytes, under the 2,097,152 limit, and 1,100,000 times gives 2,200,000, over it.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// One input and its outcome; an absent name and an empty one are separate cases, since the handler
// must pass each on unchanged.
struct AnalyzeCase {
    const char* label;
    std::string text;
    std::optional<std::string> name;
    std::string expected_error;  // empty: reaches the analysis
};

TEST(AnalyzeDorerLocal, BoundsAreCheckedInOrderAndInBytes) {
    // These are 300 letters, not blanks: a name over the 256-byte limit. Paired with a bad text it
    // shows that the text is judged first, because the error must be the text's.
    const std::string blank_300(300, 'n');
    const AnalyzeCase cases[] = {
        {"exactly 2 MiB", std::string(2'097'152, 'a'), std::nullopt, ""},
        {"one byte over", std::string(2'097'153, 'a'), std::nullopt, "Dorer log exceeds 2 MiB limit"},
        {"two-byte letters, 2,000,000 bytes", repeat("\xC3\xA9", 1'000'000), std::nullopt, ""},
        {"two-byte letters, 2,200,000 bytes", repeat("\xC3\xA9", 1'100'000), std::nullopt,
         "Dorer log exceeds 2 MiB limit"},
        {"empty text before a long name", "", blank_300, "Dorer log is empty"},
        {"long text before a long name", std::string(2'097'153, 'a'), blank_300, "Dorer log exceeds 2 MiB limit"},
        {"name of 256 bytes", "x", std::string(256, 'n'), ""},
        {"name of 257 bytes", "x", std::string(257, 'n'), "Filename too long"},
        {"name of 100 three-byte letters", "x", repeat("\xE1\xBB\x87", 100), "Filename too long"},
        {"empty name is a name", "x", std::string(), ""},
        {"a single blank is analysed", " ", std::nullopt, ""},
    };
    for (const AnalyzeCase& c : cases) {
        // The outer optional tells whether the analysis ran, the inner one holds the name it was
        // given. A run without a name is therefore distinct from no run at all.
        std::optional<std::optional<std::string>> analysed_name;
        auto analyse = [&](std::string_view, const std::optional<std::string>& name) -> Result<json::Value> {
            analysed_name = name;
            return json::Value("analysis");
        };
        const AnalysisService service{.reader_analyze = analyse};
        shell::Updater updater;
        auto outcome = analyze_dorer_local_handler(service, c.text, c.name, updater);
        if (c.expected_error.empty()) {
            EXPECT_TRUE(outcome.has_value()) << c.label;
            // This must stop the test before the next line dereferences the record.
            ASSERT_TRUE(analysed_name.has_value()) << c.label;
            EXPECT_EQ(*analysed_name, c.name) << c.label;
        } else {
            ASSERT_FALSE(outcome.has_value()) << c.label;
            EXPECT_EQ(outcome.error().code, c.expected_error) << c.label;
            EXPECT_FALSE(analysed_name.has_value()) << c.label << ": no analysis work for a refused input";
        }
    }
}

// Goes through argument parsing as well, where a JSON null and a missing key must both arrive as
// no name.
TEST(AnalyzeDorerLocal, NullAndAbsentNamesAreNoNameThroughTheCommand) {
    ShellHarness shell{command_list()};
    std::vector<std::optional<std::string>> names;
    auto analyse = [&](std::string_view, const std::optional<std::string>& name) -> Result<json::Value> {
        names.push_back(name);
        // The keys are given as z then a, while the expected answers have a first: the reply is
        // written in key order.
        return json::Value(json::Object{{"z", 1}, {"a", 2}});
    };
    shell.use(analyze_dorer_local_command({.reader_analyze = analyse}));
    EXPECT_EQ(shell.call("analyze_dorer_local", R"({"rawText":"panic","sourceFilename":null})"),
              ok_answer(R"({"a":2,"z":1})"));
    EXPECT_EQ(shell.call("analyze_dorer_local", R"({"rawText":"panic"})"), ok_answer(R"({"a":2,"z":1})"));
    EXPECT_EQ(shell.call("analyze_dorer_local", R"({"rawText":"p\n","sourceFilename":"a.ips"})"),
              ok_answer(R"({"a":2,"z":1})"));
    // One entry per call, in call order, also proves that each call reached the analysis exactly
    // once.
    EXPECT_EQ(names, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, "a.ips"}));
}

}  // namespace
}  // namespace vkr
