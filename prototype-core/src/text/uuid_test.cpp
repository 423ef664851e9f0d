/*
 * Checks UUID formatting on fixed bytes, generation with the real and with a failing random
 * source, and the text check on near misses.
 */
#include "text/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace vkr::text {
namespace {

TEST(UuidV4, SetsTheVersionAndVariantBitsAndWritesLowerCaseHex) {
    struct Case {
        std::array<std::uint8_t, 16> bytes;
        std::string_view expected;
    };
    // The third row shows the forced bits best: byte 6 goes from 06 to 46 and byte 8 from 08 to
    // 88, with their low digits kept.
    const Case cases[] = {
        {{}, "00000000-0000-4000-8000-000000000000"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         "ffffffff-ffff-4fff-bfff-ffffffffffff"},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, "00010203-0405-4607-8809-0a0b0c0d0e0f"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_uuid_v4(c.bytes), c.expected);
}

TEST(UuidV4, NewIdentifiersAreWellFormedAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        auto id = new_uuid_v4();
        ASSERT_TRUE(id) << id.error().code;
        EXPECT_TRUE(is_uuid_text(*id)) << *id;
        // Offset 14 holds the high digit of byte 6; offset 19, below, that of byte 8, where the
        // bits 10xx allow only 8, 9, a or b.
        EXPECT_EQ((*id)[14], '4') << *id;
        EXPECT_NE(std::string_view("89ab").find((*id)[19]), std::string_view::npos) << *id;
        EXPECT_EQ(id->find_first_of("ABCDEF"), std::string::npos) << *id;
        seen.insert(*id);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(UuidV4, ReportsAMissingRandomSourceInsteadOfFallingBack) {
    // A lambda without captures converts to the plain function pointer RandomFill.
    auto id = new_uuid_v4_from([](std::span<std::uint8_t>) { return false; });
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().code, "RANDOM_UNAVAILABLE");
    EXPECT_FALSE(new_uuid_v4_from(nullptr));
}

TEST(UuidText, AcceptsAnyVersionInEitherCaseAndNothingElse) {
    struct Case {
        std::string_view text;
        bool accepted;
    };
    // Several rejected rows are 36 bytes long, so length alone cannot refuse them. The one ending
    // in \xC3\xA9 has 34 ASCII characters plus one two-byte character, and fails on the digit
    // check.
    const Case cases[] = {
        {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
        {"0f8fAD5b-d9cb-169f-0165-70867728950e", true},  // version 1, variant 0: still a UUID text
        {"{0f8fad5b-d9cb-469f-a165-70867728950e}", false},
        {"0f8fad5bd9cb469fa16570867728950e", false},
        {"0f8fad5b-d9cb-469f-a165-70867728950", false},
        {"0f8fad5b-d9cb-469f-a165-70867728950e0", false},
        {"0f8fad5b-d9cb-469f-a165-70867728950g", false},
        {"0f8fad5bd-9cb-469f-a165-70867728950e", false},
        {"0f8fad5b-d9cb-469f-a165_70867728950e", false},
        {"0f8fad5b-d9cb-469f-a165-7086772895\xC3\xA9", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_uuid_text(c.text), c.accepted) << c.text;
}

}  // namespace
}  // namespace vkr::text
