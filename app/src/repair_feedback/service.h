#pragma once
// The repair-feedback journal as the repair_feedback_action command calls it: its store and
// the four things the command does with it. Tests may put their own functions in place.
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "repair_feedback/records.h"
#include "store/connection.h"

namespace vkr {

struct FeedbackService {
    // Opens (creating when missing) the feedback store at `path` with its tables.
    std::function<Result<store::Connection>(const std::filesystem::path& path)> open_feedback_db;
    std::function<Result<json::Value>(store::Connection& db)> list_feedback_events;
    // True when a new event was written, false when the same event was already stored.
    std::function<Result<bool>(store::Connection& db, const repair_feedback::Event& event, std::string_view note)>
        append_feedback_event;
    std::function<Result<repair_feedback::Pack>(store::Connection& db)> export_technician_feedback;
    std::function<Status(store::Connection& db, const repair_feedback::Pack& pack)> mark_feedback_exported;
};

// The journal of the core library, with the compiled-in catalog.
FeedbackService feedback_service();

}  // namespace vkr
