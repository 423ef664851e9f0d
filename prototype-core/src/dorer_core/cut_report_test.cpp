// Reports cut off before their last JSON value closes: what stands before the cut is kept.
#include "dorer_core/cut_report.h"

#include <gtest/gtest.h>

#include <string>

#include "json/writer.h"

namespace vkr::dorer {
namespace {

std::string text_of(const json::Value& value) { return json::compact_json_text(value); }

TEST(CutJsonString, DecodesEscapesUpToTheCut) {
    struct Case {
        std::string_view after_quote;
        std::string text;
        bool closed;
    };
    const Case cases[] = {
        {R"(a\nb" , "x")", "a\nb", true},
        {R"(tab\there\\ \/ \"q\")", "tab\there\\ / \"q\"", false},
        {R"(cut at \)", "cut at ", false},
        {R"(cut at \u00)", "cut at ", false},
        {R"(\u00e9\u20ac)", "\xC3\xA9\xE2\x82\xAC", false},
        {R"(pair \ud83d\ude00")", "pair \xF0\x9F\x98\x80", true},
        {R"(pair cut \ud83d\ud)", "pair cut ", false},
        {R"(lone \ud83d then")", "lone \xEF\xBF\xBD then", true},
        {R"(bad \q escape")", "bad ", false},
        {"raw\nline\"", "raw\nline", true},
    };
    for (const Case& c : cases) {
        const CutString read = read_cut_json_string(c.after_quote);
        EXPECT_EQ(read.text, c.text) << c.after_quote;
        EXPECT_EQ(read.closed, c.closed) << c.after_quote;
    }
}

TEST(CutJsonReport, KeepsTheMembersThatClosedBeforeTheCut) {
    const std::optional<CutJsonReport> report =
        read_cut_json_report(" \n{\"bug_type\":\"210\"}\n{\"product\":\"iPhone9,1\",\"osVersion\":{\"build\":\"19H3");
    ASSERT_TRUE(report);
    EXPECT_EQ(text_of(report->header), R"({"bug_type":"210"})");
    EXPECT_EQ(text_of(report->body), R"({"product":"iPhone9,1"})");
    EXPECT_TRUE(report->cut);
    EXPECT_FALSE(report->dorer_string_cut);

    // Lines typed above the report are passed over; a report that is whole is read whole.
    const std::optional<CutJsonReport> typed = read_cut_json_report("iPhone9,1\n  {\"a\":1}\n{\"b\":\"x\"}\n{\"c\":2}");
    ASSERT_TRUE(typed);
    EXPECT_EQ(text_of(typed->body), "{}");  // the sieve keeps only what the readers look at
    EXPECT_FALSE(typed->cut);

    for (std::string_view nothing : {"", "no json here", "{", "{\"key", "[1,2", "{\"a\":1}\n["}) {
        const std::optional<CutJsonReport> read = read_cut_json_report(nothing);
        EXPECT_TRUE(!read || (read->body.is_null() && !read->cut)) << nothing;
    }
}

}  // namespace
}  // namespace vkr::dorer
