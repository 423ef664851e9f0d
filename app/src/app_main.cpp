#include "app_main.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app_context_thread.h"
#include "command_body_limits.h"
#include "command_list.h"
#include "data_backup/earlier_places.h"
#include "data_backup/pending_restore.h"
#include "data_backup/places.h"
#include "data_backup/retired_mark.h"
#include "data_backup/unfinished_work.h"
#include "data_path/data_dir_environment.h"
#include "data_path/data_path.h"
#include "data_path/startup_check.h"
#include "input_ocr/ocr_worker.h"
#include "ocr_qa_mode.h"
#include "platform/app_config.h"
#include "platform/assets.h"
#include "platform/bridge_guard.h"
#include "platform/instance_lock.h"
#include "platform/memory_policy.h"
#include "platform/window.h"
#include "program_mode.h"
#include "shell/command_runtime.h"
#include "shell/dispatcher.h"
#include "shell/managed_states.h"
#include "sync/data_gate.h"

namespace vkr {
namespace {

int startup_failure(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    return kStartupFailureStatus;
}

std::string startup_error_message(std::string_view cause) {
    return "Velkora Tessaro startup error: " + std::string(cause);
}

// The stop of a restore that cannot be completed: its code and, when known, what stopped
// it (a path and the cause), which the user needs to put the folders right.
std::string restore_blocked_message(std::string_view code, std::string_view printable_detail) {
    std::string message = "Data restore blocked; original data and recovery journal preserved: \"" + std::string(code) + "\"";
    if (!printable_detail.empty()) message += " (" + std::string(printable_detail) + ")";
    return message;
}

std::string restore_blocked_message(const Error& error) {
    return restore_blocked_message(error.code, platform::printable_for_log(error.detail));
}

std::string restore_blocked_message(std::string_view code, std::string_view path, std::string_view cause) {
    return restore_blocked_message(code, platform::printable_for_log(path) + ": " + std::string(cause));
}

// Whether an earlier version's restore journal still lies loose beside the data
// directory: a restore that waits, which a start must not leave behind. One that cannot
// be looked at counts as waiting.
bool earlier_restore_waits(const std::filesystem::path& data_dir) {
    auto parent = data_backup::data_parent(data_dir);
    if (!parent) return true;
    auto found = data_backup::present(*parent / data_backup::kPendingJournal);
    return !found || *found;
}

// Why commands do not work on the data directory once start-up is over.
std::string data_dir_refusal_message(std::string_view data_dir, const Error& error) {
    const std::string folder = platform::printable_for_log(data_dir);
    if (error.code == "INSTANCE_ALREADY_RUNNING") {
        return "Velkora Tessaro: the data directory " + folder +
               " is held by another running program; no command works on it here";
    }
    if (error.code == "DATA_DIR_MOVED") {
        return "Velkora Tessaro: the data directory " + folder +
               " is not the folder this program runs on (it was renamed, removed or replaced while the program "
               "runs); no command works until that folder is back in its place";
    }
    return "Velkora Tessaro: the data directory " + folder + " cannot be held: " + error.detail;
}

void report_earlier_places(const data_backup::EarlierPlaces& earlier) {
    for (const std::filesystem::path& removed : earlier.removed) {
        std::fprintf(stderr, "Velkora Tessaro: removed unfinished restore staging %s of an earlier version\n",
                     platform::printable_for_log(removed.string()).c_str());
    }
    for (const std::filesystem::path& moved : earlier.moved) {
        std::fprintf(stderr, "Velkora Tessaro: moved %s of an earlier version into the data directory's own place\n",
                     platform::printable_for_log(moved.string()).c_str());
    }
    for (const std::filesystem::path& left : earlier.left) {
        std::fprintf(stderr,
                     "Velkora Tessaro: left %s of an earlier version where it is (another data directory beside "
                     "this one may own it, or this one's own place holds its like already)\n",
                     platform::printable_for_log(left.string()).c_str());
    }
}

// How long a stop waits for the commands still running: the program ends within about a
// second of the request. Everyday commands finish well within it; a long one (a large
// backup, the reading of a screenshot) is not waited for.
constexpr std::chrono::milliseconds kRunningCommandsGrace{1000};

// Stops the runtime: a command not yet begun never runs, one running finishes. True when
// the running ones have finished within `grace` and the runtime has stopped; false leaves
// it stopping on a thread of its own, under commands that still run.
bool runtime_stopped_within(shell::CommandRuntime& runtime, std::chrono::milliseconds grace) {
    std::packaged_task<void()> stopping([&runtime] { runtime.stop(); });
    std::future<void> stopped = stopping.get_future();
    std::thread stopper(std::move(stopping));
    if (stopped.wait_for(grace) == std::future_status::ready) {
        stopper.join();
        return true;
    }
    stopper.detach();
    return false;
}

// Ends the program under commands that still run, as a power cut would: nothing they work
// on is closed or freed under them (the states, the stores they hold open, the pools they
// run on), and the end of the process stops them wherever they are. A store undoes what
// they had not committed; a backup or restore they had begun is cleared away or finished
// by the next start.
[[noreturn]] void end_under_running_commands(int status) {
    std::fprintf(stderr, "Velkora Tessaro: stopped while a command was still running; what it had not finished "
                         "is left undone\n");
    std::fflush(nullptr);
    std::_Exit(status);
}

int run_mode(ProgramMode mode) {
    switch (mode) {
        case ProgramMode::BuildInfo: {
            const std::string info = build_info_text();
            // A failed write changes nothing: the mode still ends normally.
            (void)std::fwrite(info.data(), 1, info.size(), stdout);
            (void)std::fflush(stdout);
            return 0;
        }
        case ProgramMode::OcrQaEquivalent:
            run_ocr_qa_equivalent();
            return 0;
        case ProgramMode::OcrWorker:
            ocr_worker_main();
            return 0;
        case ProgramMode::Desktop:
            break;
    }
    return 0;
}

int run_desktop() {
    const Result<std::string_view> came_from = prepare_data_dir_environment();
    if (!came_from) return startup_failure(came_from.error().code);

    // One window process per data directory, taken before a restore may move folders.
    // Whatever start-up cannot run on is refused here, before anything listens.
    std::optional<std::string> data_dir = environment_value(kDataDirVariable);
    platform::InstanceLock instance;
    if (data_dir) {
        if (Status setting = check_data_dir_setting(*data_dir, *came_from); !setting) {
            return startup_failure(startup_error_message(setting.error().detail));
        }
        // Resolved once: from here on the process and its children name the folder itself,
        // never the link the setting may go through.
        data_dir = resolved_data_dir(*data_dir);
        if (::setenv(std::string(kDataDirVariable).c_str(), data_dir->c_str(), 1) != 0) {
            return startup_failure(startup_error_message("cannot pin the data directory"));
        }
        auto locked = platform::acquire_single_instance_lock(*data_dir);
        if (!locked) {
            if (locked.error().code == "INSTANCE_ALREADY_RUNNING") {
                return startup_failure(platform::kAlreadyRunningMessage);
            }
            return startup_failure(startup_error_message(locked.error().detail));
        }
        instance = std::move(*locked);
        // A restore whose start ended right after its commit is finished further down; a
        // mark its backup brought in must not refuse its data before that.
        data_backup::remove_mark_the_restore_brought(*data_dir);
        // Checked with the folder held: a restore retires only a folder its program holds.
        if (Status in_use = data_backup::refuse_retired_folder(*data_dir); !in_use) {
            return startup_failure(startup_error_message(in_use.error().detail));
        }
        if (Status usable = check_data_dir_usable(*data_dir, *came_from); !usable) {
            return startup_failure(startup_error_message(usable.error().detail));
        }
        if (auto exposed = data_dir_exposure_warning(*data_dir)) std::fprintf(stderr, "%s\n", exposed->c_str());
        // An earlier version kept the restore journal and the backups loose beside the data
        // directory; they move into its own place once they are surely its own.
        auto earlier = data_backup::adopt_earlier_places(*data_dir);
        if (earlier) {
            report_earlier_places(*earlier);
        } else if (earlier_restore_waits(*data_dir)) {
            return startup_failure(restore_blocked_message(earlier.error()));
        } else {
            // Backups and records can stay where they are (a parent folder the program may
            // not write in, for one): the start needs none of them.
            std::fprintf(stderr, "Velkora Tessaro: left the files of an earlier version beside the data directory "
                                 "where they are: %s\n",
                         platform::printable_for_log(earlier.error().detail).c_str());
        }
        if (Status restored = complete_pending_restore(*data_dir); !restored) {
            const Error& failure = restored.error();
            auto place = data_backup::own_place(*data_dir);
            std::error_code ignored;
            if (!place || std::filesystem::exists(std::filesystem::symlink_status(*data_dir, ignored))) {
                return startup_failure(restore_blocked_message(failure));
            }
            return startup_failure(restore_blocked_message(
                failure.code, (*place / data_backup::kPendingJournal).string(),
                "the data directory " + platform::printable_for_log(*data_dir) +
                    " is missing and this restore could be neither finished nor undone" +
                    (failure.detail.empty() ? std::string() : " (" + platform::printable_for_log(failure.detail) + ")")));
        }
        // Going on without the data directory would let the first command put an empty
        // one where the data of a half-done restore belongs.
        auto interrupted = data_backup::interrupted_earlier_restore(*data_dir);
        if (!interrupted) return startup_failure(restore_blocked_message(interrupted.error()));
        if (*interrupted) {
            return startup_failure(restore_blocked_message(
                "RESTORE_AMBIGUOUS_STATE", (*interrupted)->journal.string(),
                "the data directory " + platform::printable_for_log(*data_dir) +
                    " is missing, and this restore, which moved data aside into " +
                    platform::printable_for_log((*interrupted)->retired.string()) +
                    ", cannot be shown to be its own; put the folders right and start again"));
        }
        // A restore puts a new folder in the data directory's place: that one is held now,
        // and a folder the first command creates is held as soon as it exists.
        if (Status held = instance.hold_folder(*data_dir); !held) {
            if (held.error().code == "INSTANCE_ALREADY_RUNNING") return startup_failure(platform::kAlreadyRunningMessage);
            return startup_failure(startup_error_message(held.error().detail));
        }
        set_data_dir_keeper([&instance, logged = std::string()](const std::filesystem::path& dir) mutable {
            Status kept = instance.keep_folder(dir.string());
            // The command answers only its code; the log names the folder and why, once
            // for as long as the same reason holds.
            std::string message = kept ? std::string() : data_dir_refusal_message(dir.string(), kept.error());
            if (!message.empty() && message != logged) std::fprintf(stderr, "%s\n", message.c_str());
            logged = std::move(message);
            return kept;
        });
        // Whatever the restore did, no staged restore waits any more.
        sync::data_gate().clear_restart_required_at_startup();
        // A backup, a staging or a build of a photo's tiles that a killed run left holds disk
        // space nothing else frees. (The folder's path says which work it was.) Each is said as
        // it goes, so a stop meanwhile still leaves the lines of what is gone.
        data_backup::remove_unfinished_work(*data_dir, data_backup::say_leftover);
        // An odd entry at a store's side file is said now, not first met by a command, and
        // again whenever a store is refused for one.
        for (const std::string& warning : odd_side_file_warnings(*data_dir)) std::fprintf(stderr, "%s\n", warning.c_str());
        say_refused_side_files(*data_dir);
        // A store a killed run left in the middle of a write is made whole by its first use;
        // that use comes now, before a backup (which only reads) can meet it.
        for (const std::string& failure : undo_stopped_writes(*data_dir)) std::fprintf(stderr, "%s\n", failure.c_str());
    }

    const std::vector<shell::Command> commands = command_list();
    shell::ManagedStates states = shell::register_managed_states();
    shell::CommandRuntime runtime(shell::default_worker_threads(), shell::kDefaultBlockingThreads);
    shell::Env env{states, runtime, platform::app_handle()};

    // The application context is built on its own large-stack thread before the window
    // exists; the window layer uses this one.
    std::optional<platform::AppContext> app_context;
    if (Status built = run_on_context_thread(
            [&app_context] { app_context = platform::build_app_context(platform::compiled_assets()); });
        !built) {
        return startup_failure(built.error().code);
    }

    platform::WindowOptions options;
    options.data_dir = data_dir.value_or(std::string());
    options.app_context = &*app_context;
    options.largest_body = largest_body_of;
    Status ran = platform::run_window(options, shell::make_command_handler(commands, env));
    int status = 0;
    if (!ran) {
        const Error& error = ran.error();
        status = startup_failure(startup_error_message(error.detail.empty() ? error.code : error.detail));
    }
    // The commands run on the states, the runtime and the data directory's keeper: they end
    // before any of them goes away, or the program ends without letting any go.
    if (!runtime_stopped_within(runtime, kRunningCommandsGrace)) end_under_running_commands(status);
    set_data_dir_keeper({});
    return status;
}

}  // namespace

int app_main(int argc, char** argv) {
    platform::share_one_heap();
    // Stores, backups, exports and photos hold customer data: whatever this program (or a
    // library under it, SQLite included) creates is for this user alone.
    ::umask(077);
    const ProgramMode mode = select_program_mode(
        std::span<const char* const>(const_cast<const char* const*>(argv), static_cast<std::size_t>(argc)));
    if (mode != ProgramMode::Desktop) return run_mode(mode);
    return run_desktop();
}

}  // namespace vkr
