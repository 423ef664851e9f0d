#include "input_ocr/worker_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "base/file_io.h"
#include "base/unique_fd.h"
#include "input_ocr/ocr_clock.h"
#include "input_ocr/ocr_limits.h"
#include "input_ocr/ocr_worker.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/broken_pipes.h"
#include "platform/program_paths.h"
#include "text/base64.h"

extern char** environ;

namespace vkr::input_ocr {
namespace {

constexpr std::string_view kImageInvalid = "IMAGE_INVALID";
constexpr std::string_view kImageLimit = "IMAGE_LIMIT";
constexpr std::string_view kStorageError = "INPUT_STORAGE_ERROR";
constexpr std::string_view kWorkerUnavailable = "OCR_WORKER_UNAVAILABLE";
constexpr std::string_view kCancelled = "TASK_CANCELLED";
constexpr std::string_view kTimeout = "OCR_TIMEOUT";
constexpr std::string_view kOutputLimit = "OCR_OUTPUT_LIMIT";

std::unexpected<Error> code(std::string_view text, std::string detail = {}) {
    return fail(std::string(text), std::move(detail));
}

// ---- request checks ------------------------------------------------------------------------

bool has_known_signature(std::string_view image) {
    constexpr std::string_view kPng("\x89PNG\r\n\x1a\n", 8);
    constexpr std::string_view kJpeg("\xFF\xD8\xFF", 3);
    if (image.size() >= kPng.size() && image.starts_with(kPng)) return true;
    return image.size() >= kJpeg.size() && image.starts_with(kJpeg);
}

// The parent keeps the decoded image only for these checks; the worker decodes the text
// again from the request it is fed.
Status check_request(const json::Value& request) {
    const json::Value* base64 = request.get("base64");
    if (base64 == nullptr || !base64->is_string()) return code(kImageInvalid);
    if (base64->if_string()->size() > kBase64TextLimit) return code(kImageLimit);
    const auto image = text::base64_decode(*base64->if_string());
    if (!image || image->size() > kDecodedImageLimit || !has_known_signature(*image)) return code(kImageInvalid);
    // Only a whole number above 3 is refused; any other kind passes and the worker reads it
    // as no rotation.
    const json::Value* rotation = request.get("rotation");
    if (rotation != nullptr && rotation->get_u64().value_or(0) > 3) return code(kImageInvalid);
    return ok();
}

// ---- starting the worker ----------------------------------------------------------------------

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

// A new pipe whose ends are closed on exec (a worker started meanwhile for another job must
// not inherit them, or that job's worker would never see the end of its input) and lie
// above the three standard descriptors (so that placing them there in the child is a real
// copy).
std::optional<Pipe> make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    Pipe pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
    for (UniqueFd* end : {&pipe.read_end, &pipe.write_end}) {
        if (end->get() > STDERR_FILENO) continue;
        const int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved < 0) return std::nullopt;
        end->reset(moved);
    }
    return pipe;
}

// The inherited environment with the launch's overrides in place of any entries of their
// names.
std::vector<std::string> worker_environment(const std::vector<std::string>& overrides) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
    for (const std::string& entry : overrides) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(entries, [&](const std::string& existing) { return existing.starts_with(name); });
        entries.push_back(entry);
    }
    return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts the worker with exactly three descriptors: the request pipe as standard input, the
