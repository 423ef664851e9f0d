// The real program: its command-line modes, the start-up failures that end it with status
// 101, and page calls through its loopback bridge (an HTTP client, a temporary data folder).
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <thread>

#include "program_for_tests.h"
#include "shell/test_support.h"

namespace vkr {
namespace {

namespace fs = std::filesystem;
using test_support::Environment;
using test_support::kListening;
using test_support::PageSession;
using test_support::Program;
using test_support::Sandbox;
using test_support::ScratchDir;

TEST(ProgramModes, RunTheirOneJobAndTouchNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string output;
    } cases[] = {
        {{"--vkr-build-info"}, "", R"({"schema":1,"version":"0.3.1-md32.0"})"},
        {{"--vkr-build-info", "--vkr-ocr-worker", "x"}, "", R"({"schema":1,"version":"0.3.1-md32.0"})"},
        {{"--vkr-ocr-qa-equivalent"}, "any bytes at all", R"({"error":"QA_MODE_UNAVAILABLE"})"},
        {{"--vkr-ocr-worker"}, R"({"image":""})", R"({"error":"SERVICE_UNAVAILABLE"})"},
    };
    for (const Case& c : cases) {
        Sandbox box;
        // A waiting restore journal and no data-directory variable: a mode looks at neither.
        std::ofstream(box.local / "vkr15-restore-pending.json") << "{}";
        Program program(c.args, box.env(std::nullopt));
        program.write_stdin_and_close(c.input);
        Program::Ended ended = program.finish();
        EXPECT_EQ(ended.status, 0) << c.args[0];
        EXPECT_EQ(ended.out, c.output) << c.args[0];
        EXPECT_EQ(ended.err, "") << c.args[0];
        EXPECT_TRUE(Sandbox::empty(box.home)) << c.args[0];
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(box.local)) left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"vkr15-restore-pending.json"}) << c.args[0];
    }
}

TEST(ProgramModes, AnythingButAnExactFirstOptionStartsTheApplication) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"x", "--vkr-ocr-worker"}, {"--VKR-BUILD-INFO"}, {"--vkr-build-info=1"}}) {
        Sandbox box;
        Program program(args, box.env(std::nullopt));
        EXPECT_TRUE(program.read_stdout_line().starts_with(kListening)) << (args.empty() ? "" : args[0]);
        // The default data directory is named under LOCALAPPDATA but not created at start.
        const fs::path default_parent = box.local / "Velkora" / "Tessaro-VKR15-Development";
        EXPECT_TRUE(fs::exists(default_parent / "vkr-instance.lock"));
        EXPECT_FALSE(fs::exists(default_parent / "data"));
        program.terminate();
    }
}

TEST(ProgramStartup, FailuresEndWithStatus101AndTheirMessage) {
    struct Case {
        const char* label;
        std::function<Environment(Sandbox&)> prepare;
        std::string message;
    } cases[] = {
        {"empty data directory: no parent folder", [](Sandbox& box) { return box.env(""); },
         "Data restore blocked; original data and recovery journal preserved: \"BACKUP_PARENT\""},
        {"root as data directory", [](Sandbox& box) { return box.env("/"); },
         "Data restore blocked; original data and recovery journal preserved: \"BACKUP_PARENT\""},
        {"a restore journal whose transaction is no identifier",
         [](Sandbox& box) {
             std::ofstream(box.data_parent / "vkr15-restore-pending.json") << R"({"schema":1,"id":"x"})";
             return box.env(box.data_dir.string());
         },
         "Data restore blocked; original data and recovery journal preserved: \"BACKUP_ID\""},
        {"unusable bridge port",
         [](Sandbox& box) {
             Environment env = box.env(box.data_dir.string());
             env["VKR_BRIDGE_PORT"] = "not-a-port";
             return env;
         },
         "Velkora Tessaro startup error"},
    };
    for (const Case& c : cases) {
        Sandbox box;
        Program program({}, c.prepare(box));
        Program::Ended ended = program.finish();
        EXPECT_EQ(ended.status, 101) << c.label;
        EXPECT_NE(ended.err.find(c.message), std::string::npos) << c.label << ": " << ended.err;
        EXPECT_FALSE(ended.out.starts_with(kListening)) << c.label;
    }
    // The journal stays for the next start to try again.
    Sandbox box;
    std::ofstream(box.data_parent / "vkr15-restore-pending.json") << "{}";
    Program program({}, box.env(box.data_dir.string()));
    EXPECT_EQ(program.finish().status, 101);
    EXPECT_TRUE(fs::exists(box.data_parent / "vkr15-restore-pending.json"));
    EXPECT_FALSE(fs::exists(box.data_dir));
}

