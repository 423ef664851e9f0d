#include "input_ocr/worker_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "base/sanitizer.h"
#include "input_ocr/ocr_limits.h"
#include "json/reader.h"
#include "json/writer.h"
#include "text/base64.h"

namespace vkr::input_ocr {
namespace {

using namespace std::chrono_literals;

const std::string kPngStart("\x89PNG\r\n\x1a\n", 8);

json::Value request_for(const std::string& image, json::Value rotation = json::Value()) {
    json::Object request{{"base64", text::base64_encode(image)}, {"job_id", "job-1"}};
    if (!rotation.is_null()) request.insert("rotation", std::move(rotation));
    return request;
}

WorkerLaunch stand_in(std::vector<std::string> arguments) {
    WorkerLaunch launch;
    launch.program = VKR_OCR_WORKER_STAND_IN;
    launch.arguments = std::move(arguments);
    return launch;
}

std::string outcome(const Result<json::Value>& result) {
    return result ? "ok" : result.error().code;
}

TEST(OcrWorkerProcess, TheRequestIsCheckedBeforeAnyWorkerStarts) {
    const std::string padded_png = text::base64_encode(kPngStart + "x");  // 12 characters, one "=" of padding
    struct Case {
        const char* behaviour;
        json::Value request;
        std::string outcome;
    } cases[] = {
        {"no image", json::Object{{"job_id", "j"}}, "IMAGE_INVALID"},
        {"an image that is not a string", json::Object{{"base64", 7}}, "IMAGE_INVALID"},
        {"Base64 of exactly the text limit is decoded", json::Object{{"base64", std::string(kBase64TextLimit, '!')}},
         "IMAGE_INVALID"},
        {"one character more is refused undecoded", json::Object{{"base64", std::string(kBase64TextLimit + 1, 'A')}},
         "IMAGE_LIMIT"},
        {"an empty image", request_for(""), "IMAGE_INVALID"},
        {"an image of two bytes", request_for("\xFF\xD8"), "IMAGE_INVALID"},
        {"a GIF", request_for("GIF89a...."), "IMAGE_INVALID"},
        {"a BMP", request_for("BM........"), "IMAGE_INVALID"},
        {"the start of a JPEG passes", request_for("\xFF\xD8\xFF"), "ok"},
        {"a PNG signature passes", request_for(kPngStart), "ok"},
        {"Base64 without its padding", json::Object{{"base64", padded_png.substr(0, padded_png.size() - 1)}},
         "IMAGE_INVALID"},
        {"Base64 with a line break", json::Object{{"base64", padded_png.substr(0, 4) + "\n" + padded_png.substr(4)}},
         "IMAGE_INVALID"},
        {"Base64 whose last character leaves bits set", json::Object{{"base64", "iVBORw0KGgp="}}, "IMAGE_INVALID"},
        {"an image of exactly the image limit", request_for(kPngStart + std::string(kDecodedImageLimit - 8, 'x')), "ok"},
        {"one byte more", request_for(kPngStart + std::string(kDecodedImageLimit - 7, 'x')), "IMAGE_INVALID"},
        {"rotation 3", request_for(kPngStart, 3), "ok"},
        {"rotation 4", request_for(kPngStart, 4), "IMAGE_INVALID"},
        {"rotation -1 is the worker's to ignore", request_for(kPngStart, -1), "ok"},
        {"rotation 1.5", request_for(kPngStart, 1.5), "ok"},
        {"rotation \"2\"", request_for(kPngStart, "2"), "ok"},
    };
    const std::atomic<bool> no_cancel{false};
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(run_ocr_worker(c.request, no_cancel, stand_in({"reply", "{}"}))), c.outcome) << c.behaviour;
    }
}

