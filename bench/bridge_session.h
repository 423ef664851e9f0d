#pragma once
// A loopback bridge in the benchmark's own process, signed in the way the page is, for the
// benchmarks that time a command as the page sends it (HTTP, the dispatcher, the command).
#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bridge.h"
#include "shell/command_runtime.h"
#include "shell/dispatcher.h"
#include "shell/managed_states.h"

namespace vkr::bench {

// The runtime's pools: a small one by default, or the program's own.
struct Pools {
    std::size_t workers = 2;
    std::size_t blocking = 2;
};

class BridgeSession {
public:
    // The data directory is set for the whole process before any command runs.
    BridgeSession(const std::filesystem::path& data_dir, std::vector<shell::Command> commands, Pools pools = {})
        : commands_(std::move(commands)), runtime_(pools.workers, pools.blocking) {
        ::setenv("VKR_DORER_PROTOTYPE_DATA_DIR", data_dir.c_str(), 1);
        states_.emplace(shell::register_managed_states());
        env_.emplace(shell::Env{*states_, runtime_, app_});
        auto dispatch = shell::make_command_handler(commands_, *env_);
        auto bridge = platform::Bridge::start(
            {}, [this, dispatch](std::string_view name, platform::CallBody args, platform::ReplyChannel reply) {
                ++reached_;
                dispatch(name, std::move(args), std::move(reply));
            });
        if (!bridge) return;
        bridge_ = std::move(*bridge);
        client_ = std::make_unique<httplib::Client>("127.0.0.1", bridge_->port());
        client_->set_read_timeout(120, 0);
        client_->set_write_timeout(120, 0);
        const std::string url = bridge_->launch_url();
        if (auto res = client_->Get(url.substr(url.find("/?code=")))) {
            const std::string set_cookie = res->get_header_value("Set-Cookie");
            headers_ = {{"Cookie", set_cookie.substr(0, set_cookie.find(';'))}};
        }
    }
    ~BridgeSession() {
        client_.reset();
        bridge_.reset();
        runtime_.stop();
    }

    bool started() const { return bridge_ != nullptr; }
    // How many calls reached the dispatcher so far.
    int reached() const { return reached_.load(); }

    // A client of its own connection, for calls sent at the same time as others.
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", bridge_->port());
        c.set_keep_alive(true);
        c.set_tcp_nodelay(true);
        c.set_read_timeout(60, 0);
        return c;
    }

    httplib::Result invoke(const std::string& command, const std::string& body) { return invoke(*client_, command, body); }
    httplib::Result invoke(httplib::Client& client, const std::string& command, const std::string& body) const {
        return client.Post("/__vkr/invoke/" + command, headers_, body, "application/json");
    }

private:
    class NoRestart : public platform::AppHandle {
    public:
        void request_restart() override {}
    };

    std::vector<shell::Command> commands_;
    std::optional<shell::ManagedStates> states_;
    shell::CommandRuntime runtime_;
    NoRestart app_;
    std::optional<shell::Env> env_;
    std::unique_ptr<platform::Bridge> bridge_;
    std::unique_ptr<httplib::Client> client_;
    httplib::Headers headers_;
    std::atomic<int> reached_{0};
};

}  // namespace vkr::bench
