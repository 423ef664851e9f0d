// The loopback bridge as the page feels it: the round trip of a small command, and the
// time to serve the page's files (decompressed per request from the asset table).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets.h"
#include "platform/bridge.h"
#include "platform/loopback_client_for_tests.h"
#include "platform/test_assets_fixture.h"

namespace {

using vkr::platform::AssetTable;
using vkr::platform::Bridge;
using vkr::platform::BridgeOptions;
using vkr::platform::ReplyChannel;

struct RunningBridge {
    std::unique_ptr<Bridge> bridge;
    std::string cookie;
};

RunningBridge start_bridge(const AssetTable* assets) {
    BridgeOptions options;
    options.assets = assets;
    auto started = Bridge::start(std::move(options), [](std::string_view, std::string_view args, ReplyChannel reply) {
        reply.resolve(std::string(args));
    });
    if (!started) return {};
    RunningBridge running{std::move(*started), {}};
    httplib::Client client("127.0.0.1", running.bridge->port());
    std::string url = running.bridge->launch_url();
    if (auto res = client.Get(url.substr(url.find("/?code=")))) {
        std::string set_cookie = res->get_header_value("Set-Cookie");
        running.cookie = set_cookie.substr(0, set_cookie.find(';'));
    }
    return running;
}

// 1,000 calls of a small command over one kept-alive connection, as a browser would
// make them; reports the median and the 99th percentile of the single round trips.
void BM_BridgeRoundTrip(benchmark::State& state) {
    RunningBridge running = start_bridge(&vkr::platform::compiled_assets());
    if (!running.bridge) {
        state.SkipWithError("bridge did not start");
        return;
    }
    httplib::Client client("127.0.0.1", running.bridge->port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);  // as browsers do
    const httplib::Headers headers{{"Cookie", running.cookie}};
    const std::string body = R"({"action":"status"})";
    std::vector<double> micros;
    for (auto _ : state) {
        micros.clear();
        for (int i = 0; i < 1000; ++i) {
            auto start = std::chrono::steady_clock::now();
            auto res = client.Post("/__vkr/invoke/updater_action", headers, body, "application/json");
            auto end = std::chrono::steady_clock::now();
            if (!res || res->status != 200) {
                state.SkipWithError("call failed");
                return;
            }
            micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}
BENCHMARK(BM_BridgeRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

// Whether the bridge answers `path` with the file of that name: a name the table does not
// hold is answered with the application page instead, which is not what is meant to be timed.
bool served_as_named(const AssetTable& table, std::string_view path) {
    return table.find(path == "/" ? std::string_view("/index.html") : path) != nullptr;
}

void serve_files(benchmark::State& state, const AssetTable& table, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (!served_as_named(table, path)) {
            state.SkipWithError(("no file " + path + " to serve; the page itself would be timed").c_str());
            return;
        }
    }
    RunningBridge running = start_bridge(&table);
    if (!running.bridge) {
        state.SkipWithError("bridge did not start");
        return;
    }
    httplib::Client client("127.0.0.1", running.bridge->port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    // As a browser asks: the page may arrive compressed if the server chooses so.
    const httplib::Headers headers{{"Cookie", running.cookie}, {"Accept-Encoding", "gzip, deflate, br"}};
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& path : paths) {
            auto res = client.Get(path, headers);
            if (!res || res->status != 200) {
                state.SkipWithError("request failed");
                return;
            }
            bytes += res->body.size();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

// The value of `name` in an HTML tag ("<script type=... src=\"...\">"), as the build writes
// its attributes: in double quotes. Empty when the tag has none.
std::string_view attribute_of(std::string_view tag, std::string_view name) {
    const std::string opening = " " + std::string(name) + "=\"";
    const std::size_t start = tag.find(opening);
    if (start == std::string_view::npos) return {};
    const std::size_t value = start + opening.size();
    const std::size_t end = tag.find('"', value);
    return end == std::string_view::npos ? std::string_view() : tag.substr(value, end - value);
}

// What a browser loads first for `page`: the page itself, then the scripts and stylesheets
// its tags name, in their order.
std::vector<std::string> first_loaded_files(std::string_view page) {
    std::vector<std::string> paths{"/"};
    for (std::size_t open = page.find('<'); open != std::string_view::npos; open = page.find('<', open + 1)) {
        const std::size_t close = page.find('>', open);
        if (close == std::string_view::npos) break;
        const std::string_view tag = page.substr(open, close - open);
        std::string_view file;
        if (tag.starts_with("<script")) {
            file = attribute_of(tag, "src");
        } else if (tag.starts_with("<link") && attribute_of(tag, "rel") == "stylesheet") {
            file = attribute_of(tag, "href");
        }
        if (!file.empty()) paths.emplace_back(file);
    }
    return paths;
}

// The page as it is built now: the application page and the bundle and stylesheet it names.
void BM_ServePageBundle(benchmark::State& state) {
    const AssetTable& table = vkr::platform::compiled_assets();
    const std::optional<std::string> page = vkr::platform::get_asset_bytes(table, "/index.html");
    const std::vector<std::string> paths = first_loaded_files(page.value_or(""));
    if (paths.size() < 3) {
        state.SkipWithError("the built page names no bundle or no stylesheet");
        return;
    }
    serve_files(state, table, paths);
}
BENCHMARK(BM_ServePageBundle)->Unit(benchmark::kMillisecond);

// A script bundle of the full interface's size (about 1.7 MB of minified script).
void BM_ServeFullSizeBundle(benchmark::State& state) {
    std::string script;
    for (int i = 0; script.size() < 1'742'885; ++i) {
        script += "function f" + std::to_string(i) + "(a,b){return a*" + std::to_string(i % 97) +
                  "+b.length>" + std::to_string(i % 13) + "?\"x" + std::to_string(i) + "\":null}";
    }
    vkr::test_support::FixtureAssets fixture;
    fixture.add("/index.html", vkr::test_support::kFixturePage);
    fixture.add("/assets/index-CY6niDq9.js", script);
    AssetTable table = fixture.table();
    serve_files(state, table, {"/assets/index-CY6niDq9.js"});
}
BENCHMARK(BM_ServeFullSizeBundle)->Unit(benchmark::kMillisecond);

// A page call on a new connection while hostile local clients stay connected: 50 slow
// request heads, 50 slow bodies, 300 idle connections, or 2,000 connections without a
// session; row 0, with nothing else connected, is the reference the others are read
// against. Reports the median and the slowest of 20 calls; the test of the same rows checks
// only that each call is answered while the hostile connections stay open. (Our promise to
// the page: well under a second.)
void BM_CallBesideHostileConnections(benchmark::State& state) {
    const rlim_t descriptors = vkr::test_support::raise_descriptor_limit();
    RunningBridge running = start_bridge(&vkr::platform::compiled_assets());
    if (!running.bridge) {
        state.SkipWithError("bridge did not start");
        return;
    }
    const int port = running.bridge->port();
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string head = "POST /__vkr/invoke/updater_action HTTP/1.1\r\nHost: " + host + "\r\nCookie: " +
                             running.cookie + "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{";
    struct Attack {
        const char* what;
        std::size_t count;
        std::string opening;
    };
    const Attack attacks[] = {
        {"none (reference)", 0, ""},
        {"slow heads", 50, "GET / HTTP/1.1\r\nHost: " + host + "\r\nX-Slow: a"},
        {"slow bodies", 50, head},
        {"idle connections", 300, ""},
        {"flood without cookie",
         static_cast<std::size_t>(std::min<rlim_t>(2000, descriptors > 400 ? descriptors - 200 : 200)), ""},
    };
    const Attack& attack = attacks[state.range(0)];
    state.SetLabel(attack.what);
    std::vector<vkr::test_support::LoopbackConnection> held;
    for (std::size_t i = 0; i < attack.count; ++i) {
        held.emplace_back(port);
        if (!held.back().ok()) break;
        if (!attack.opening.empty()) held.back().send(attack.opening);
    }
    std::vector<double> millis;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(30, 0);
            const auto start = std::chrono::steady_clock::now();
            auto res = client.Post("/__vkr/invoke/updater_action", {{"Cookie", running.cookie}}, R"({"action":"status"})",
                                   "application/json");
            const auto end = std::chrono::steady_clock::now();
            if (!res || res->status != 200) {
                state.SkipWithError("call failed");
                return;
            }
            millis.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
    }
    std::sort(millis.begin(), millis.end());
    state.counters["median_ms"] = millis[millis.size() / 2];
    state.counters["max_ms"] = millis.back();
    state.counters["held"] = static_cast<double>(held.size());
}
BENCHMARK(BM_CallBesideHostileConnections)
    ->ArgName("attack")
    ->DenseRange(0, 4)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