// reply pipe as standard output and the null device as standard error. Signals start at
// their defaults and unblocked, whatever the calling thread had.
std::optional<pid_t> spawn_worker(const WorkerLaunch& launch, int stdin_end, int stdout_end) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (::posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
    if (::posix_spawnattr_init(&attributes) != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return std::nullopt;
    }
    sigset_t no_signals, all_signals;
    sigemptyset(&no_signals);
    sigfillset(&all_signals);
    const bool prepared =
        ::posix_spawn_file_actions_adddup2(&actions, stdin_end, STDIN_FILENO) == 0 &&
        ::posix_spawn_file_actions_adddup2(&actions, stdout_end, STDOUT_FILENO) == 0 &&
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
        ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0 &&
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
        ::posix_spawnattr_setsigmask(&attributes, &no_signals) == 0 &&
        ::posix_spawnattr_setsigdefault(&attributes, &all_signals) == 0;

    std::vector<std::string> argument_texts{launch.program};
    argument_texts.insert(argument_texts.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<std::string> environment_texts = worker_environment(launch.environment_overrides);
    std::vector<char*> argv = pointers_to(argument_texts);
    std::vector<char*> envp = pointers_to(environment_texts);

    pid_t pid = -1;
    const bool started =
        prepared && ::posix_spawn(&pid, launch.program.c_str(), &actions, &attributes, argv.data(), envp.data()) == 0;
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (!started) return std::nullopt;
    return pid;
}

// ---- the job ---------------------------------------------------------------------------------

// The worker process of one job: killed if asked, always reaped exactly once.
class WorkerProcess {
public:
    explicit WorkerProcess(pid_t pid) : pid_(pid) {}
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;
    ~WorkerProcess() { kill_and_reap(); }

    pid_t pid() const { return pid_; }
    void mark_reaped() { reaped_ = true; }
    // A failed kill changes nothing: the worker is reaped either way.
    void kill() {
        if (!reaped_) ::kill(pid_, SIGKILL);
    }
    void reap() {
        while (!reaped_) {
            if (::waitpid(pid_, nullptr, 0) == pid_ || errno != EINTR) reaped_ = true;
        }
    }
    void kill_and_reap() {
        kill();
        reap();
    }

private:
    pid_t pid_;
    bool reaped_ = false;
};

// The two pipe threads of a job. The feeder writes the request and closes the worker's
// input, so that the worker sees its end; the collector reads the reply up to one byte past
// the limit (enough to know it is too long) and closes its end.
class PipeThreads {
public:
    ~PipeThreads() { join(); }

    Status start(UniqueFd request_end, std::string request, UniqueFd reply_end) {
        try {
            feeder_ = std::thread([fd = std::move(request_end), text = std::move(request)]() mutable {
                try {
                    (void)write_all(fd.get(), text);  // a worker that stopped reading changes nothing here
                } catch (...) {
                }
            });
            collector_ = std::thread([this, fd = std::move(reply_end)]() mutable {
                try {
                    read_ok_ = static_cast<bool>(read_to_end_limited(fd.get(), kWorkerReplyLimit + 1, reply_));
                    fd.reset();
                    collector_ended_normally_ = true;
                } catch (...) {
                }
            });
        } catch (const std::system_error&) {
            return code(kWorkerUnavailable, "a pipe thread could not start");
        }
        return ok();
    }

    void join() {
        if (feeder_.joinable()) feeder_.join();
        if (collector_.joinable()) collector_.join();
    }

    bool collector_ended_normally() const { return collector_ended_normally_; }
    bool read_ok() const { return read_ok_; }
    std::string& reply() { return reply_; }

private:
    std::thread feeder_;
    std::thread collector_;
    std::string reply_;
    bool read_ok_ = false;
    bool collector_ended_normally_ = false;
};

// What the poll loop remembered when it stopped the worker.
enum class Stop { Exited, Cancelled, TimedOut };

Result<Stop> poll_until_stopped(WorkerProcess& worker, const std::atomic<bool>& cancel, const WorkerLaunch& launch,
                                OcrClock::time_point started) {
    while (true) {
        // The flag comes first: a cancel seen in the same poll as the exit still cancels.
        if (cancel.load()) {
            worker.kill();
            return Stop::Cancelled;
        }
        if (OcrClock::now() - started > launch.time_limit) {
            worker.kill();
            return Stop::TimedOut;
        }
        switch (launch.exit_test(worker.pid())) {
            case WorkerState::Ended:
                worker.mark_reaped();
                return Stop::Exited;
            case WorkerState::TestFailed:
                // The worker may still run. It is killed, reaped and its threads joined like
                // any other, so a job never leaves a worker behind or escapes the job limit.
                worker.kill();
                return code(kStorageError, "the worker's exit could not be tested");
            case WorkerState::Running:
                break;
        }
        std::this_thread::sleep_for(launch.poll_interval);
    }
}

Result<json::Value> evaluate_reply(PipeThreads& threads, Result<Stop> stop) {
    if (!stop) return std::unexpected(stop.error());
    if (!threads.collector_ended_normally()) return code(kWorkerUnavailable, "the collector ended abnormally");
    if (!threads.read_ok()) return code(kStorageError, "reading the reply failed");
    if (*stop == Stop::Cancelled) return code(kCancelled);
    if (*stop == Stop::TimedOut) return code(kTimeout);
    if (threads.reply().size() > kWorkerReplyLimit) return code(kOutputLimit);
    auto reply = json::json_value_from_str(threads.reply());
    if (!reply) return code(kWorkerUnavailable, "the reply is not JSON");
    if (reply->is_null()) return json::Value(json::Object{});
    if (!reply->is_object()) return code(kWorkerUnavailable, "the reply is not an object");
    if (const json::Value* error = reply->get("error"); error && error->is_string()) {
        return fail(*error->if_string());
    }
    return std::move(*reply);
}

}  // namespace

