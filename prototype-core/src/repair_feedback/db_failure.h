#pragma once
// Every failure of the database layer reaches the feedback store's callers as one code,
// "FEEDBACK_DB"; SQLite's code and words stay in the detail, for logs.
#include <string>

#include "base/error.h"
#include "repair_feedback/journal_store.h"

namespace vkr::repair_feedback {

template <class T>
Result<T> db(Result<T> result) {
    if (!result) return fail(std::string(kFeedbackDb), result.error().code + " " + result.error().detail);
    return result;
}

}  // namespace vkr::repair_feedback