TEST(OcrWorkerProcess, TheReplyDecidesTheOutcome) {
    struct Case {
        const char* behaviour;
        std::vector<std::string> worker;
        std::string outcome;
    } cases[] = {
        {"an object", {"reply", R"({"passes":[]})"}, "ok"},
        {"null counts as an empty object", {"reply", "null"}, "ok"},
        {"an error that is not a string is a success", {"reply", R"({"error":5})"}, "ok"},
        {"so is a null error", {"reply", R"({"error":null})"}, "ok"},
        {"an error code is the outcome", {"reply", R"({"error":"IMAGE_DECODE_FAILED"})"}, "IMAGE_DECODE_FAILED"},
        {"even beside other members", {"reply", R"({"error":"IMAGE_DIMENSION_LIMIT","passes":[]})"},
         "IMAGE_DIMENSION_LIMIT"},
        {"an array", {"reply", "[1]"}, "OCR_WORKER_UNAVAILABLE"},
        {"not JSON", {"reply", "{\"a\":"}, "OCR_WORKER_UNAVAILABLE"},
        {"nothing written", {"silent"}, "OCR_WORKER_UNAVAILABLE"},
        {"a crash", {"crash"}, "OCR_WORKER_UNAVAILABLE"},
        {"a reply of exactly the limit", {"sized", std::to_string(kWorkerReplyLimit)}, "ok"},
        {"one byte more, though valid JSON", {"sized", std::to_string(kWorkerReplyLimit + 1)}, "OCR_OUTPUT_LIMIT"},
        {"a flood", {"flood"}, "OCR_OUTPUT_LIMIT"},
        {"a worker that cannot be started", {}, "OCR_WORKER_UNAVAILABLE"},
    };
    const std::atomic<bool> no_cancel{false};
    for (const Case& c : cases) {
        WorkerLaunch launch = stand_in(c.worker);
        if (c.worker.empty()) launch.program = "/nonexistent/velkora-worker";
        EXPECT_EQ(outcome(run_ocr_worker(request_for(kPngStart), no_cancel, launch)), c.outcome) << c.behaviour;
    }
    WorkerLaunch nothing;
    nothing.program.clear();
    EXPECT_EQ(outcome(run_ocr_worker(request_for(kPngStart), no_cancel, nothing)), "INPUT_STORAGE_ERROR");
}

TEST(OcrWorkerProcess, ASuccessCarriesOurTimingBesideTheWorkersOwn) {
    const std::atomic<bool> no_cancel{false};
    const json::Value plain = run_ocr_worker(request_for(kPngStart), no_cancel, stand_in({"reply", "null"})).value();
    ASSERT_EQ(plain.as_object().size(), 2u);
    EXPECT_TRUE(plain.get("duration_ms")->is_unsigned());
    const json::Value& stages = *plain.get("stage_timing");
    EXPECT_TRUE(stages.get("primary_worker")->is_null());
    EXPECT_EQ(*stages.get("fallback_ms"), json::Value(0.0));
    for (const char* key : {"validation_ms", "primary_process_ms", "native_ocr_total_ms"}) {
        EXPECT_TRUE(stages.get(key)->is_float()) << key;
    }
    const json::Value timed = run_ocr_worker(request_for(kPngStart), no_cancel,
                                             stand_in({"reply", R"({"duration_ms":"old","worker_timing":{"a":1}})"}))
                                  .value();
    EXPECT_EQ(json::compact_json_text(*timed.get("stage_timing")->get("primary_worker")), R"({"a":1})");
    EXPECT_TRUE(timed.get("duration_ms")->is_unsigned());
}

TEST(OcrWorkerProcess, TheWorkerGetsTheRequestWholeAndOnlyItsThreeDescriptors) {
    const std::atomic<bool> no_cancel{false};
    const json::Value request = request_for(kPngStart, 2);
    const json::Value echoed = run_ocr_worker(request, no_cancel, stand_in({"echo"})).value();
    EXPECT_EQ(*echoed.get("seen"), request);

    const json::Value fds = run_ocr_worker(request, no_cancel, stand_in({"fds"})).value();
    EXPECT_EQ(json::compact_json_text(*fds.get("fds")), "[0,1,2]");

    // OpenMP is held to one thread whatever the program's own environment says.
    ::setenv("OMP_THREAD_LIMIT", "8", 1);
    const json::Value env = run_ocr_worker(request, no_cancel, stand_in({"env", "OMP_THREAD_LIMIT"})).value();
    ::unsetenv("OMP_THREAD_LIMIT");
    EXPECT_EQ(*env.get("value"), json::Value("1"));
}

