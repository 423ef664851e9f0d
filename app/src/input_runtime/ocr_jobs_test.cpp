// The OCR job table with scripted runs in place of the worker: two jobs at once, refusals of
// a third and of a repeated id, cancels that come before, during and for jobs never entered,
// the marker limit, job ids, and a table whose lock broke.
#include "input_runtime/ocr_jobs.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "json/writer.h"

namespace vkr::input {
namespace {

using namespace std::chrono_literals;

// Runs that start, then wait until released or cancelled (polling the flag as the worker's
// runner does), and answer their job id. The wait is bounded so that a test that fails
// before it releases them still ends.
class ScriptedRuns {
public:
    OcrRun run() {
        return [this](const json::Value& request, const std::atomic<bool>& cancel) -> Result<json::Value> {
            std::unique_lock lock(mutex_);
            ++started_;
            changed_.notify_all();
            const auto give_up = std::chrono::steady_clock::now() + 20s;
            while (!released_) {
                if (cancel.load()) return fail("TASK_CANCELLED");
                if (std::chrono::steady_clock::now() > give_up) return fail("NEVER_RELEASED");
                changed_.wait_for(lock, 1ms);
            }
            return json::Value(json::Object{{"job", *request.get("job_id")}});
        };
    }
    // Bounded, so that a run that never starts fails the test rather than hanging it.
    bool wait_until_started(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return started_ >= count; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int started() {
        std::lock_guard lock(mutex_);
        return started_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    bool released_ = false;
};

std::string answer_of(const Result<json::Value>& result) {
    return result ? json::compact_json_text(*result) : result.error().code;
}

class OcrJobs : public ::testing::Test {
protected:
    shell::CommandRuntime runtime{6, 6};
    shell::InputState jobs;
    ScriptedRuns runs;

    ~OcrJobs() override {
        runs.release();
        runtime.stop();
    }

    std::string ocr(const json::Value& id, const OcrRun& run) {
        return answer_of(run_ocr_job(runtime, jobs, json::Object{{"job_id", id}, {"base64", "x"}}, run));
    }
    std::string ocr(const json::Value& id) { return ocr(id, runs.run()); }
    std::future<std::string> ocr_in_background(std::string id) {
        return std::async(std::launch::async, [this, id] { return ocr(id); });
    }
    std::string cancel(const json::Value& id) {
        return answer_of(cancel_ocr_job(jobs, json::Object{{"job_id", id}}));
    }
    // Entries of the table: running ones, and markers (each with its flag set).
    using Counts = std::pair<std::size_t, std::size_t>;
    Counts entries() {
        std::size_t running = 0, markers = 0;
        EXPECT_TRUE(jobs.with([&](auto& table) {
            for (const auto& [id, job] : table) {
                ++(job->running ? running : markers);
                if (!job->running) {
                    EXPECT_TRUE(job->cancel_requested.load()) << id;
                }
            }
        }));
        return {running, markers};
    }
    bool has_entry(const std::string& id) {
        return jobs.with([&](auto& table) { return table.contains(id); }).value();
    }
};

constexpr std::string_view kCancelled = R"({"cancel_requested":true})";

TEST_F(OcrJobs, TwoJobsRunWhileAThirdAndARepeatedIdAreRefused) {
    auto a = ocr_in_background("a");
    ASSERT_TRUE(runs.wait_until_started(1));
    EXPECT_EQ(ocr("a"), "OCR_BUSY") << "the same id as a running job, with one job running";
    auto b = ocr_in_background("b");
    ASSERT_TRUE(runs.wait_until_started(2));
    EXPECT_EQ(ocr("c"), "OCR_BUSY");
    EXPECT_EQ(entries(), Counts(2, 0));
    EXPECT_EQ(runs.started(), 2);

    runs.release();
    EXPECT_EQ(a.get(), R"({"job":"a"})");
    EXPECT_EQ(b.get(), R"({"job":"b"})");
    EXPECT_EQ(entries(), Counts(0, 0));
    EXPECT_EQ(ocr("c"), R"({"job":"c"})") << "a place is free again";
}

TEST_F(OcrJobs, ACancelStopsTheRunningJobAndTheEntryGoesWithIt) {
    auto a = ocr_in_background("a");
    ASSERT_TRUE(runs.wait_until_started(1));
    EXPECT_EQ(cancel("a"), kCancelled);
    EXPECT_EQ(a.get(), "TASK_CANCELLED");
    EXPECT_EQ(entries(), Counts(0, 0)) << "no marker is left for a job that ran";
    runs.release();
    EXPECT_EQ(ocr("a"), R"({"job":"a"})");
    // A cancel after its job ended leaves a marker like any other.
    EXPECT_EQ(cancel("a"), kCancelled);
    EXPECT_EQ(entries(), Counts(0, 1));
}

TEST_F(OcrJobs, ACancelBeforeItsJobLeavesAMarkerTheJobFinds) {
    EXPECT_EQ(cancel("early"), kCancelled);
    EXPECT_EQ(cancel("early"), kCancelled) << "a second cancel finds the marker";
    EXPECT_EQ(entries(), Counts(0, 1));
    EXPECT_EQ(ocr("early"), "TASK_CANCELLED");
    EXPECT_EQ(runs.started(), 0) << "no worker ran";
    EXPECT_EQ(entries(), Counts(0, 0));
    runs.release();
    EXPECT_EQ(ocr("early"), R"({"job":"early"})") << "the marker was used up";
}

TEST_F(OcrJobs, TheSeventeenthMarkerEvictsTheOldestAndNeverARunningJob) {
    auto a = ocr_in_background("a");
    auto b = ocr_in_background("b");
    ASSERT_TRUE(runs.wait_until_started(2));
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(cancel("m" + std::to_string(100 + i)), kCancelled);
        std::this_thread::sleep_for(1us);  // distinct instants
    }
    EXPECT_EQ(entries(), Counts(2, 16));
    EXPECT_FALSE(has_entry("m100"));
    EXPECT_TRUE(has_entry("m101"));
    EXPECT_TRUE(has_entry("m116"));
    runs.release();
    EXPECT_EQ(a.get(), R"({"job":"a"})");
    EXPECT_EQ(b.get(), R"({"job":"b"})");
    EXPECT_EQ(ocr("m100"), R"({"job":"m100"})");
    EXPECT_EQ(ocr("m101"), "TASK_CANCELLED");
}

TEST_F(OcrJobs, JobIdsOfOcrAndTheStricterOnesOfCancel) {
    runs.release();
    struct Case {
        json::Value id;
        const char* ocr;  // the answer of `ocr`: its reply, or a code
        const char* cancel;
    } cases[] = {
        {"job 1 \xC3\xBC", R"({"job":"job 1 ü"})", "INVALID_JOB"},
        {std::string(64, 'a'), nullptr, kCancelled.data()},
        {std::string(63, 'a') + "\xC3\xBC", "INVALID_JOB", "INVALID_JOB"},  // 65 bytes
        {std::string(65, 'a'), "INVALID_JOB", "INVALID_JOB"},
        {"", "INVALID_JOB", "INVALID_JOB"},
        {"A-z_09", R"({"job":"A-z_09"})", kCancelled.data()},
        {"a.b", R"({"job":"a.b"})", "INVALID_JOB"},
        {7, "INVALID_JOB", "INVALID_JOB"},
        {json::Value(), "INVALID_JOB", "INVALID_JOB"},
    };
    for (const Case& c : cases) {
        const std::string id_text = json::compact_json_text(c.id);
        if (c.ocr) {
            EXPECT_EQ(ocr(c.id), c.ocr) << id_text;
        }
        EXPECT_EQ(cancel(c.id), c.cancel) << id_text;
    }
    EXPECT_EQ(ocr(std::string(64, 'b')), R"({"job":")" + std::string(64, 'b') + R"("})");
    // `data` that is no object has no job id.
    EXPECT_EQ(answer_of(run_ocr_job(runtime, jobs, json::Value("job"), runs.run())), "INVALID_JOB");
    EXPECT_EQ(answer_of(cancel_ocr_job(jobs, json::Value())), "INVALID_JOB");
}

TEST_F(OcrJobs, FailedRunsAndRunsThatThrowLeaveNoEntry) {
    const OcrRun refused = [](const json::Value&, const std::atomic<bool>&) -> Result<json::Value> {
        return fail("IMAGE_INVALID");
    };
    const OcrRun throwing = [](const json::Value&, const std::atomic<bool>&) -> Result<json::Value> {
        throw std::runtime_error("lost");
    };
    EXPECT_EQ(ocr("a", refused), "IMAGE_INVALID");
    EXPECT_EQ(ocr("a", throwing), "OCR_WORKER_UNAVAILABLE");
    EXPECT_EQ(entries(), Counts(0, 0));
    runs.release();
    EXPECT_EQ(ocr("a"), R"({"job":"a"})");
}

TEST_F(OcrJobs, ABrokenTableAnswersAStorageErrorAndDropsTheResultOfTheRunningJob) {
    auto break_the_table = [&] {
        try {
            (void)jobs.with([](auto&) -> Status { throw std::runtime_error("a holder failed"); });
        } catch (const std::runtime_error&) {
        }
    };
    const OcrRun breaking = [&](const json::Value&, const std::atomic<bool>&) -> Result<json::Value> {
        break_the_table();
        return json::Value(json::Object{{"read", true}});
    };
    EXPECT_EQ(ocr("a", breaking), "INPUT_STORAGE_ERROR");
    EXPECT_EQ(ocr("b"), "INPUT_STORAGE_ERROR");
    EXPECT_EQ(cancel("b"), "INPUT_STORAGE_ERROR");
    EXPECT_EQ(runs.started(), 0);
    // The id checks still come first.
    EXPECT_EQ(cancel("b c"), "INVALID_JOB");
}

}  // namespace
}  // namespace vkr::input
