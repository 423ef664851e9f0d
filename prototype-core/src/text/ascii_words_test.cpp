#include "text/ascii_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vkr::text {
namespace {

// memchr looks for one letter of a word, the rarest in the text, but the places found are the
// word's, whichever letter that is.
TEST(AsciiWords, EachPlaceOfAWordIsFoundWhicheverLetterIsLookedFor) {
    struct Case {
        std::string text;
        std::string_view word;
        std::vector<size_t> places;
    } cases[] = {
        {"panic at the start, PANIC, Panic and pAnIc, at the end: panic", "panic", {0, 20, 27, 37, 56}},
        {"panipanic panicpanic", "panic", {4, 10, 15}},
        {"pani", "panic", {}},
        {"Đã panic", "panic", {5}},
        {"no successful checkins from thermalmonitord", "successfu", {3}},
    };
    for (const Case& c : cases) {
        for (size_t probe = 0; probe < c.word.size(); ++probe) {
            SCOPED_TRACE(c.text + " by letter " + std::to_string(probe));
            std::vector<size_t> places;
            each_place_ascii_ci(c.text, c.word, probe, [&](size_t at) {
                places.push_back(at);
                return true;
            });
            EXPECT_EQ(places, c.places);
        }
    }
}

TEST(AsciiWords, TheRarestLetterIsTheOneTheTextHoldsLeast) {
    EXPECT_EQ(ByteCounts(R"({"id":1,"level":"warn","msg":"panic"})").rarest_letter("dorer"), 1u);  // no o
    EXPECT_EQ(ByteCounts("Panic panic PANIC").rarest_letter("panic"), 0u);  // a tie: the first
    constexpr AsciiWords<2> kWords{{"caller", "uuid"}};
    EXPECT_TRUE(kWords.found_in("Boot session UUID: 4E7A1C93"));
    EXPECT_FALSE(kWords.found_in("call her"));
}

}  // namespace
}  // namespace vkr::text
