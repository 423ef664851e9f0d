// A command's answer reaches the page in the storage it was written into: the writer leaves
// room for the page's envelope, which goes around the text in place, so that a large answer
// is never copied into storage of twice its size on its way out.
#include "shell/call_reply.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "json/writer.h"
#include "platform/pending_call.h"

namespace vkr::shell {
namespace {

TEST(CallReply, ALargeAnswerTakesItsEnvelopeInTheStorageItWasWrittenIn) {
    const std::string long_text(4 << 20, 'v');
    json::Object texts;
    texts.insert("a", json::Value(long_text));
    texts.insert("b", json::Value(json::Array{json::Value("tab\there " + long_text), json::Value(5)}));
    struct {
        const char* answer;
        json::Value value;
    } rows[] = {
        {"a text", json::Value(long_text)},
        {"an object of texts", json::Value(std::move(texts))},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.answer);
        const std::string expected = R"({"ok":true,"value":)" + json::compact_json_text(row.value) + "}";
        std::optional<platform::CallEnd> end;
        const auto board = std::make_shared<platform::CallBoard>();
        const CallReply reply = CallReply::from_channel(
            platform::make_reply_channel(platform::open_call(board, [&](platform::CallEnd e) { end = std::move(e); })));
        reply.resolve(std::move(row.value));
        ASSERT_TRUE(end);
        EXPECT_EQ(end->body, expected);
        EXPECT_LE(end->body.capacity(), expected.size() + 128) << "the answer was copied into larger storage";
    }
}

}  // namespace
}  // namespace vkr::shell
