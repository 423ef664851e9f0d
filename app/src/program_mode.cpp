#include "program_mode.h"

#include <string_view>

#include "base/versions.h"

namespace vkr {
namespace {

struct ModeOption {
    std::string_view option;
    ProgramMode mode;
};

// Tried in this order; the first whole match wins.
constexpr ModeOption kModeOptions[] = {
    {"--vkr-build-info", ProgramMode::BuildInfo},
    {"--vkr-ocr-qa-equivalent", ProgramMode::OcrQaEquivalent},
    {"--vkr-ocr-worker", ProgramMode::OcrWorker},
};

}  // namespace

ProgramMode select_program_mode(std::span<const char* const> argv) {
    if (argv.size() < 2 || argv[1] == nullptr) return ProgramMode::Desktop;
    const std::string_view first(argv[1]);
    for (const ModeOption& row : kModeOptions) {
        if (first == row.option) return row.mode;
    }
    return ProgramMode::Desktop;
}

std::string build_info_text() {
    // Both keys are already in byte order, so this is the canonical compact form.
    return "{\"schema\":1,\"version\":\"" + std::string(kAppVersion) + "\"}";
}

}  // namespace vkr
