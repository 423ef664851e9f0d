#include "platform/window.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/app_config.h"
#include "platform/beside_data_dir.h"
#include "platform/bridge.h"
#include "platform/instance_lock_fd.h"
#include "platform/restart_handover.h"
#include "platform/window_launch.h"

extern char** environ;

namespace vkr::platform {
namespace {

using namespace std::chrono_literals;

// One pipe wakes the window loop: signal handlers, restart requests and the end of the
// window process each write a byte, and the loop then reads the flags.
int g_wake_pipe[2] = {-1, -1};
std::once_flag g_wake_once;
volatile sig_atomic_t g_stop_requested = 0;
std::atomic<bool> g_restart_requested{false};

void ensure_wake_pipe() {
    std::call_once(g_wake_once, [] {
        if (::pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_wake_pipe[0] = g_wake_pipe[1] = -1;
    });
}

void wake(char why) {
    if (g_wake_pipe[1] >= 0) {
        [[maybe_unused]] ssize_t n = ::write(g_wake_pipe[1], &why, 1);
    }
}

extern "C" void on_stop_signal(int) {
    int saved = errno;
    g_stop_requested = 1;
    wake('s');
    errno = saved;
}

// The bridge of the running window loop, while there is one. A restart must stop the
// bridge from answering "BRIDGE_NO_REPLY" to a call that ends unanswered (the "restart"
// that is never answered lets go of its call at once, on its own thread), and that has to
// happen before the asking thread lets go of its call, not whenever the loop wakes.
std::mutex g_active_bridge_lock;
Bridge* g_active_bridge = nullptr;

class ActiveBridge {
public:
    explicit ActiveBridge(Bridge& bridge) {
        std::lock_guard lock(g_active_bridge_lock);
        g_active_bridge = &bridge;
    }
    ~ActiveBridge() {
        std::lock_guard lock(g_active_bridge_lock);
        g_active_bridge = nullptr;
    }
    ActiveBridge(const ActiveBridge&) = delete;
    ActiveBridge& operator=(const ActiveBridge&) = delete;
};

class ProcessAppHandle final : public AppHandle {
public:
    void request_restart() override {
        {
            std::lock_guard lock(g_active_bridge_lock);
            if (g_active_bridge != nullptr) g_active_bridge->hold_unanswered_calls();
        }
        g_restart_requested = true;
        ensure_wake_pipe();
        wake('r');
    }
};

// SIGINT/SIGTERM end the loop in an orderly way for as long as the window runs.
class StopSignals {
public:
    StopSignals() {
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, &old_int_);
        ::sigaction(SIGTERM, &action, &old_term_);
    }
    ~StopSignals() {
        ::sigaction(SIGINT, &old_int_, nullptr);
        ::sigaction(SIGTERM, &old_term_, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction old_int_ {};
    struct sigaction old_term_ {};
};

std::vector<char*> as_argv(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

std::vector<std::string> environment_snapshot() {
    std::vector<std::string> out;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
    return out;
}

// Starts a program in its own process group (a Ctrl-C meant for us does not reach it;
// we end it ourselves), with its output away from our standard output, whose first line
// belongs to the listening address, and with no descriptor of ours but the three.
pid_t spawn_quietly(std::vector<std::string> command) {
    std::vector<std::string> env_strings = environment_snapshot();
    std::vector<char*> argv = as_argv(command);
    std::vector<char*> envp = as_argv(env_strings);
    int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        if (null_fd >= 0) {
            ::dup2(null_fd, STDIN_FILENO);
            ::dup2(null_fd, STDOUT_FILENO);
            ::dup2(null_fd, STDERR_FILENO);
        }
        ::close_range(3, ~0U, 0);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (null_fd >= 0) ::close(null_fd);
    return pid;
}

// The app window: a browser process we started and whose end ends the application.
class WindowProcess {
public:
    WindowProcess() = default;
    WindowProcess(const WindowProcess&) = delete;
    WindowProcess& operator=(const WindowProcess&) = delete;
    ~WindowProcess() { close(5s); }

    bool start(std::vector<std::string> command) {
        pid_ = spawn_quietly(std::move(command));
        if (pid_ <= 0) return false;
        waiter_ = std::thread([this] {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            exited_ = true;
            wake('w');
        });
        return true;
    }

    bool running() const { return pid_ > 0 && !exited_; }
    bool ended() const { return pid_ > 0 && exited_; }

    // Asks the browser to close (it saves the page's storage on the way out), and makes
    // sure after `patience` that it did.
    void close(std::chrono::milliseconds patience) {
        if (pid_ <= 0) return;
        if (!exited_) {
            ::kill(pid_, SIGTERM);
            auto deadline = std::chrono::steady_clock::now() + patience;
            while (!exited_ && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
            if (!exited_) ::kill(pid_, SIGKILL);
        }
        if (waiter_.joinable()) waiter_.join();
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::atomic<bool> exited_{false};
    std::thread waiter_;
};

// A folder of ours that no other user can enter: created 0700, or, when it exists, a real
// folder (not a link) owned by us, narrowed to 0700.
bool is_private_folder(const std::string& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
    return (info.st_mode & 077) == 0 || ::chmod(folder.c_str(), 0700) == 0;
}

// Whether the folder holds nothing but what the program keeps in an own place; a folder
// that cannot be read is not taken for one.
bool holds_only_own_place_entries(const std::string& folder) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return false;
    bool only_own = true;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != ".." && !is_own_place_entry(name)) only_own = false;
    }
    ::closedir(listing);
    return only_own;
}

std::string prepare_profile_dir(std::string_view data_dir) {
    std::string profile = window_profile_dir(data_dir);
    if (!profile.empty()) {
        const std::string place = std::filesystem::path(profile).parent_path().string();
        ::mkdir(place.c_str(), 0700);
        // A folder of the own place's name that holds anything else may be another data
        // directory: the window keeps out of it.
        if (holds_only_own_place_entries(place) && is_private_folder(place)) {
            ::mkdir(profile.c_str(), 0700);
            if (is_private_folder(profile)) return profile;
        }
    }
    // Without a data directory (or beside one whose own place is not ours alone) the
    // window gets a throw-away profile of its own.
    std::string scratch = std::filesystem::temp_directory_path().string() + "/vkr-window-XXXXXX";
    if (::mkdtemp(scratch.data()) == nullptr) return {};
    return scratch;
}

// The page in the window's profile folder that forwards to the launch address (see
// window_launch.h). The bridge removes it once the code is traded for the session, from
// its own thread; the window loop removes it at the end, or before a restart.
class LaunchPage {
public:
    LaunchPage() = default;
    LaunchPage(const LaunchPage&) = delete;
    LaunchPage& operator=(const LaunchPage&) = delete;
    ~LaunchPage() { remove(); }

    // Writes the page into `folder` (private: see is_private_folder) and returns its file:
    // URL; empty when it cannot be written, or when the code is already spent.
    std::string write(const std::string& folder, std::string_view launch_url) {
        std::lock_guard lock(mutex_);
        if (spent_) return {};
        const std::string path = folder + "/" + std::string(kLaunchPageName);
        ::unlink(path.c_str());  // a page left by a run that ended abruptly
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return {};
        const std::string page = launch_forwarding_page(launch_url);
        const bool written = ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
        ::close(fd);
        if (!written) {
            ::unlink(path.c_str());
            return {};
        }
        path_ = path;
        return file_url(path);
    }

    void remove() {
        std::lock_guard lock(mutex_);
        spent_ = true;
        if (!path_.empty()) ::unlink(path_.c_str());
        path_.clear();
    }

private:
    std::mutex mutex_;
    bool spent_ = false;
    std::string path_;
};

// What opened the page: our own app window, the desktop's browser, or nothing.
enum class Opened { None, AppWindow, ExternalBrowser };

Opened open_window(WindowProcess& window, const WindowOptions& options, const AppContext& context,
                   LaunchPage& launch_page, const std::string& url) {
    if (inherited_handover().external_window) return Opened::ExternalBrowser;
    if (!has_display(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"))) {
        std::fprintf(stderr, "No display: open the address above in a browser on this machine.\n");
        return Opened::None;
    }
    const char* path = std::getenv("PATH");
    const std::string browser = find_program({"chromium", "chromium-browser"}, path);
    const std::string opener = find_program({"xdg-open"}, path);
    const std::string profile = browser.empty() && opener.empty() ? std::string() : prepare_profile_dir(options.data_dir);
    const std::string page = profile.empty() ? std::string() : launch_page.write(profile, url);
    if (!browser.empty() && !page.empty() &&
        window.start(app_window_command(browser, page, profile, context.configuration.window))) {
        return Opened::AppWindow;
    }
    if (!opener.empty() && !page.empty()) {
        pid_t pid = spawn_quietly({opener, page});
        if (pid > 0) {
            // xdg-open hands the page to the desktop's browser and ends at once; its end
            // says nothing about the page, so only reap it.
            std::thread([pid] {
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
            return Opened::ExternalBrowser;
        }
    }
    std::fprintf(stderr, "No browser could be opened: open the address above in a browser on this machine.\n");
    return Opened::None;
}

std::vector<std::string> own_command_line() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

// Every descriptor but the standard three and the hand-over's (the instance locks, the
// secret's pipe) closes on exec: the next image must not inherit connections, the
// listening socket or store files.
void prepare_descriptors_for_exec(std::initializer_list<int> keep) {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return;
    int own = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd <= STDERR_FILENO || fd == own) continue;
        int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (flags < 0) continue;
        const bool kept = std::find(keep.begin(), keep.end(), static_cast<int>(fd)) != keep.end();
        flags = kept ? (flags & ~FD_CLOEXEC) : (flags | FD_CLOEXEC);
        ::fcntl(static_cast<int>(fd), F_SETFD, flags);
    }
    ::closedir(dir);
}

Status restart_process(Bridge& bridge, WindowProcess& window, LaunchPage& launch_page, Opened opened) {
    // The reply of the command that asked has been given; let it and any other given
    // reply reach the page. Calls still waiting for an answer end with this process.
    bridge.hold_unanswered_calls();
    bridge.wait_for_written_replies(3s);
    // Our window closes and the next image opens a fresh one, as a restarted desktop
    // application would; a page in the desktop's browser keeps its session instead.
    window.close(5s);
    launch_page.remove();

    RestartHandover next;
    next.session_fd = VKR_TRY(secret_pipe(bridge.session_secret()));
    next.lock_fd = held_instance_lock_fd();
    next.folder_lock_fd = held_data_folder_lock_fd();
    next.external_window = opened == Opened::ExternalBrowser;
    std::vector<std::string> env_strings = restart_environment(environment_snapshot(), next, bridge.port());
    std::vector<std::string> args = own_command_line();
    if (args.empty()) return fail("RESTART_FAILED", "cannot read the command line");

    std::vector<char*> argv = as_argv(args);
    std::vector<char*> envp = as_argv(env_strings);
    prepare_descriptors_for_exec({next.lock_fd, next.folder_lock_fd, next.session_fd});
    std::fflush(nullptr);
    ::execve("/proc/self/exe", argv.data(), envp.data());
    const int error = errno;
    ::close(next.session_fd);
    return fail("RESTART_FAILED", std::string("exec failed: ") + std::strerror(error));
}

}  // namespace

AppHandle& app_handle() {
    static ProcessAppHandle handle;
    return handle;
}

Status run_window(const WindowOptions& options, CommandHandler handler) {
    std::uint16_t port = VKR_TRY(parse_bridge_port(std::getenv("VKR_BRIDGE_PORT")));
    const AppContext context =
        options.app_context != nullptr ? *options.app_context : build_app_context(compiled_assets());

    ensure_wake_pipe();
    if (g_wake_pipe[0] < 0) return fail("BRIDGE_BIND", "cannot create the window loop's pipe");
    StopSignals stop_signals;

    BridgeOptions bridge_options;
    bridge_options.port = port;
    bridge_options.assets = context.assets;
    bridge_options.owner_mode = owner_mode_requested();
    bridge_options.session_secret = inherited_handover().session_secret;
    bridge_options.largest_body = options.largest_body;
    // Declared before the bridge, whose thread removes the page once its code is spent.
    LaunchPage launch_page;
    bridge_options.on_launch_code_redeemed = [&launch_page] { launch_page.remove(); };
    Result<std::unique_ptr<Bridge>> started = Bridge::start(std::move(bridge_options), std::move(handler));
    if (!started && started.error().code == "BRIDGE_PORT_IN_USE") {
        // Most often a copy of this program started before, on another data directory: the
        // user needs to know who holds the port and how to choose another.
        return fail("BRIDGE_BIND", "cannot listen on " + started.error().detail +
                                       ": another program (perhaps another copy of Velkora Tessaro) holds this port; "
                                       "close it, or set VKR_BRIDGE_PORT to another port (0 picks a free one)");
    }
    std::unique_ptr<Bridge> bridge = VKR_TRY(std::move(started));
    // Declared after the bridge, so it lets go of the bridge before the bridge goes away.
    ActiveBridge active(*bridge);

    const std::string url = bridge->launch_url();
    std::printf("Velkora Tessaro listening on %s\n", url.c_str());
    std::fflush(stdout);

    WindowProcess window;
    Opened opened = open_window(window, options, context, launch_page, url);

    for (;;) {
        if (g_stop_requested) break;
        if (g_restart_requested) return restart_process(*bridge, window, launch_page, opened);
        if (window.ended()) break;
        pollfd wake_fd{g_wake_pipe[0], POLLIN, 0};
        if (::poll(&wake_fd, 1, -1) > 0) {
            char drained[64];
            while (::read(g_wake_pipe[0], drained, sizeof drained) > 0) {
            }
        }
    }
    bridge->stop();
    window.close(5s);
    return ok();
}

}  // namespace vkr::platform
