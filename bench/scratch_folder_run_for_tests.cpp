// A benchmark run as the scratch-folder tests need one: it makes a folder kept for the
// whole run in the folder its first argument names, writes a file in it, starts the program
// its further arguments name (as the load benchmarks start the real program), writes the
// folder's path and that program's pid on standard output, one a line, and waits to be
// ended.
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "scratch_folder.h"

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    static const vkr::bench::ScratchFolder folder("vkr-scratch-run", argv[1]);
    std::ofstream(folder / "store.bin") << "what a benchmark writes";
    pid_t started = 0;
    if (::posix_spawn(&started, argv[2], nullptr, nullptr, argv + 2, environ) != 0) return 3;
    std::printf("%s\n%d\n", folder.path().c_str(), static_cast<int>(started));
    std::fflush(stdout);
    for (;;) ::pause();
}
