#pragma once
// The shell behind the real loopback bridge, as the page reaches it: the given commands
// through the dispatcher, a session, and a count of the calls that reached the dispatcher.
#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bridge.h"
#include "shell/test_support.h"

namespace vkr::test_support {

class BridgedShell {
public:
    BridgedShell(std::vector<shell::Command> commands, platform::BridgeOptions options) : shell_(std::move(commands)) {
        options.threads = 2;
        auto dispatch = shell::make_command_handler(shell_.commands, shell_.env);
        auto started = platform::Bridge::start(
            std::move(options), [this, dispatch](std::string_view name, platform::CallBody args, platform::ReplyChannel reply) {
                ++reached_;
                dispatch(name, std::move(args), std::move(reply));
            });
        if (!started) stop_test("the bridge did not start: " + started.error().detail);
        bridge_ = std::move(*started);
        const std::string url = bridge_->launch_url();
        auto launched = client().Get(url.substr(url.find("/?code=")));
        if (!launched) stop_test("no session");
        const std::string set_cookie = launched->get_header_value("Set-Cookie");
        cookie_ = set_cookie.substr(0, set_cookie.find(';'));
    }
    ~BridgedShell() { bridge_->stop(); }
    BridgedShell(const BridgedShell&) = delete;
    BridgedShell& operator=(const BridgedShell&) = delete;

    httplib::Result call(std::string_view command, const std::string& body) const {
        return client().Post(std::string(platform::kInvokePathPrefix) + std::string(command), {{"Cookie", cookie_}},
                             body, "application/json");
    }
    int reached() const { return reached_.load(); }

private:
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", bridge_->port());
        // Bodies of tens of MiB go out while the machine may be loaded by other work: the
        // client waits as long for the bridge to take them as for its answer.
        c.set_read_timeout(60, 0);
        c.set_write_timeout(60, 0);
        return c;
    }

    ShellHarness shell_;
    std::unique_ptr<platform::Bridge> bridge_;
    std::string cookie_;
    std::atomic<int> reached_{0};
};

}  // namespace vkr::test_support
