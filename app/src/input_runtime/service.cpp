#include "input_runtime/service.h"

#include "input_runtime/correction_chain.h"
#include "input_runtime/ocr_jobs.h"
#include "input_runtime/runtime_diagnostics.h"
#include "shell/service_unavailable.h"

namespace vkr {

InputService input_service(input_ocr::WorkerLaunch ocr_worker) {
    using shell::service_unavailable;
    input::OcrRun read_screenshot = [launch = std::move(ocr_worker)](const json::Value& request,
                                                                    const std::atomic<bool>& cancel) {
        return input_ocr::run_ocr_worker(request, cancel, launch);
    };
    return {
        .ocr = [read_screenshot = std::move(read_screenshot)](shell::CommandRuntime& runtime, shell::InputState& jobs,
                                                               json::Value data) {
            return input::run_ocr_job(runtime, jobs, data, read_screenshot);
        },
        .cancel = input::cancel_ocr_job,
        .diagnostics = [](shell::CommandRuntime& runtime) {
            return runtime.run_blocking([] { return input::input_runtime_diagnostics(input::this_process_facts()); },
                                        "INPUT_DIAGNOSTICS_UNAVAILABLE");
        },
        .load_correction_session = [](auto&&...) -> Result<CorrectionSession> {
            return service_unavailable("load_session_journal");
        },
        .append_input_correction = input::append_input_correction,
    };
}

input::SessionLoader unbuilt_session_loader() {
    return [](auto&&...) -> Result<diagnostic::Session> { return shell::service_unavailable("load_session_journal"); };
}

SessionInputLinks session_input_links(input::SessionLoader load_session) {
    return {
        .resolve_session_input_reference = [load = std::move(load_session)](std::string_view action,
                                                                           json::Value& data) {
            return input::resolve_session_input_reference(action, data, load);
        },
        .link_session_input_bundle = [](std::string_view action, json::Value result,
                                        const std::optional<std::string>& bundle_id) -> Result<json::Value> {
            VKR_TRY(input::link_session_input_bundle(result, action, bundle_id));
            return result;
        },
    };
}

}  // namespace vkr
