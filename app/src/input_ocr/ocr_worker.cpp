#include "input_ocr/ocr_worker.h"

#include "platform/program_paths.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>

#include "base/file_io.h"
#include "base/sanitizer.h"
#include "input_ocr/ocr_limits.h"
#include "input_ocr/ocr_pass.h"
#include "input_ocr/pass_runner.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/ocr/leptonica_imaging.h"
#include "platform/program_paths.h"
#include "platform/ocr/tesseract_engine.h"
#include "text/base64.h"

namespace vkr::input_ocr {
namespace {

std::string error_reply(std::string_view code) {
    return json::compact_json_text(json::Value(json::Object{{"error", code}}));
}

// A non-negative integer is taken modulo 2^32; anything else, or none, is 0.
std::uint32_t rotation_of(const json::Value& request) {
    const json::Value* rotation = request.get("rotation");
    const std::optional<std::uint64_t> turns = rotation ? rotation->get_u64() : std::nullopt;
    return static_cast<std::uint32_t>(turns.value_or(0));
}

}  // namespace

std::string ocr_worker_reply(std::string_view request, bool read_failed, const ImageRun& run) {
    constexpr std::string_view kInputCode = "OCR_INPUT";
    if (read_failed) return error_reply(kInputCode);
    const auto parsed = json::json_value_from_str(request);
    if (!parsed) return error_reply(kInputCode);
    const json::Value* base64 = parsed->get("base64");
    if (base64 == nullptr || !base64->is_string()) return error_reply(kInputCode);
    const auto image = text::base64_decode(*base64->if_string());
    if (!image) return error_reply(kInputCode);
    if (image->size() > kDecodedImageLimit) return error_reply("IMAGE_LIMIT");

    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(image->data()), image->size());
    auto result = run(bytes, rotation_of(*parsed));
    if (!result) return error_reply(result.error().code);
    return json::compact_json_text(*result);
}

Result<json::Value> run_within_decode_budget(const platform::Imaging& imaging, std::span<const std::uint8_t> image,
                                             std::uint32_t rotation, std::uint64_t budget, const ImageRun& run) {
    if (const auto header = imaging.read_header(image)) {
        const std::uint64_t pixels = std::uint64_t{header->frame.width} * header->frame.height;
        if (pixels <= kMaxFramePixels && header->decode_bytes > budget) return fail("IMAGE_LIMIT", "decoding would pass the memory bound");
    }
    return run(image, rotation);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

namespace {

// The bound the worker sets on its address space as it starts.
rlim_t worker_address_space_bound() {
    if (!kSanitizedBuild) return kWorkerAddressSpaceLimit;
    // Under the sanitizer the process holds terabytes of reserved address space before main
    // (its shadow memory and its allocator's arena), so a bound on the whole would refuse
    // every later mapping and end the worker at its first large block. There the bound is
    // the same room above what the worker holds as it starts. Small blocks come from the
    // arena reserved already, so the room bounds the large ones: the picture's bitmaps,
    // which are what the bound is for.
    const Result<std::string> statm = read_file_bytes("/proc/self/statm");
    long pages = 0;
    if (statm) std::from_chars(statm->data(), statm->data() + statm->size(), pages);
    if (pages <= 0) return RLIM_INFINITY;
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + kWorkerAddressSpaceLimit;
}

}  // namespace

void run_ocr_worker_mode(int in_fd, int out_fd) {
    // The bound holds from here on. It only ever lowers an inherited one; should it fail to
    // be set, the job runs under what it inherited. (It is set before anything is read and
    // after the worker tied its end to its program's: the stop tests take the new bound as
    // the sign that the worker will end with its program.)
    const rlim_t bound = worker_address_space_bound();
    rlimit address_space{};
    if (::getrlimit(RLIMIT_AS, &address_space) == 0) {
        address_space.rlim_cur = std::min<rlim_t>(address_space.rlim_cur, bound);
        address_space.rlim_max = std::min<rlim_t>(address_space.rlim_max, bound);
        (void)::setrlimit(RLIMIT_AS, &address_space);
    }

    std::string request;
    const bool read_failed = !read_to_end_limited(in_fd, kWorkerRequestLimit, request);

    // One picture layer and one engine for the whole job; the engine keeps one Tesseract per
    // thread, so every pass on a thread after its first reuses the loaded model.
    const platform::LeptonicaImaging imaging;
    platform::TesseractOcrEngine engine;
    // The worker is the program itself, so a pack installed beside it is in force here too.
    const recognition_db::PackSource packs = recognition_db::PackSource::beside_program(executable_folder());
    const PassPlatform platform{imaging, engine, ocr_pass_sequence(), packs};
    const ImageRun passes = [&](std::span<const std::uint8_t> image, std::uint32_t rotation) {
        return ocr_run_passes(platform, image, rotation);
    };
    const ImageRun run = [&](std::span<const std::uint8_t> image, std::uint32_t rotation) {
        return run_within_decode_budget(imaging, image, rotation, kPictureDecodeBudget, passes);
    };
    // A reply nobody reads changes nothing: the job's outcome is the parent's to decide.
    (void)write_all(out_fd, ocr_worker_reply(request, read_failed, run));
}

}  // namespace vkr::input_ocr

namespace vkr {

void ocr_worker_main() {
    // A reading is for the program that asked for it: a program that ends while its worker
    // reads (stopped without waiting for a long command, replaced by a restart, killed) takes
    // the worker with it, instead of leaving it to read on for nobody. (The signal follows
    // the runtime thread that started the worker, which waits for it while the program runs.)
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A program that ended before that (a worker takes a while to start) has closed the
    // reply's pipe, which only it held: nobody would read the reply.
    pollfd reply{STDOUT_FILENO, 0, 0};
    if (::poll(&reply, 1, 0) > 0 && (reply.revents & (POLLERR | POLLNVAL)) != 0) return;
    input_ocr::run_ocr_worker_mode(STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace vkr
