// The program the OCR tests start in place of the real executable. With the worker mode's
// argument it runs the real worker; otherwise its first argument names one way a worker
// can behave, so the parent's every decision can be met by a real process:
//   reply TEXT       reads its input to the end, then writes TEXT
//   echo             reads its input, then writes {"seen":<the input as it came>}
//   sized N          reads its input, then writes a JSON object of exactly N bytes
//   flood            writes without end, reading nothing
//   sleep MS TEXT    reads its input, sleeps, then writes TEXT
//   hang             reads nothing and never ends
//   crash            reads its input, then aborts
//   silent           reads its input and ends without writing
//   exit             ends at once, reading nothing and writing nothing
//   fds              reads its input, then writes {"fds":[...]}, its open descriptors
//   env NAME         reads its input, then writes {"value":...}, the variable or null
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "base/file_io.h"
#include "input_ocr/ocr_worker.h"

namespace {

using vkr::input_ocr::write_all;

std::string read_input() {
    std::string input;
    (void)vkr::read_to_end_limited(STDIN_FILENO, 64 << 20, input);
    return input;
}

std::string open_descriptors() {
    std::string list;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) return list;
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
        if (!list.empty()) list += ',';
        list += entry->d_name;
    }
    ::closedir(folder);
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    auto argument = [&](int i) { return std::string(argc > i ? argv[i] : ""); };
    if (mode == "--vkr-ocr-worker") {
        vkr::input_ocr::run_ocr_worker_mode(STDIN_FILENO, STDOUT_FILENO);
    } else if (mode == "reply") {
        (void)read_input();
        (void)write_all(STDOUT_FILENO, argument(2));
    } else if (mode == "echo") {
        (void)write_all(STDOUT_FILENO, "{\"seen\":" + read_input() + "}");
    } else if (mode == "sized") {
        (void)read_input();
        const std::size_t size = std::stoul(argument(2));
        (void)write_all(STDOUT_FILENO, "{\"a\":\"" + std::string(size - 8, 'x') + "\"}");
    } else if (mode == "flood") {
        const std::string chunk(1 << 16, ' ');
        while (write_all(STDOUT_FILENO, chunk)) {
        }
    } else if (mode == "sleep") {
        (void)read_input();
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(argument(2))));
        (void)write_all(STDOUT_FILENO, argument(3));
    } else if (mode == "hang") {
        while (true) ::pause();
    } else if (mode == "crash") {
        (void)read_input();
        const rlimit no_core{0, 0};  // a crash, without a core file left behind
        ::setrlimit(RLIMIT_CORE, &no_core);
        std::abort();
    } else if (mode == "silent") {
        (void)read_input();
    } else if (mode == "exit") {
    } else if (mode == "fds") {
        (void)read_input();
        (void)write_all(STDOUT_FILENO, "{\"fds\":[" + open_descriptors() + "]}");
    } else if (mode == "env") {
        (void)read_input();
        const char* value = std::getenv(argument(2).c_str());
        (void)write_all(STDOUT_FILENO,
                        value ? "{\"value\":\"" + std::string(value) + "\"}" : std::string("{\"value\":null}"));
    } else {
        return 2;
    }
    return 0;
}