TEST(OcrWorkerProcess, AWorkerThatStopsReadingCostsTheFeederAWriteErrorNotTheProgram) {
    // Far more than a pipe holds, to a worker that never reads: the feeder's write fails
    // with a broken pipe, which must not end this process.
    const std::atomic<bool> no_cancel{false};
    const json::Value request = request_for(kPngStart + std::string(4 << 20, 'x'));
    EXPECT_EQ(outcome(run_ocr_worker(request, no_cancel, stand_in({"exit"}))), "OCR_WORKER_UNAVAILABLE");
}

TEST(OcrWorkerProcess, AJobsPipesNeverReachAnotherJobsWorker) {
    // Job B's worker hangs until B is cancelled; job A's worker waits for the end of its
    // input, which it would see only once B's worker ended if that worker held a copy of A's
    // input pipe. So A must end while B still runs.
    const std::atomic<bool> no_cancel{false};
    std::atomic<bool> cancel_b{false};
    WorkerLaunch hanging = stand_in({"hang"});
    hanging.time_limit = 120s;  // only keeps a broken runner from holding the test
    auto job_b = std::async(std::launch::async, [&] { return run_ocr_worker(request_for(kPngStart), cancel_b, hanging); });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(outcome(run_ocr_worker(request_for(kPngStart), no_cancel, stand_in({"reply", "{}"}))), "ok");
    EXPECT_EQ(job_b.wait_for(0s), std::future_status::timeout) << "job A ended only when job B's worker did";
    cancel_b = true;
    EXPECT_EQ(outcome(job_b.get()), "TASK_CANCELLED");
}

TEST(OcrWorkerProcess, CancelTimeOutAndAFailedExitTestEndTheWorker) {
    pid_t last_worker = 0;
    auto remembering = [&](WorkerLaunch launch) {
        launch.exit_test = [&last_worker](pid_t worker) {
            last_worker = worker;
            return test_worker_exit(worker);
        };
        return launch;
    };
    auto gone = [&] { return ::kill(last_worker, 0) == -1 && errno == ESRCH; };

    // A cancel while the worker sleeps takes effect at the next poll.
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        cancel = true;
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(run_ocr_worker(request_for(kPngStart), cancel, remembering(stand_in({"sleep", "20000", "{}"})))),
              "TASK_CANCELLED");
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << "the cancel waited for the worker's own end";
    EXPECT_TRUE(gone());

    // A cancel already set wins even over a worker that has answered.
    const std::atomic<bool> cancelled{true};
    EXPECT_EQ(outcome(run_ocr_worker(request_for(kPngStart), cancelled, stand_in({"reply", "{}"}))), "TASK_CANCELLED");

    const std::atomic<bool> no_cancel{false};
    WorkerLaunch slow = remembering(stand_in({"hang"}));
    slow.time_limit = 300ms;
    EXPECT_EQ(outcome(run_ocr_worker(request_for(kPngStart), no_cancel, slow)), "OCR_TIMEOUT");
    EXPECT_TRUE(gone());

    // The exit cannot be tested: the worker is killed and reaped all the same.
    WorkerLaunch blind = stand_in({"hang"});
    blind.exit_test = [&last_worker](pid_t worker) {
        last_worker = worker;
        return WorkerState::TestFailed;
    };
    EXPECT_EQ(outcome(run_ocr_worker(request_for(kPngStart), no_cancel, blind)), "INPUT_STORAGE_ERROR");
    EXPECT_TRUE(gone());

    // And the next job works.
    EXPECT_EQ(outcome(run_ocr_worker(request_for(kPngStart), no_cancel, stand_in({"reply", "{}"}))), "ok");
}