TEST(ProgramStartup, ASecondInstanceOnTheSameDataIsRefused) {
    Sandbox box;
    Program first({}, box.env(box.data_dir.string()));
    ASSERT_TRUE(first.read_stdout_line().starts_with(kListening));
    Program second({}, box.env(box.data_dir.string()));
    Program::Ended ended = second.finish();
    EXPECT_EQ(ended.status, 101);
    EXPECT_NE(ended.err.find("already running"), std::string::npos) << ended.err;
    first.terminate();
}

TEST(ProgramBridge, BadCallsAreAnsweredAndTheNextCallWorks) {
    Sandbox box;
    Program program({}, box.env(box.data_dir.string()));
    PageSession page(program);
    const std::string status =
        R"({"ok":true,"value":{"busy":false,"disabled":true,"phase":"disabled","version":"0.3.1-md32.0"}})";
    struct Case {
        const char* command;
        const char* args;
        std::string reply;
    } cases[] = {
        {"fast_actiom", "{}", R"({"ok":false,"error":"Command fast_actiom not found"})"},
        {"Fast_action", "{}", R"({"ok":false,"error":"Command Fast_action not found"})"},
        {"analyze_dorer", "{}", R"({"ok":false,"error":"Command analyze_dorer not found"})"},
        {"atlas_region", R"({"assetId":"a","x":0,"y":0,"level":-1})",
         R"({"ok":false,"error":"invalid args `level` for command `atlas_region`: invalid value: integer `-1`, expected an unsigned 32-bit integer"})"},
        {"atlas_region", R"({"assetId":"a","x":0,"y":0,"level":1.5})",
         R"({"ok":false,"error":"invalid args `level` for command `atlas_region`: invalid type: floating point `1.5`, expected an unsigned 32-bit integer"})"},
        {"repair_feedback_action", R"({"action":"list"})",
         R"({"ok":false,"error":"invalid args `data` for command `repair_feedback_action`: missing required key data"})"},
        {"analyze_dorer_local", R"({"rawText":"x","sourceFilename":[]})",
         R"({"ok":false,"error":"invalid args `sourceFilename` for command `analyze_dorer_local`: invalid type: sequence, expected a string"})"},
        {"analyze_dorer_local", R"({"rawText":""})", R"({"ok":false,"error":"Dorer log is empty"})"},
        {"updater_action", R"({"action":"status"})", status},
    };
    for (const Case& c : cases) EXPECT_EQ(page.invoke(c.command, c.args), c.reply) << c.command << c.args;
    // The main road answers with the reader analysis object.
    EXPECT_TRUE(page.invoke("analyze_dorer_local", R"({"rawText":"panic(cpu 0 caller 0xfffffff0): test\n","sourceFilename":"a.ips"})")
                    .starts_with(R"({"ok":true,"value":{)"));
    // No store work was started by any of the refused calls.
    EXPECT_FALSE(fs::exists(box.data_dir));

    // Inline and asynchronous calls at the same time, from several page connections.
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    for (int i = 0; i < 8; ++i) {
        callers.emplace_back([&] {
            for (int round = 0; round < 5; ++round) {
                if (page.invoke("prototype_dispatch", R"({"request":{}})") !=
                    R"({"ok":false,"error":"PROTOTYPE_DEBUG_ONLY"})") {
                    ++wrong;
                }
                if (page.invoke("updater_action", R"({"action":"status","data":null})") != status) ++wrong;
                if (page.invoke("repair_feedback_action", R"({"action":"owner_import","data":{}})") !=
                    R"({"ok":false,"error":"ADMIN_REQUIRED"})") {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(page.invoke("updater_action", R"({"action":"ready"})"), R"({"ok":true,"value":{"disabled":true}})");
    program.terminate();
}

TEST(ProgramBridge, WithoutAnyDataDirectoryCommandsSaySo) {
    Sandbox box;
    // No data-directory variable, no LOCALAPPDATA, no home: no data directory can be named.
    Environment env{{"PATH", "/usr/bin:/bin"}, {"VKR_BRIDGE_PORT", "0"}};
    Program program({}, env);
    PageSession page(program);
    EXPECT_EQ(page.invoke("repair_feedback_action", R"({"action":"list","data":null})"),
              R"({"ok":false,"error":"DATABASE_PATH_UNAVAILABLE"})");
    program.terminate();
}

}  // namespace
}  // namespace vkr
