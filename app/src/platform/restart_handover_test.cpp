#include "platform/restart_handover.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "base/scratch_dir_for_tests.h"
#include "base/stop_test_for_tests.h"
#include "platform/instance_lock.h"
#include "platform/instance_lock_fd.h"

namespace vkr::platform {
namespace {

bool contains(const std::vector<std::string>& env, const std::string& entry) {
    return std::find(env.begin(), env.end(), entry) != env.end();
}

TEST(RestartEnvironment, CarriesTheHandoverAndReplacesStaleEntries) {
    const std::vector<std::string> current{
        "PATH=/usr/bin",
        "VKR_DORER_PROTOTYPE_DATA_DIR=/data",
        "VKR_BRIDGE_PORT=0",
        "VKR_BRIDGE_SESSION=stale",
        "VKR_BRIDGE_SESSION_FD=98",
        "VKR_INSTANCE_LOCK_FD=99",
        "VKR_DATA_FOLDER_LOCK_FD=97",
        "VKR_BRIDGE_SESSIONX=unrelated",
    };
    RestartHandover handover;
    handover.session_secret = std::string(64, 'b');
    handover.session_fd = 6;
    handover.lock_fd = 5;
    handover.folder_lock_fd = 7;
    auto next = restart_environment(current, handover, 41234);
    EXPECT_TRUE(contains(next, "PATH=/usr/bin"));
    EXPECT_TRUE(contains(next, "VKR_DORER_PROTOTYPE_DATA_DIR=/data"));
    EXPECT_TRUE(contains(next, "VKR_BRIDGE_SESSIONX=unrelated"));
    // The port the page's origin uses, even when the first start asked for any port.
    EXPECT_TRUE(contains(next, "VKR_BRIDGE_PORT=41234"));
    EXPECT_FALSE(contains(next, "VKR_BRIDGE_PORT=0"));
    // Only the number of the secret's pipe; the secret itself never enters the environment.
    EXPECT_TRUE(contains(next, "VKR_BRIDGE_SESSION_FD=6"));
    EXPECT_FALSE(contains(next, "VKR_BRIDGE_SESSION_FD=98"));
    for (const std::string& entry : next) {
        EXPECT_FALSE(entry.starts_with("VKR_BRIDGE_SESSION=")) << entry;
        EXPECT_EQ(entry.find(handover.session_secret), std::string::npos) << entry;
    }
    EXPECT_TRUE(contains(next, "VKR_INSTANCE_LOCK_FD=5"));
    EXPECT_FALSE(contains(next, "VKR_INSTANCE_LOCK_FD=99"));
    EXPECT_TRUE(contains(next, "VKR_DATA_FOLDER_LOCK_FD=7"));
    EXPECT_FALSE(contains(next, "VKR_DATA_FOLDER_LOCK_FD=97"));
    EXPECT_FALSE(contains(next, "VKR_WINDOW_EXTERNAL=1"));
}

TEST(SecretPipe, CarriesTheSecretOnceAndNothingElseEver) {
    const std::string secret(64, 'c');
    const int fd = secret_pipe(secret).value();
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "until a restart keeps it";
    EXPECT_EQ(read_secret_pipe(fd), secret);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "read once, then closed";

    EXPECT_EQ(secret_pipe(std::string(kMaxHandedSecretBytes + 1, 'x')).error().code, "RESTART_FAILED");
    // What is no pipe of ours gives no secret: a file, or a pipe with more than a secret.
    test_support::ScratchDir scratch;
    std::ofstream(scratch / "file") << secret;
    EXPECT_EQ(read_secret_pipe(::open((scratch / "file").c_str(), O_RDONLY | O_CLOEXEC)), "");
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const std::string too_long(kMaxHandedSecretBytes + 1, 'l');
    ASSERT_EQ(::write(ends[1], too_long.data(), too_long.size()), static_cast<ssize_t>(too_long.size()));
    EXPECT_EQ(read_secret_pipe(ends[0]), "");
    // A pipe whose writer is still open gives what it holds without waiting.
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(::write(ends[1], "abc", 3), 3);
    EXPECT_EQ(read_secret_pipe(ends[0]), "abc");
    ::close(ends[1]);
}

TEST(RestartEnvironment, LeavesOutWhatThereIsNoneOf) {
    auto next = restart_environment({"HOME=/root"}, RestartHandover{}, 47615);
    EXPECT_EQ(next, (std::vector<std::string>{"HOME=/root", "VKR_BRIDGE_PORT=47615"}));
}

TEST(InheritedHandover, TheSecretIsOutOfTheEnvironmentBeforeMain) {
    // Whatever the test runner was given, nothing of the handover is visible any more.
    inherited_handover();
    EXPECT_EQ(std::getenv("VKR_BRIDGE_SESSION"), nullptr);
    EXPECT_EQ(std::getenv("VKR_BRIDGE_SESSION_FD"), nullptr);
    EXPECT_EQ(std::getenv("VKR_INSTANCE_LOCK_FD"), nullptr);
}

// The hand-over is taken before main, so what a planted environment does to it is seen in a
// process of its own: this disabled probe, started by the test below through this same test
// program with the environment of one case. It writes what it found to the file that the
// variable below names: the secret, whether each hand-over variable is still set, and what
// each of the first descriptors is (its device and inode, or "closed"), so that a descriptor
// closed and then reused by a later open does not pass for the one the probe was given, and
// whether it is closed on exec.
// Then it takes the single-instance lock on the data directory that the second variable
// names, as start-up does, and writes which descriptors the lock holds and what each of the
// first descriptors is afterwards.
constexpr const char* kHandoverProbeReportVariable = "VKR_HANDOVER_PROBE_REPORT";
constexpr const char* kHandoverProbeDataDirVariable = "VKR_HANDOVER_PROBE_DATA_DIR";

std::string descriptor_identity(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return "closed";
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

std::string path_identity(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "missing";
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// Whether the descriptor is closed on exec: a standard one must not be, or no child would
// inherit it.
std::string closed_on_exec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) return "closed";
    return (flags & FD_CLOEXEC) != 0 ? "yes" : "no";
}

std::string first_descriptors(const std::string& prefix) {
    std::string descriptors;
    for (int fd = 0; fd <= 3; ++fd) {
        descriptors += prefix + std::to_string(fd) + "=" + descriptor_identity(fd) + "\n";
        descriptors += prefix + std::to_string(fd) + "_cloexec=" + closed_on_exec(fd) + "\n";
    }
    return descriptors;
}

TEST(HandoverProbe, DISABLED_ReportWhatWasTaken) {
    // Read before anything here opens a file, which could take a descriptor number back.
    const std::string descriptors = first_descriptors("fd");
    const char* report = std::getenv(kHandoverProbeReportVariable);
    if (report == nullptr) GTEST_SKIP() << "only run by InheritedHandover.APlantedEnvironmentHandsNothingOver";
    const std::string secret = inherited_handover().session_secret;
    std::string locked;
    std::optional<Result<InstanceLock>> lock;
    if (const char* data_dir = std::getenv(kHandoverProbeDataDirVariable)) {
        lock.emplace(acquire_single_instance_lock(data_dir));
        locked = "lock=" + test_support::code_or_ok(*lock) + "\nlock_fd=" + std::to_string(held_instance_lock_fd()) +
                 "\nfolder_lock_fd=" + std::to_string(held_data_folder_lock_fd()) + "\n" +
                 first_descriptors("after_fd");
    }
    std::ofstream out(report);
    out << "secret=" << secret << "\n" << descriptors << locked;
    for (std::string_view name : {kHandoverSessionVariable, kHandoverSessionFdVariable, kHandoverLockVariable,
                                  kHandoverFolderLockVariable}) {
        out << name << "=" << (std::getenv(std::string(name).c_str()) != nullptr ? "set" : "removed") << "\n";
    }
}

// One run of the probe, given `given_fd` (unless -1) as its descriptor 3 and the data
// directory "data" in `folder`: its report as "key" -> "value", empty when it wrote none.
std::map<std::string, std::string> run_handover_probe(const std::vector<std::string>& case_env,
                                                      const std::filesystem::path& folder, int given_fd) {
    const std::filesystem::path report = folder / "report";
    std::filesystem::remove(report);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        // The probe is chosen by its filter alone and writes no report of this run.
        if (entry.starts_with("GTEST_") || entry.starts_with("VKR_BRIDGE_SESSION") ||
            entry.starts_with("VKR_INSTANCE_LOCK_FD=") || entry.starts_with("VKR_DATA_FOLDER_LOCK_FD=")) {
            continue;
        }
        env.push_back(entry);
    }
    env.push_back(std::string(kHandoverProbeReportVariable) + "=" + report.string());
    env.push_back(std::string(kHandoverProbeDataDirVariable) + "=" + (folder / "data").string());
    env.insert(env.end(), case_env.begin(), case_env.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Standard input is a pipe that holds a text a careless reader would take for a secret;
    // the outputs are files.
    int input[2];
    EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
    EXPECT_EQ(::write(input[1], "read-from-standard-input", 24), 24);
    ::close(input[1]);
    const std::string out_file = (folder / "out").string();
    const std::string err_file = (folder / "err").string();
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::dup2(input[0], 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        // What a real hand-over keeps open across the exec comes as descriptor 3 (dup2 onto
        // itself keeps close-on-exec, so that is cleared as well).
        if (given_fd >= 0 && (::dup2(given_fd, 3) < 0 || ::fcntl(3, F_SETFD, 0) != 0)) ::_exit(126);
        const char* argv[] = {"platform_tests", "--gtest_filter=HandoverProbe.*", "--gtest_also_run_disabled_tests",
                              nullptr};
        ::execve("/proc/self/exe", const_cast<char* const*>(argv), envp.data());
        ::_exit(127);
    }
    ::close(input[0]);
    // The probe ends at once; the limit only keeps a broken one from holding the test.
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 3000 && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ended != child) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << "the probe did not end";
    }
    std::map<std::string, std::string> seen;
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) seen[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return seen;
}

