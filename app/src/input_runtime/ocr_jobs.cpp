#include "input_runtime/ocr_jobs.h"

#include <algorithm>
#include <memory>
#include <string>

namespace vkr::input {
namespace {

using JobTable = std::map<std::string, std::shared_ptr<InputJob>>;

constexpr std::string_view kInvalidJob = "INVALID_JOB";
constexpr std::string_view kStorageError = "INPUT_STORAGE_ERROR";
constexpr std::size_t kMaxJobIdBytes = 64;

// Runs `work` on the table under its lock. A lock broken by an earlier holder is answered
// "INPUT_STORAGE_ERROR" (the table may be half changed); what the work answers is passed on.
template <typename Work>
auto with_job_table(shell::InputState& jobs, Work&& work) {
    bool reached = false;
    auto outcome = jobs.with([&](JobTable& table) {
        reached = true;
        return work(table);
    });
    if (!outcome && !reached) return decltype(outcome)(fail(std::string(kStorageError), "job table lock broken"));
    return outcome;
}

// `ocr` takes any characters; `cancel` only those a page-made id has, so that a cancel can
// never name a job with an id no page would send.
Result<std::string> job_id_of(const json::Value& data, bool plain_characters_only) {
    const json::Value* member = data.get("job_id");
    const auto* id = member ? member->if_string() : nullptr;
    if (id == nullptr || id->empty() || id->size() > kMaxJobIdBytes) return fail(std::string(kInvalidJob), "job_id");
    const auto plain = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    };
    if (plain_characters_only && !std::ranges::all_of(*id, plain)) return fail(std::string(kInvalidJob), "job_id");
    return *id;
}

std::size_t count_running(const JobTable& table, bool running) {
    return static_cast<std::size_t>(
        std::ranges::count_if(table, [&](const auto& entry) { return entry.second->running == running; }));
}

// A job entered in the table, taken out again when the action ends - also when it ends by
// a throw, so that a lost call never holds one of the two places for good.
class EnteredJob {
public:
    EnteredJob(shell::InputState& jobs, std::string id, std::shared_ptr<InputJob> job)
        : jobs_(jobs), id_(std::move(id)), job_(std::move(job)) {}
    EnteredJob(const EnteredJob&) = delete;
    EnteredJob& operator=(const EnteredJob&) = delete;
    ~EnteredJob() {
        if (job_) (void)leave();  // only on a throw; the table's own fault then goes with it
    }

    const std::atomic<bool>& cancel_flag() const { return job_->cancel_requested; }

    // Removes the entry. Nothing else can have put another entry under this id meanwhile: a
    // running entry is never replaced, and only markers are ever evicted.
    Status leave() {
        std::shared_ptr<InputJob> job = std::move(job_);
        return with_job_table(jobs_, [&](JobTable& table) {
            if (auto found = table.find(id_); found != table.end() && found->second == job) table.erase(found);
        });
    }

private:
    shell::InputState& jobs_;
    std::string id_;
    std::shared_ptr<InputJob> job_;
};

Result<std::shared_ptr<InputJob>> enter_ocr_job(shell::InputState& jobs, const std::string& id) {
    return with_job_table(jobs, [&](JobTable& table) -> Result<std::shared_ptr<InputJob>> {
        if (auto found = table.find(id); found != table.end()) {
            if (found->second->running) return fail("OCR_BUSY", "a job of this id runs");
            table.erase(found);  // the marker has done its work
            return fail("TASK_CANCELLED", "cancelled before it started");
        }
        if (count_running(table, true) >= kMaxRunningOcrJobs) return fail("OCR_BUSY", "two jobs run");
        auto job = std::make_shared<InputJob>();
        job->created = std::chrono::steady_clock::now();
        job->running = true;
        table.emplace(id, job);
        return job;
    });
}

}  // namespace

Result<json::Value> run_ocr_job(shell::CommandRuntime& runtime, shell::InputState& jobs, const json::Value& data,
                                const OcrRun& run) {
    std::string id = VKR_TRY(job_id_of(data, false));
    std::shared_ptr<InputJob> job = VKR_TRY(enter_ocr_job(jobs, id));
    EnteredJob entered(jobs, std::move(id), std::move(job));
    Result<json::Value> result =
        runtime.run_blocking([&] { return run(data, entered.cancel_flag()); }, "OCR_WORKER_UNAVAILABLE");
    VKR_TRY(entered.leave());  // a broken table: the worker's result is dropped
    return result;
}

Result<json::Value> cancel_ocr_job(shell::InputState& jobs, const json::Value& data) {
    std::string id = VKR_TRY(job_id_of(data, true));
    VKR_TRY(with_job_table(jobs, [&](JobTable& table) {
        if (auto found = table.find(id); found != table.end()) {
            found->second->cancel_requested.exchange(true);
            return;
        }
        if (count_running(table, false) >= kMaxCancelMarkers) {
            auto oldest = table.end();
            for (auto entry = table.begin(); entry != table.end(); ++entry) {
                if (entry->second->running) continue;
                if (oldest == table.end() || entry->second->created < oldest->second->created) oldest = entry;
            }
            table.erase(oldest);
        }
        auto marker = std::make_shared<InputJob>();
        marker->created = std::chrono::steady_clock::now();
        marker->cancel_requested = true;
        table.emplace(std::move(id), std::move(marker));
    }));
    return json::Value(json::Object{{"cancel_requested", true}});
}

}  // namespace vkr::input