WorkerState test_worker_exit(pid_t worker) {
    while (true) {
        const pid_t found = ::waitpid(worker, nullptr, WNOHANG);
        if (found == worker) return WorkerState::Ended;
        if (found == 0) return WorkerState::Running;
        if (errno != EINTR) return WorkerState::TestFailed;
    }
}

Result<json::Value> run_ocr_worker(const json::Value& request, const std::atomic<bool>& cancel,
                                   const WorkerLaunch& launch) {
    const auto t0 = OcrClock::now();
    VKR_TRY(check_request(request));
    const double validation_ms = milliseconds_since(t0);
    const auto t1 = OcrClock::now();

    if (launch.program.empty()) return code(kStorageError, "no executable");
    if (launch.program == "/proc/self/exe" && !executable_path()) {
        return code(kStorageError, "the running executable cannot be found");
    }
    // Serialised before the worker starts, so that a failure here leaves no worker behind.
    std::string request_text = json::compact_json_text(request);

    platform::make_broken_pipes_harmless();
    auto to_worker = make_pipe();
    auto from_worker = make_pipe();
    if (!to_worker || !from_worker) return code(kWorkerUnavailable, "no pipe");
    // Declared before the worker, so that on any way out the worker is killed and reaped
    // first: its end closes the pipes, which is what lets both threads end and be joined.
    PipeThreads threads;
    const auto pid = spawn_worker(launch, to_worker->read_end.get(), from_worker->write_end.get());
    if (!pid) return code(kWorkerUnavailable, "the worker did not start");
    WorkerProcess worker(*pid);
    to_worker->read_end.reset();
    from_worker->write_end.reset();

    if (Status started = threads.start(std::move(to_worker->write_end), std::move(request_text),
                                       std::move(from_worker->read_end));
        !started) {
        worker.kill_and_reap();
        return std::unexpected(started.error());
    }
    const auto t2 = OcrClock::now();  // the worker and both pipe threads run
    Result<Stop> stop = poll_until_stopped(worker, cancel, launch, t2);
    worker.reap();
    threads.join();

    json::Value reply = VKR_TRY(evaluate_reply(threads, std::move(stop)));
    const json::Value* worker_timing = reply.get("worker_timing");
    json::Value stage_timing = json::Object{
        {"validation_ms", validation_ms},
        {"primary_process_ms", milliseconds_since(t1)},
        {"primary_worker", worker_timing ? *worker_timing : json::Value()},
        {"fallback_ms", 0.0},
        {"native_ocr_total_ms", milliseconds_since(t0)},
    };
    json::Object& members = reply.as_object();
    members.insert("stage_timing", std::move(stage_timing));
    const auto whole_ms = std::chrono::duration_cast<std::chrono::milliseconds>(OcrClock::now() - t2).count();
    members.insert("duration_ms", static_cast<std::uint64_t>(whole_ms));
    return reply;
}

}  // namespace vkr::input_ocr
