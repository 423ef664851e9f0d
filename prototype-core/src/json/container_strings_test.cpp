/*
 * Tests the container walk, the search for the string around a byte, and the decoding of a quoted
 * string. The first test records what the walk hands to its callback and how the walk ends. The
 * second uses the walk as the reference: for each byte inside a string it hands out, the search
 * must find the same bounds without having read the text before it.
 */
#include "json/container_strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vkr::json {
namespace {

TEST(ContainerStrings, HandsOutEachStringValueWithItsKeyAndPlaceOrSaysTheTextIsNoContainers) {
    struct Case {
        const char* shape;
        std::string text;
        std::vector<std::string> strings;  // key, quoted, depth, value
        WalkEnd end;
    } cases[] = {
        {"one document", R"({"a":"x","k":"v","b":[1,"y",{"c":"z\"q"}],"d":null, "e" : {}, "f":[]})",
         {"a \"x\" 1 0", "k \"v\" 1 0", " \"y\" 2 0", "c \"z\\\"q\" 3 0"}, WalkEnd::whole},
        {"one a line", "{\"m\":\"1\"}\n[\"2\"]\r\n", {"m \"1\" 1 0", " \"2\" 1 1"}, WalkEnd::whole},
        {"an escaped key", R"({"p\u0061nic":"1"})", {"panic \"1\" 1 0"}, WalkEnd::whole},
        {"blanks alone", " \n", {}, WalkEnd::whole},
        {"a quoted note after the containers", "{\"m\":\"1\"}\n\"note\"", {"m \"1\" 1 0"}, WalkEnd::not_containers},
        {"a number at the top", "15", {}, WalkEnd::not_containers},
        {"cut inside a string", R"({"m":"1","n":"2)", {"m \"1\" 1 0"}, WalkEnd::not_containers},
        {"cut after a value", R"([{"m":"1"})", {"m \"1\" 2 0"}, WalkEnd::not_containers},
        {"a missing comma", R"(["1" "2"])", {" \"1\" 1 0"}, WalkEnd::not_containers},
        {"a trailing comma", R"(["1",])", {" \"1\" 1 0"}, WalkEnd::not_containers},
        {"a line break inside a string", "{\"m\":\"a\nb\"}", {}, WalkEnd::not_containers},
        {"nested past the limit", std::string(200, '[') + std::string(200, ']'), {}, WalkEnd::not_containers},
        {"the taker stops", R"(["1","stop","3"])", {" \"1\" 1 0", " \"stop\" 1 0"}, WalkEnd::stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        std::vector<std::string> seen;
        const WalkEnd end = walk_container_strings(c.text, [&](const ContainerString& string) {
            // Each string becomes one line of key, quoted text, depth and container index; an
            // array element has an empty key, so its line starts with a space.
            seen.push_back(std::string(string.key) + " " + std::string(string.quoted) + " " +
                           std::to_string(string.depth) + " " + std::to_string(string.value));
            // The answer comes after the string is recorded, so "stop" is the last one seen and
            // "3" never arrives.
            return string.quoted != "\"stop\"";
        });
        // Strings handed out before a refusal stay in the list, so a taker may have acted on some
        // of them by the time the walk reports not_containers.
        EXPECT_EQ(seen, c.strings);
        EXPECT_EQ(end, c.end);
    }
}

TEST(ContainerStrings, TheStringAroundAByteIsTheOneTheWalkHandsOut) {
    const std::string texts[] = {
        R"({"a":"x","k":"v","b":[1,"y",{"c":"z\"q"}],"d":null})",
        R"({"msg":"say \"panic\" now","path":"C:\\logs\\","next":"\\\"quoted\\\"","e":""})",
        "{\"id\":1,\"msg\":\"panic\"}\n{\"id\":2,\"msg\":\"panic\"}\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        size_t strings = 0;
        size_t floor = 0;  // the closing quote of the string before
        walk_container_strings(text, [&](const ContainerString& string) {
            // `quoted` is a view into `text`, so subtracting the pointers gives its offset. For
            // the first "x" that is 5, its size is 3, and the bounds become 6 and 7.
            const size_t begin = static_cast<size_t>(string.quoted.data() - text.data()) + 1;
            const size_t end = begin + string.quoted.size() - 2;
            // An empty string has equal bounds, so the loop makes no check for it.
            for (size_t at = begin; at < end; ++at) {
                // Looking back as far as the text's start or only to the previous closing quote
                // must give the same span.
                for (const size_t from : {size_t{0}, floor}) {
                    const StringSpan around = string_around(text, at, from);
                    EXPECT_EQ(around.begin, begin) << at << " from " << from;
                    EXPECT_EQ(around.end, end) << at << " from " << from;
                }
            }
            floor = end;
            ++strings;
            return true;
        });
        // The checks above run inside the callback, so a walk that handed out nothing would pass
        // without this count.
        EXPECT_GT(strings, 1u);
    }
}

TEST(ContainerStrings, DecodesAQuotedString) {
    // The escaped é becomes its two UTF-8 bytes, C3 A9.
    EXPECT_EQ(decoded_string(R"("a\nb\u00e9\"")"), "a\nb\xC3\xA9\"");
    EXPECT_EQ(decoded_string(R"("cut)"), std::nullopt);
    EXPECT_EQ(decoded_string(R"("a" "b")"), std::nullopt);
}

}  // namespace
}  // namespace vkr::json