TEST(InheritedHandover, APlantedEnvironmentHandsNothingOver) {
    test_support::ScratchDir scratch;
    struct Case {
        const char* what;
        std::vector<std::string> env;
        std::string secret;
    };
    const Case cases[] = {
        {"a secret in the session variable without a pipe", {"VKR_BRIDGE_SESSION=planted-secret"}, ""},
        {"a pipe variable naming standard input", {"VKR_BRIDGE_SESSION_FD=0"}, ""},
        {"a pipe variable naming standard output", {"VKR_BRIDGE_SESSION_FD=1"}, ""},
        {"a pipe variable naming standard error", {"VKR_BRIDGE_SESSION_FD=2"}, ""},
        {"both, the pipe naming standard input", {"VKR_BRIDGE_SESSION=planted-secret", "VKR_BRIDGE_SESSION_FD=0"}, ""},
        {"the lock variable naming standard input", {"VKR_INSTANCE_LOCK_FD=0"}, ""},
        {"the lock variable naming standard output", {"VKR_INSTANCE_LOCK_FD=1"}, ""},
        {"the lock variable naming standard error", {"VKR_INSTANCE_LOCK_FD=2"}, ""},
        {"the folder lock variable naming standard input", {"VKR_DATA_FOLDER_LOCK_FD=0"}, ""},
        {"the folder lock variable naming standard output", {"VKR_DATA_FOLDER_LOCK_FD=1"}, ""},
        {"the folder lock variable naming standard error", {"VKR_DATA_FOLDER_LOCK_FD=2"}, ""},
    };
    std::filesystem::create_directories(scratch / "data");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> seen = run_handover_probe(c.env, scratch.path(), -1);
        ASSERT_EQ(seen.count("secret"), 1u) << "the probe wrote no report";
        EXPECT_EQ(seen["secret"], c.secret);
        EXPECT_EQ(seen["VKR_BRIDGE_SESSION"], "removed");
        EXPECT_EQ(seen["VKR_BRIDGE_SESSION_FD"], "removed");
        // Each standard descriptor is still the one it was given, open.
        struct stat out_info {}, err_info {};
        ASSERT_EQ(::stat((scratch / "out").c_str(), &out_info), 0);
        ASSERT_EQ(::stat((scratch / "err").c_str(), &err_info), 0);
        EXPECT_NE(seen["fd0"], "closed");
        EXPECT_EQ(seen["fd1"], std::to_string(out_info.st_dev) + ":" + std::to_string(out_info.st_ino));
        EXPECT_EQ(seen["fd2"], std::to_string(err_info.st_dev) + ":" + std::to_string(err_info.st_ino));
        // The locks start-up takes next are new descriptors of their own, and leave the
        // standard ones as they were.
        EXPECT_EQ(seen["VKR_INSTANCE_LOCK_FD"], "removed");
        EXPECT_EQ(seen["VKR_DATA_FOLDER_LOCK_FD"], "removed");
        EXPECT_EQ(seen["lock"], "ok");
        for (const char* held : {"lock_fd", "folder_lock_fd"}) {
            EXPECT_GT(std::atoi(seen[held].c_str()), 2) << held << "=" << seen[held];
        }
        for (const char* fd : {"0", "1", "2"}) {
            EXPECT_EQ(seen[std::string("after_fd") + fd], seen[std::string("fd") + fd]) << "descriptor " << fd;
            // Taken for a hand-over, a standard descriptor would be made close-on-exec, and
            // the OCR worker and the window would start without it.
            EXPECT_EQ(seen[std::string("fd") + fd + "_cloexec"], "no") << "descriptor " << fd;
            EXPECT_EQ(seen[std::string("after_fd") + fd + "_cloexec"], "no") << "descriptor " << fd;
        }
    }

    // The one way a secret is handed over: a pipe above the standard descriptors, read once
    // and closed.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(::write(ends[1], "handed-over-secret", 18), 18);
    ::close(ends[1]);
    std::map<std::string, std::string> handed = run_handover_probe({"VKR_BRIDGE_SESSION_FD=3"}, scratch.path(), ends[0]);
    ::close(ends[0]);
    EXPECT_EQ(handed["secret"], "handed-over-secret");
    EXPECT_EQ(handed["fd3"], "closed");
    EXPECT_EQ(handed["VKR_BRIDGE_SESSION_FD"], "removed");
}


