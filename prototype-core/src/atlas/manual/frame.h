#pragma once
// The technician layer's frame: every technician action ("manual_" names) passes through
// manual_action_apply, which makes sure the event table exists, chooses the action, reads
// the common prelude (`case_ref`, `actor`), checks a marker's scope before a marker edit,
// and, for a writing action, appends the one row that records it (the common tail).
//
// Nothing is ever changed in place: an entity's current state is its newest row in
// `manual_events`. The caller (atlas_action) runs the frame inside the savepoint
// "manual_action", so a refused action leaves no row behind.
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "store/connection.h"

namespace vkr::atlas {

// Run at the start of every technician call, inside its savepoint: a refused first call
// takes the table's creation back with it.
inline constexpr std::string_view kManualSchemaBatch =
    "CREATE TABLE IF NOT EXISTS manual_events(seq INTEGER PRIMARY KEY AUTOINCREMENT,kind TEXT NOT NULL,entity "
    "TEXT NOT NULL,data TEXT NOT NULL); CREATE TRIGGER IF NOT EXISTS manual_no_update BEFORE UPDATE ON "
    "manual_events BEGIN SELECT RAISE(ABORT,'append_only'); END; CREATE TRIGGER IF NOT EXISTS manual_no_delete "
    "BEFORE DELETE ON manual_events BEGIN SELECT RAISE(ABORT,'append_only'); END;";

inline constexpr std::string_view kMarkerActionPrefix = "manual_marker_";

// One technician call as an action body sees it. For actions without the prelude only
// `db`, `action` and `data` are set.
struct ManualCall {
    store::Connection& db;
    std::string_view action;
    const json::Value& data;
    std::string case_ref;  // trimmed: what every scope check compares with
    std::string actor;     // trimmed
    std::string entity;    // the row's entity key (a marker's own key for marker edits)
    json::Value row;       // starts as a copy of `data`; the body adds its own members
};

using ManualActionBody = Result<json::Value> (*)(ManualCall& call);

// One technician action, by its full name: the stored row object for a writing action, the
// action's reply for the others, or one code ("DATABASE_ERROR", "UNKNOWN_ACTION",
// "REQUIRED_FIELD", "INPUT_LIMIT", "NOT_FOUND", "MANUAL_SCOPE_MISMATCH" and the bodies' own).
Result<json::Value> manual_action_apply(store::Connection& db, std::string_view action, const json::Value& data);

// The common tail of a writing action: drops "label_only", sets the frame's members over
// whatever the request sent, appends the row and answers the object exactly as stored.
Result<json::Value> manual_common_tail(ManualCall& call);

}  // namespace vkr::atlas
