#pragma once
// What the store's operations share when they read rows: every failure of the database
// layer reaches their callers as "FEEDBACK_DB" (SQLite's code and words kept in the
// detail, for logs), and a stored payload that no longer reads as an event as
// "FEEDBACK_JSON".
#include <string>

#include "base/error.h"
#include "repair_feedback/journal_store.h"
#include "repair_feedback/records.h"
#include "store/statement.h"

namespace vkr::repair_feedback {

template <class T>
Result<T> db(Result<T> result) {
    if (!result) return fail(std::string(kFeedbackDb), result.error().code + " " + result.error().detail);
    return result;
}

// The event stored in `column` of the current row. A payload that is not text (bytes put
// there behind the program's back) does not read either.
inline Result<Event> read_stored_event(const store::Statement& row, int column) {
    auto payload = row.column_text_view(column);
    if (!payload) return fail(std::string(kFeedbackJson), payload.error().detail);
    auto event = feedback_event_from_json_str(*payload);
    if (!event) return fail(std::string(kFeedbackJson), event.error().code);
    return event;
}

}  // namespace vkr::repair_feedback
