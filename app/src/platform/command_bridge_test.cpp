// A command's answer as the bridge writes it: the page's envelope around the JSON text, put
// in place, so that a large answer is not held twice on its way out; and a call's body let
// go of once read.
#include "platform/command_bridge.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/http_server.h"
#include "platform/pending_call.h"

namespace vkr::platform {
namespace {

struct Ended {
    std::optional<CallEnd> end;
    std::shared_ptr<CallBoard> board = std::make_shared<CallBoard>();
    ReplyChannel channel() {
        return make_reply_channel(open_call(board, [this](CallEnd e) { end = std::move(e); }));
    }
};

TEST(ReplyChannel, AnAnswerIsEnvelopedInItsOwnStorage) {
    const struct {
        bool ok;
        std::string json;
        std::string body;
    } rows[] = {
        {true, R"({"a":[1,2]})", R"({"ok":true,"value":{"a":[1,2]}})"},
        {false, R"("SOME_CODE")", R"({"ok":false,"error":"SOME_CODE"})"},
        {true, "\"" + std::string(4 << 20, 'v') + "\"", R"({"ok":true,"value":")" + std::string(4 << 20, 'v') + "\"}"},
    };
    for (const auto& row : rows) {
        Ended ended;
        std::string json = row.json;
        json.reserve(json.size() + 64);  // the room a writer leaves after what it wrote
        const char* storage = json.data();
        const ReplyChannel channel = ended.channel();
        if (row.ok) {
            channel.resolve(std::move(json));
        } else {
            channel.reject(std::move(json));
        }
        ASSERT_TRUE(ended.end) << row.json.substr(0, 20);
        EXPECT_EQ(ended.end->status, 200);
        EXPECT_EQ(ended.end->body, row.body);
        EXPECT_EQ(ended.end->body.data(), storage) << "the answer was copied: " << row.json.substr(0, 20);
    }
}

// Once the command has read its arguments the body goes: its bytes, not only its count.
TEST(CallBody, ReleaseLetsGoOfTheBytesAndOfTheirCount) {
    auto budget = std::make_shared<BodyBudget>(kHeldBodiesCap);
    ASSERT_TRUE(budget->take(2 << 20, false));
    CallBody body(std::string(2 << 20, 'b'), std::make_shared<BodyCount>(budget, 2 << 20, 0, false));
    body.release();
    EXPECT_EQ(budget->held(), 0u) << "the count was kept";
    EXPECT_TRUE(body.json().empty());
    EXPECT_LT(body.json().capacity(), std::size_t{64}) << "the bytes were kept";
}

}  // namespace
}  // namespace vkr::platform
