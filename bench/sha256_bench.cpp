#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/file_io.h"
#include "scratch_folder.h"
#include "text/sha256.h"

namespace {

// A backup digests every file it copies; the large ones are the SQLite stores and photos.
// 64 MiB in a temporary folder, written once per run. VKR_SHA256_BENCH_FILE names a file
// to digest instead (to compare with `sha256sum` on the very same file).
class LargeFile {
public:
    LargeFile() {
        if (const char* given = std::getenv("VKR_SHA256_BENCH_FILE")) {
            path_ = given;
            return;
        }
        path_ = dir_.emplace("vkr-sha256-bench") / "64MiB.bin";
        std::string content(64u << 20, '\0');
        std::uint32_t state = 2463534242u;
        for (char& c : content) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            c = static_cast<char>(state);
        }
        if (!vkr::write_file_bytes(path_, content)) std::abort();
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::optional<vkr::bench::ScratchFolder> dir_;
    std::filesystem::path path_;
};

const LargeFile& large_file() {
    static LargeFile file;
    return file;
}

void BM_Sha256File64MiB(benchmark::State& state) {
    const auto& path = large_file().path();
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        auto digest = vkr::text::sha256_file(path, std::uint64_t{1} << 40);
        if (!digest) {
            state.SkipWithError(digest.error().detail.c_str());
            return;
        }
        bytes = digest->bytes;
        benchmark::DoNotOptimize(digest->sha256);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Sha256File64MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The in-memory digest of a small text (journal revisions, notes).
void BM_Sha256Hex1KiB(benchmark::State& state) {
    const std::string text(1024, 'j');
    for (auto _ : state) benchmark::DoNotOptimize(vkr::text::sha256_hex(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Sha256Hex1KiB);

}  // namespace
