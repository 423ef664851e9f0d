#include "json/container_strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vkr::json {
namespace {

TEST(ContainerStrings, HandsOutEachStringValueWithItsKeyAndDepthOrSaysTheTextIsNoContainers) {
    struct Case {
        const char* shape;
        std::string text;
        std::vector<std::string> strings;  // key, quoted, depth
        bool failed;
    } cases[] = {
        {"one document", R"({"a":"x","k":"v","b":[1,"y",{"c":"z\"q"}],"d":null})",
         {"a \"x\" 1", "k \"v\" 1", " \"y\" 2", "c \"z\\\"q\" 3"}, false},
        {"one a line", "{\"m\":\"1\"}\n[\"2\"]\r\n", {"m \"1\" 1", " \"2\" 1"}, false},
        {"blanks alone", " \n", {}, false},
        {"a quoted note after the containers", "{\"m\":\"1\"}\n\"note\"", {"m \"1\" 1"}, true},
        {"a number at the top", "15", {}, true},
        {"cut inside a string", R"({"m":"1","n":"2)", {"m \"1\" 1"}, true},
        {"a line break inside a string", "{\"m\":\"a\nb\"}", {}, true},
        {"nested past the limit", std::string(200, '[') + std::string(200, ']'), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        ContainerStrings strings(c.text);
        std::vector<std::string> seen;
        while (const std::optional<ContainerString> string = strings.next()) {
            seen.push_back(std::string(string->key) + " " + std::string(string->quoted) + " " +
                           std::to_string(string->depth));
        }
        EXPECT_EQ(seen, c.strings);
        EXPECT_EQ(strings.failed(), c.failed);
        EXPECT_FALSE(strings.next().has_value());
    }
}

TEST(ContainerStrings, DecodesAQuotedString) {
    EXPECT_EQ(decoded_string(R"("a\nb\u00e9\"")"), "a\nb\xC3\xA9\"");
    EXPECT_EQ(decoded_string(R"("cut)"), std::nullopt);
    EXPECT_EQ(decoded_string(R"("a" "b")"), std::nullopt);
}

}  // namespace
}  // namespace vkr::json
