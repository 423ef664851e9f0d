#include "input_ocr/ocr_worker.h"

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/file_io.h"

namespace vkr {

void ocr_worker_main() {
    // The request is still read whole (bounded), so a parent feeding it never blocks on a
    // full pipe; the reply names what is missing.
    constexpr std::size_t kRequestLimit = 15'728'640;
    std::string request;
    (void)read_to_end_limited(STDIN_FILENO, kRequestLimit, request);
    constexpr std::string_view kReply = "{\"error\":\"SERVICE_UNAVAILABLE\"}";
    std::fwrite(kReply.data(), 1, kReply.size(), stdout);
    std::fflush(stdout);
}

}  // namespace vkr
