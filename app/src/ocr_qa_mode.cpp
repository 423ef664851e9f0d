#include "ocr_qa_mode.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "base/file_io.h"

namespace vkr {

void run_ocr_qa_equivalent() {
    constexpr std::size_t kInputLimit = 15'728'640;
    std::string ignored;
    // Read so that a caller writing its request never blocks on a full pipe; what it
    // says, and any read error, do not change the answer.
    (void)read_to_end_limited(STDIN_FILENO, kInputLimit, ignored);
    constexpr std::string_view kReply = "{\"error\":\"QA_MODE_UNAVAILABLE\"}";
    std::fwrite(kReply.data(), 1, kReply.size(), stdout);
    std::fflush(stdout);
}

}  // namespace vkr
