/*
 * Fills the service's slots with the journal's own functions, so that the command reaches them
 * through one value. Opening and appending go through lambdas that fix the arguments passed on;
 * the other functions are stored directly.
 */
#include "repair_feedback/service.h"

#include "repair_feedback/journal_store.h"
#include "repair_feedback/packs.h"

namespace vkr {

FeedbackService feedback_service() {
    return {
        .open_feedback_db = [](const std::filesystem::path& path) { return repair_feedback::open_feedback_db(path); },
        .list_feedback_events = repair_feedback::list_feedback_events,
        .append_feedback_event =
            [](store::Connection& db, const repair_feedback::Event& event, std::string_view note) {
                return repair_feedback::append_feedback_event(db, event, note);
            },
        .export_technician_feedback = repair_feedback::export_technician_feedback,
        .mark_feedback_exported = repair_feedback::mark_feedback_exported,
    };
}

}  // namespace vkr