// The locks handed over by a restart come as descriptors above the standard ones, and a
// lock takes one over only when it is open on the lock file or the data directory that
// this process finds for its data directory. Anything else given under those names is
// left as it is, open, and the lock is taken anew.
TEST(InheritedHandover, LockDescriptorsAreTakenOverOnlyForWhatTheyClaimToBe) {
    test_support::ScratchDir scratch;
    const std::filesystem::path data = scratch / "data";
    const std::filesystem::path lock_file = scratch / "vkr-instance-data.lock";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(scratch / "another-folder");
    std::ofstream(scratch / "another-file") << "x";
    std::ofstream(lock_file) << "";
    struct Case {
        const char* what;
        std::string variable;
        std::filesystem::path given;  // opened and given as descriptor 3
        bool taken_over;
    };
    const Case cases[] = {
        {"the lock variable naming another file", "VKR_INSTANCE_LOCK_FD=3", scratch / "another-file", false},
        {"the lock variable naming the data directory", "VKR_INSTANCE_LOCK_FD=3", data, false},
        {"the folder lock variable naming another folder", "VKR_DATA_FOLDER_LOCK_FD=3", scratch / "another-folder",
         false},
        {"the folder lock variable naming the lock file", "VKR_DATA_FOLDER_LOCK_FD=3", lock_file, false},
        {"the lock file handed over", "VKR_INSTANCE_LOCK_FD=3", lock_file, true},
        {"the data directory handed over", "VKR_DATA_FOLDER_LOCK_FD=3", data, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int given = ::open(c.given.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(given, 0);
        std::map<std::string, std::string> seen = run_handover_probe({c.variable}, scratch.path(), given);
        ::close(given);
        ASSERT_EQ(seen.count("lock"), 1u) << "the probe wrote no report";
        EXPECT_EQ(seen["lock"], "ok");
        EXPECT_EQ(seen["fd3"], path_identity(c.given));
        EXPECT_EQ(seen["after_fd3"], path_identity(c.given)) << "left open, never closed";
        const std::string& held = seen[c.variable.starts_with("VKR_INSTANCE") ? "lock_fd" : "folder_lock_fd"];
        EXPECT_EQ(held == "3", c.taken_over) << held;
    }
}

}  // namespace
}  // namespace vkr::platform
