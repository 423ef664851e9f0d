// The shared readers and makers: bounds, trimming, number kinds, keys, time texts.
#include "atlas/field_readers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <set>
#include <thread>

#include "atlas/fixtures_for_tests.h"

namespace vkr::atlas {
namespace {

using test_support::parse;

// The "=" keeps a successful text apart from a code: a field that held "INPUT_LIMIT" would give
// "=INPUT_LIMIT".
std::string outcome(const Result<std::string>& result) { return result ? "=" + *result : result.error().code; }

TEST(FieldReaders, TextsAreTrimmedThenBounded) {
    struct Case {
        json::Value data;
        std::string required;
        std::string short_text;
    };
    // The three lengths sit on the bounds: 257 is the first too long for a short text, 4,000 the
    // last that a required text may have, and 4,001 the first beyond it.
    const std::string text_257(257, 'a');
    const std::string text_4000(4000, 'b');
    const std::string text_4001(4001, 'c');
    // The second case uses white space outside ASCII, which must be trimmed as well. The padded
    // 257-byte text is 259 bytes before trimming and is judged by what remains.
    const Case cases[] = {
        {parse(R"({"k":"  pad \n"})"), "=pad", "=pad"},
        {parse("{\"k\":\"\\u00a0\\u3000x\\u2028\"}"), "=x", "=x"},
        {parse(R"({"k":" \t\r\n "})"), "REQUIRED_FIELD", "REQUIRED_FIELD"},
        {parse(R"({"k":""})"), "REQUIRED_FIELD", "REQUIRED_FIELD"},
        {parse(R"({"k":5})"), "REQUIRED_FIELD", "REQUIRED_FIELD"},
        {parse(R"({"other":"x"})"), "REQUIRED_FIELD", "REQUIRED_FIELD"},
        {parse(R"(["k"])"), "REQUIRED_FIELD", "REQUIRED_FIELD"},
        {json::Value(), "REQUIRED_FIELD", "REQUIRED_FIELD"},
        {json::Value(json::Object{{"k", json::Value(" " + text_257 + " ")}}), "=" + text_257, "INPUT_LIMIT"},
        {json::Value(json::Object{{"k", json::Value(text_4000)}}), "=" + text_4000, "INPUT_LIMIT"},
        {json::Value(json::Object{{"k", json::Value(text_4001)}}), "REQUIRED_FIELD", "REQUIRED_FIELD"},
    };
    for (const Case& c : cases) {
        // The message shows only the first 40 bytes of the data, as some cases hold thousands.
        EXPECT_EQ(outcome(read_required_text(c.data, "k")), c.required) << json::compact_json_text(c.data).substr(0, 40);
        EXPECT_EQ(outcome(read_short_text(c.data, "k")), c.short_text) << json::compact_json_text(c.data).substr(0, 40);
    }
}

TEST(FieldReaders, NumbersOfEveryKindButOnlyFiniteOnes) {
    EXPECT_EQ(read_finite_number(parse(R"({"n":1})"), "n").value(), 1.0);
    EXPECT_EQ(read_finite_number(parse(R"({"n":1.0})"), "n").value(), 1.0);
    EXPECT_EQ(read_finite_number(parse(R"({"n":-3})"), "n").value(), -3.0);
    // The largest unsigned 64-bit integer has no exact double. Both sides round to the same
    // neighbour, so the comparison holds although precision is lost.
    EXPECT_EQ(read_finite_number(parse(R"({"n":18446744073709551615})"), "n").value(), 18446744073709551615.0);
    // The last text, "7", is itself a number but has no members, so the lookup of "n" finds
    // nothing.
    for (const char* refused : {R"({"n":"0.5"})", R"({"n":null})", R"({"n":true})", R"({})", "7"}) {
        EXPECT_EQ(read_finite_number(parse(refused), "n").error().code, "INVALID_NUMBER") << refused;
    }
    json::Object infinite;
    infinite.insert("n", json::Value(1e308 * 10));  // not finite: the value holds null
    EXPECT_EQ(read_finite_number(json::Value(std::move(infinite)), "n").error().code, "INVALID_NUMBER");
}

TEST(FieldReaders, FlagsAreOnlyTheLiteralTrue) {
    EXPECT_TRUE(read_flag(parse(R"({"f":true})"), "f"));
    // The last text is the bare value true: the flag must be a member of an object, not the
    // document itself.
    for (const char* unset : {R"({"f":"true"})", R"({"f":1})", R"({"f":false})", R"({})", "true"}) {
        EXPECT_FALSE(read_flag(parse(unset), "f")) << unset;
    }
}

TEST(FieldReaders, Base64FieldIsCopiedNotDecoded) {
    EXPECT_EQ(decode_base64_field(parse(R"({"base64":"not base64!"})")).value(), "not base64!");
    // An empty text is present and is a string, so it passes, unlike a missing member.
    EXPECT_EQ(decode_base64_field(parse(R"({"base64":""})")).value(), "");
    EXPECT_EQ(decode_base64_field(parse(R"({"base64":12})")).error().code, "INVALID_IMAGE");
    EXPECT_EQ(decode_base64_field(parse(R"({})")).error().code, "INVALID_IMAGE");
    EXPECT_EQ(decode_base64_field(json::Value()).error().code, "INVALID_IMAGE");
    json::Object at_limit;
    // Exactly the limit is accepted and one byte more is refused. These two texts take about 96
    // MiB each, so the test needs that much memory.
    at_limit.insert("base64", json::Value(std::string(kMaxBase64FieldBytes, 'A')));
    EXPECT_TRUE(decode_base64_field(json::Value(std::move(at_limit))));
    json::Object past_limit;
    past_limit.insert("base64", json::Value(std::string(kMaxBase64FieldBytes + 1, 'A')));
    EXPECT_EQ(decode_base64_field(json::Value(std::move(past_limit))).error().code, "IMAGE_LIMIT");
}

TEST(EntityKeys, ProcessTimeAndCounterAndNeverEqual) {
    const std::regex form("([0-9]+)-([0-9]+)-([0-9]+)");
    std::smatch parts;
    // Held in a named variable because the match results point into this string and are read
    // further down.
    const std::string key = new_entity_key();
    ASSERT_TRUE(std::regex_match(key, parts, form)) << key;
    EXPECT_EQ(parts[1].str(), std::to_string(::getpid()));
    // The lower bound also rules out 0, which the clock reading gives when it does not fit.
    EXPECT_GT(std::stoll(parts[2].str()), 1'700'000'000'000'000'000LL);
    // Both names call the same function and share one counter, so mixing them cannot repeat a key.
    EXPECT_NE(new_atlas_id(), new_entity_key());
}

TEST(EntityKeys, TwoThreadsInOneNanosecondStillDiffer) {
    constexpr int kPerThread = 2000;
    std::vector<std::string> first, second;
    auto make = [](std::vector<std::string>& out) {
        // The time is fixed and the process is the same, so only the counter can tell these keys
        // apart.
        for (int i = 0; i < kPerThread; ++i) out.push_back(entity_key_at(1'700'000'000'123'456'789));
    };
    // `std::ref` is needed because a thread copies its arguments; each thread then fills its own
    // vector, and the counter is all they share.
    std::thread a(make, std::ref(first));
    std::thread b(make, std::ref(second));
    // Both threads must have ended before their vectors are read.
    a.join();
    b.join();
    std::set<std::string> all(first.begin(), first.end());
    all.insert(second.begin(), second.end());
    // A set drops duplicates, so the full 4,000 entries mean that no key occurred twice, within a
    // thread or across the two.
    EXPECT_EQ(all.size(), 2u * kPerThread);
}

TEST(TimeText, UtcWithNumericOffset) {
    // The fraction is optional in the pattern, since a time that falls on a whole second has none.
    const std::string now = now_rfc3339_text();
    EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)")))
        << now;
}

}  // namespace
}  // namespace vkr::atlas