// The bound the worker sets itself, read from the running worker: started in the worker mode
// with an unlimited address space inherited, it sets its bound and then waits for its
// request, and the kernel shows the bound it holds.
TEST(OcrWorkerProcess, TheRunningWorkerHoldsItsAddressSpaceBoundAboveTheDecodeBudget) {
    rlimit inherited{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &inherited), 0);
    if (inherited.rlim_max != RLIM_INFINITY) GTEST_SKIP() << "this process cannot hand on an unlimited address space";
    int request[2];
    ASSERT_EQ(::pipe2(request, O_CLOEXEC), 0);
    const pid_t worker = ::fork();
    ASSERT_GE(worker, 0);
    if (worker == 0) {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        const int nowhere = ::open("/dev/null", O_WRONLY);
        if (::setrlimit(RLIMIT_AS, &unlimited) != 0 || ::dup2(request[0], STDIN_FILENO) < 0 ||
            ::dup2(nowhere, STDOUT_FILENO) < 0) {
            ::_exit(126);
        }
        ::execl(VKR_OCR_WORKER_STAND_IN, VKR_OCR_WORKER_STAND_IN, "--vkr-ocr-worker", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(request[0]);
    const std::string proc = "/proc/" + std::to_string(worker);
    auto read_file = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // The soft bound as /proc shows it ("unlimited" or a number of bytes).
    auto soft_bound = [&] {
        std::istringstream limits(read_file(proc + "/limits"));
        for (std::string line; std::getline(limits, line);) {
            if (!line.starts_with("Max address space")) continue;
            std::istringstream fields(line.substr(std::string_view("Max address space").size()));
            std::string soft;
            fields >> soft;
            return soft;
        }
        return std::string();
    };
    // The worker sets its bound before it reads its request, so once it waits on the pipe (or
    // shows a bound) the bound it holds is final. A worker that ended (one that could not
    // start) waits for nothing; the limit only keeps a broken one from holding the test.
    auto settled = [&] {
        const std::string stat = read_file(proc + "/stat");
        const bool ended = stat.size() > stat.rfind(')') + 2 && stat[stat.rfind(')') + 2] == 'Z';
        return ended || soft_bound() != "unlimited" || read_file(proc + "/wchan").find("pipe_read") != std::string::npos;
    };
    for (int i = 0; i < 6000 && !settled(); ++i) std::this_thread::sleep_for(10ms);
    const std::string soft = soft_bound();
    // What the worker holds as it waits for its request: about what it held as it set its bound.
    std::uint64_t held_pages = 0;
    std::istringstream(read_file(proc + "/statm")) >> held_pages;
    const std::uint64_t held = held_pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    ::close(request[1]);  // the worker reads an empty request, answers and ends
    int status = 0;
    ASSERT_EQ(::waitpid(worker, &status, 0), worker);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    ASSERT_NE(soft, "unlimited") << "the worker kept the unlimited address space it inherited";
    ASSERT_FALSE(soft.empty());
    const std::uint64_t bound = std::stoull(soft);
    ASSERT_GT(held, 0u);
    ASSERT_GT(bound, held) << "the worker has no room left to read a picture in";
    // The whole address space is bounded, except under the sanitizer, whose reservations
    // before main fill terabytes of it: there only the room above them is.
    if (!kSanitizedBuild) {
        EXPECT_LE(bound, kWorkerAddressSpaceLimit);
    }
    EXPECT_LE(bound - held, kWorkerAddressSpaceLimit);
    // What decoding a picture may take leaves room in that bound for the engine and passes.
    EXPECT_LT(kPictureDecodeBudget, bound - held);
}

}  // namespace
}  // namespace vkr::input_ocr
