// input_action's `ocr` and `cancel` through the shell with a stand-in worker that misbehaves
// in each way a worker can: every job gets its code, no worker outlives its job, the job
// table is empty afterwards and the next job works.
#include <gtest/gtest.h>
#include <unistd.h>

#include "input_runtime/command.h"
#include "program_for_tests.h"
#include "shell/test_support.h"
#include "text/base64.h"

namespace vkr {
namespace {

using namespace std::chrono_literals;
using test_support::parse;

// The stand-in started with `arguments`. Only a worker that hangs gets a short time limit;
// the others keep a generous one, so that a busy machine cannot turn them into time-outs.
input_ocr::WorkerLaunch stand_in(std::vector<std::string> arguments) {
    input_ocr::WorkerLaunch launch;
    launch.program = VKR_OCR_WORKER_STAND_IN;
    launch.time_limit = arguments.at(0) == "hang" ? std::chrono::nanoseconds(300ms) : std::chrono::nanoseconds(30s);
    launch.arguments = std::move(arguments);
    return launch;
}

// A request that passes the program's own checks: it starts with a PNG signature.
std::string ocr_args(std::string_view job_id) {
    return json::compact_json_text(json::Object{
        {"action", "ocr"},
        {"data", json::Object{{"job_id", job_id}, {"base64", text::base64_encode(std::string("\x89PNG\r\n\x1a\n", 8))}}}});
}

class OcrCommand : public ::testing::Test {
protected:
    test_support::ShellHarness shell{{}};

    void use_worker(std::vector<std::string> arguments) {
        shell.commands = {input_action_command(input_service(stand_in(std::move(arguments))),
                                               recognition_db::PackSource::compiled_in_only())};
    }
    test_support::Answer ocr(std::string_view job_id) {
        return shell.call("input_action", ocr_args(job_id)).value_or(test_support::Answer{false, "no answer"});
    }
    std::size_t entries() {
        return shell.states.input->with([](auto& table) { return table.size(); }).value();
    }
};

TEST_F(OcrCommand, EachWayAWorkerFailsHasItsCodeAndTheNextJobWorks) {
    struct Case {
        std::vector<std::string> worker;
        const char* code;
    } cases[] = {
        {{"hang"}, "OCR_TIMEOUT"},
        {{"crash"}, "OCR_WORKER_UNAVAILABLE"},
        {{"silent"}, "OCR_WORKER_UNAVAILABLE"},
        {{"reply", "not json"}, "OCR_WORKER_UNAVAILABLE"},
        {{"reply", "[]"}, "OCR_WORKER_UNAVAILABLE"},
        {{"flood"}, "OCR_OUTPUT_LIMIT"},
        {{"sized", "2097153"}, "OCR_OUTPUT_LIMIT"},
        {{"reply", R"({"error":"IMAGE_DECODE_FAILED","passes":[]})"}, "IMAGE_DECODE_FAILED"},
        {{"no such mode"}, "OCR_WORKER_UNAVAILABLE"},  // ends at once without a reply
    };
    for (const Case& c : cases) {
        use_worker(c.worker);
        EXPECT_EQ(ocr("job-1"), test_support::error_answer(c.code)) << c.worker[0];
        EXPECT_EQ(test_support::child_processes(::getpid()), std::vector<pid_t>{}) << c.worker[0];
        EXPECT_EQ(entries(), 0u) << c.worker[0];

        use_worker({"reply", R"({"text":"read"})"});
        const test_support::Answer next = ocr("job-1");
        ASSERT_TRUE(next.ok) << c.worker[0] << ": " << next.json;
        const json::Value reply = parse(next.json);
        EXPECT_EQ(test_support::text_at(reply, {"text"}), R"("read")");
        EXPECT_TRUE(reply.get("duration_ms")->is_unsigned());
        EXPECT_EQ(test_support::text_at(reply, {"stage_timing", "fallback_ms"}), "0.0");
    }
}

TEST_F(OcrCommand, ACancelEndsAWorkerThatWouldNeverAnswer) {
    shell.commands = {input_action_command(
        input_service([] {
            input_ocr::WorkerLaunch launch = stand_in({"hang"});
            launch.time_limit = 60s;  // only the cancel can end it
            return launch;
        }()),
        recognition_db::PackSource::compiled_in_only())};
    test_support::CapturedReply job;
    ASSERT_TRUE(shell.invoke("input_action", ocr_args("job-1"), job.reply()));
    for (int waited_ms = 0; test_support::child_processes(::getpid()).empty() && waited_ms < 10'000; ++waited_ms) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(test_support::child_processes(::getpid()).size(), 1u) << "the worker started";
    EXPECT_EQ(ocr("job-1"), test_support::error_answer("OCR_BUSY"));
    EXPECT_EQ(shell.call("input_action", R"({"action":"cancel","data":{"job_id":"job-1"}})"),
              test_support::ok_answer(R"({"cancel_requested":true})"));
    EXPECT_EQ(job.wait(), test_support::error_answer("TASK_CANCELLED"));
    EXPECT_EQ(test_support::child_processes(::getpid()), std::vector<pid_t>{});
    EXPECT_EQ(entries(), 0u);
}

}  // namespace
}  // namespace vkr
