#pragma once
// The threads one OCR run recognises on. Passes that do not depend on each other's readings
// (the x2 pair beside the first pass, the two passes of each recovery step) run at the same
// time, each on its own thread and so on its own engine instance. The helper threads live
// for the whole run, so each loads its engine once and every later pass on it reuses it;
// they load it while the first pass decodes.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "base/error.h"
#include "input_ocr/ocr_pass_request.h"
#include "json/value.h"

namespace vkr::input_ocr {

// At most this many recognitions of one run at once (the calling thread and its helpers).
// A run never has more independent passes in flight: the first pass beside the x2 pair.
inline constexpr unsigned kMaxPassesAtOnce = 3;

// The helpers a run gets on a machine with this many processors: none with three or fewer
// (or when the count is unknown), where every pass runs on the calling thread, one after
// the other.
unsigned pass_helpers_for(std::optional<unsigned> processors);

class PassPool {
public:
    // `warm_up` runs first on each helper thread (the engine instance is made there).
    PassPool(PassRecognizer recognize, unsigned helpers, std::function<void()> warm_up = {});
    ~PassPool();
    PassPool(const PassPool&) = delete;
    PassPool& operator=(const PassPool&) = delete;

    bool has_helpers() const { return !helpers_.empty(); }

    class Pending;
    // Hands the pass to a helper; with none, it runs when waited for.
    std::shared_ptr<Pending> start(OcrPassRequest request);
    // The pass's outcome; a pass that threw has failed ("OCR_EXECUTION_FAILED").
    Result<json::Value> wait(const std::shared_ptr<Pending>& pending);
    // Drops a started pass: one no thread has begun never runs; one running is waited for.
    void discard(const std::shared_ptr<Pending>& pending);

    // One pass on the calling thread.
    Result<json::Value> run(const OcrPassRequest& request);
    // Several passes at once: all but the first on helpers, the first here; outcomes in the
    // order asked.
    std::vector<Result<json::Value>> run_all(std::span<const OcrPassRequest> requests);

private:
    void serve();

    PassRecognizer recognize_;
    std::function<void()> warm_up_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::deque<std::shared_ptr<Pending>> queue_;
    bool closing_ = false;
    std::vector<std::thread> helpers_;
};

}  // namespace vkr::input_ocr
