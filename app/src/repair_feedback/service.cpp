#include "repair_feedback/service.h"

#include "shell/service_unavailable.h"

namespace vkr {

FeedbackService unbuilt_feedback_service() {
    using shell::service_unavailable;
    return {
        .open_feedback_db = [](auto&&...) { return service_unavailable("open_feedback_db"); },
        .list_feedback_events = [](auto&&...) { return service_unavailable("list_feedback_events"); },
        .append_feedback_event = [](auto&&...) { return service_unavailable("append_feedback_event"); },
        .export_technician_feedback = [](auto&&...) { return service_unavailable("export_technician_feedback"); },
        .mark_feedback_exported = [](auto&&...) { return service_unavailable("mark_feedback_exported"); },
    };
}

}  // namespace vkr
