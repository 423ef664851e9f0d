// Passes at the same time: the first pass beside the x2 pair, each recovery step's passes
// together, outcomes always in the order asked, and a failed first pass that ends the run
// even when the pair has already begun.
#include "input_ocr/pass_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <set>

#include "input_ocr/pass_runner.h"
#include "input_ocr/scripted_passes_for_tests.h"

namespace vkr::input_ocr {
namespace {

using namespace testing;

const recognition_db::PackSource kPacks = recognition_db::PackSource::compiled_in_only();

// Passes that wait until every name of `together` has been asked, so a run only ends when
// they were in flight at the same time (or, after a time-out, reports that they were not).
class Rendezvous {
public:
    explicit Rendezvous(std::set<std::string> together) : together_(std::move(together)) {}

    PassRecognizer recognizer(std::function<Result<json::Value>(const OcrPassRequest&)> after) {
        return [this, after](const OcrPassRequest& request) -> Result<json::Value> {
            const std::string name = describe(request);
            if (request.before_recognition) request.before_recognition();
            std::unique_lock lock(mutex_);
            asked_.insert(name);
            changed_.notify_all();
            if (together_.contains(name)) {
                const bool met = changed_.wait_for(lock, std::chrono::seconds(20), [&] {
                    return std::includes(asked_.begin(), asked_.end(), together_.begin(), together_.end());
                });
                if (!met) missed_ = true;
            }
            lock.unlock();
            return after(request);
        };
    }
    bool met() const { return !missed_; }

private:
    std::set<std::string> together_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> asked_;
    bool missed_ = false;
};

Result<json::Value> reads_everything(const OcrPassRequest& request) { return scripted_pass(request, kEverything, {}, 0); }

TEST(PassPool, WithProcessorsToSpareTheFirstPassAndThePairRecogniseAtTheSameTime) {
    Rendezvous three({"x1", "x2", "x2 otsu"});
    const json::Value result = ocr_run_passes(three.recognizer(reads_everything), 8, kPacks).value();
    EXPECT_TRUE(three.met());
    EXPECT_EQ(result.get("passes")->as_array().size(), 3u);
    EXPECT_EQ(*result.get("worker_timing")->get("initial_pair_parallel"), json::Value(true));
}

TEST(PassPool, AFirstPassThatFailsWhileThePairRunsStillEndsTheRunWithItsCode) {
    std::atomic<int> asked{0};
    const PassRecognizer fails_first = [&](const OcrPassRequest& request) -> Result<json::Value> {
        ++asked;
        if (request.before_recognition) {
            request.before_recognition();  // the pair may begin now
            return fail("OCR_EXECUTION_FAILED");
        }
        return reads_everything(request);
    };
    const auto result = ocr_run_passes(fails_first, 8, kPacks);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "OCR_EXECUTION_FAILED");
    EXPECT_LE(asked.load(), 3);
}

TEST(PassPool, OutcomesComeInTheOrderAskedAndAThrowingPassFailsAlone) {
    Rendezvous both({"x3 field", "x4 field"});
    const PassRecognizer recognize = both.recognizer([](const OcrPassRequest& request) -> Result<json::Value> {
        if (request.scale == 4) throw std::runtime_error("engine fault");
        return reads_everything(request);
    });
    const OcrPassRequest requests[] = {{.scale = 3, .field_recovery = true}, {.scale = 4, .field_recovery = true}};
    PassPool pool(recognize, 2);
    const auto outcomes = pool.run_all(requests);
    EXPECT_TRUE(both.met());
    ASSERT_EQ(outcomes.size(), 2u);
    ASSERT_TRUE(outcomes[0]);
    EXPECT_EQ(*outcomes[0]->get("scale"), json::Value(3.0));
    ASSERT_FALSE(outcomes[1]);
    EXPECT_EQ(outcomes[1].error().code, "OCR_EXECUTION_FAILED");
}

TEST(PassPool, ThreeProcessorsOrFewerGetNoHelpers) {
    EXPECT_EQ(pass_helpers_for(std::nullopt), 0u);
    EXPECT_EQ(pass_helpers_for(3), 0u);
    EXPECT_EQ(pass_helpers_for(4), kMaxPassesAtOnce - 1);
}

}  // namespace
}  // namespace vkr::input_ocr
