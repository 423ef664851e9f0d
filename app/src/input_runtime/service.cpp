#include "input_runtime/service.h"

#include "shell/service_unavailable.h"

namespace vkr {

InputService input_service() {
    using shell::service_unavailable;
    return {
        .ocr = [](auto&&...) -> Result<json::Value> { return service_unavailable("run_ocr_worker"); },
        .cancel = [](auto&&...) -> Result<json::Value> { return service_unavailable("cancel_ocr_job"); },
        .diagnostics = [](auto&&...) -> Result<json::Value> { return service_unavailable("input_diagnostics"); },
        .load_correction_session = [](auto&&...) -> Result<CorrectionSession> {
            return service_unavailable("load_session_journal");
        },
        .append_input_correction = [](auto&&...) -> Result<json::Value> {
            return service_unavailable("append_input_correction");
        },
    };
}

SessionInputLinks unbuilt_session_input_links() {
    using shell::service_unavailable;
    return {
        .resolve_session_input_reference = [](auto&&...) { return service_unavailable("resolve_session_input_reference"); },
        .link_session_input_bundle = [](auto&&...) { return service_unavailable("link_session_input_bundle"); },
    };
}

}  // namespace vkr
