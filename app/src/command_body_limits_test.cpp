// Bodies as long as a command's arguments can make them reach the command through the real
// bridge and dispatcher; one byte more is refused 413 from its declared length, and the
// command never sees it.
#include "command_body_limits.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>

#include "analysis/command.h"
#include "command_list.h"
#include "platform/bridge.h"
#include "shell/test_support.h"

namespace vkr {
namespace {

using test_support::parse;
using test_support::text_at;

// The program's commands behind a bridge that bounds each body by its command's row,
// counting the calls that reach the dispatcher.
class BridgedCommands {
public:
    BridgedCommands() {
        platform::BridgeOptions options;
        options.largest_body = largest_body_of;
        options.threads = 2;
        auto dispatch = shell::make_command_handler(shell_.commands, shell_.env);
        auto started = platform::Bridge::start(
            std::move(options), [this, dispatch](std::string_view name, platform::CallBody args, platform::ReplyChannel reply) {
                ++reached_;
                dispatch(name, std::move(args), std::move(reply));
            });
        if (!started) test_support::stop_test("the bridge did not start: " + started.error().detail);
        bridge_ = std::move(*started);
        const std::string url = bridge_->launch_url();
        auto launched = client().Get(url.substr(url.find("/?code=")));
        if (!launched) test_support::stop_test("no session");
        const std::string set_cookie = launched->get_header_value("Set-Cookie");
        cookie_ = set_cookie.substr(0, set_cookie.find(';'));
    }
    ~BridgedCommands() { bridge_->stop(); }

    httplib::Result call(std::string_view command, const std::string& body) {
        return client().Post(std::string(platform::kInvokePathPrefix) + std::string(command), {{"Cookie", cookie_}},
                             body, "application/json");
    }
    int reached() const { return reached_.load(); }

private:
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", bridge_->port());
        c.set_read_timeout(60, 0);
        return c;
    }

    test_support::ShellHarness shell_{command_list()};
    std::unique_ptr<platform::Bridge> bridge_;
    std::string cookie_;
    std::atomic<int> reached_{0};
};

// `body` with blanks added before its closing brace until it is `length` bytes long (as it
// is when it is that long already or longer).
std::string padded_to(std::string body, std::size_t length) {
    if (body.size() < length) body.insert(body.size() - 1, length - body.size(), ' ');
    return body;
}

TEST(CommandBodyLimits, EveryCommandHasOneRowWithinTheGeneralCap) {
    const std::vector<shell::Command> commands = command_list();
    ASSERT_EQ(command_body_limits().size(), commands.size());
    for (const shell::Command& command : commands) {
        int rows = 0;
        for (const CommandBodyLimit& row : command_body_limits()) rows += row.command == command.name ? 1 : 0;
        EXPECT_EQ(rows, 1) << command.name;
        EXPECT_LE(largest_body_of(command.name), platform::kInvokeBodyCap) << command.name;
    }
}

// Each row bounded below the general cap: an arguments object as long as the bound reaches
// the command (and is read: no key is there); one byte longer never does.
TEST(CommandBodyLimits, ABodyOverItsCommandsBoundIsRefusedBeforeTheCommandReadsIt) {
    BridgedCommands program;
    for (const CommandBodyLimit& row : command_body_limits()) {
        if (row.largest_body >= platform::kInvokeBodyCap) continue;
        SCOPED_TRACE(row.command);
        const int before = program.reached();
        auto at_bound = program.call(row.command, padded_to("{}", row.largest_body));
        ASSERT_TRUE(at_bound) << httplib::to_string(at_bound.error());
        ASSERT_EQ(at_bound->status, 200);
        EXPECT_EQ(text_at(parse(at_bound->body), {"ok"}), "false") << "read as arguments: a key is missing";
        EXPECT_EQ(program.reached(), before + 1);

        auto over = program.call(row.command, padded_to("{}", row.largest_body + 1));
        ASSERT_TRUE(over) << httplib::to_string(over.error());
        EXPECT_EQ(over->status, 413);
        EXPECT_EQ(program.reached(), before + 1) << "the command saw a body over its bound";
    }
}

// The longest legal analysis call: a 2 MiB text and a 256-byte name of control characters,
// each byte escaped as "\u0001", with blanks up to the bound; it is analysed.
TEST(CommandBodyLimits, TheLongestLegalAnalysisCallIsAnalysed) {
    auto escaped_controls = [](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += "\\u0001";
        return text;
    };
    const std::string body = "{\"rawText\":\"" + escaped_controls(kMaxDorerLogBytes) + "\",\"sourceFilename\":\"" +
                             escaped_controls(kMaxSourceFilenameBytes) + "\"}";
    BridgedCommands program;
    auto answered = program.call("analyze_dorer_local", padded_to(body, largest_body_of("analyze_dorer_local")));
    ASSERT_TRUE(answered) << httplib::to_string(answered.error());
    ASSERT_EQ(answered->status, 200);
    EXPECT_EQ(text_at(parse(answered->body), {"ok"}), "true") << answered->body.substr(0, 200);
}

}  // namespace
}  // namespace vkr
