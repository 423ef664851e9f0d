#pragma once
// Whether a measurement point may guide a measurement: its chain (point, photo, board,
// source) is loaded, the newest reviews gathered, and the result stated as the review
// snapshot (blockers, readiness, status). Nothing here writes.
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "store/connection.h"

namespace vkr::atlas {

struct PointChain {
    json::Value point;
    json::Value asset;
    json::Value board;
    json::Value source;
};

// "NOT_FOUND" for a missing row or a link member that is not a text; "DATABASE_ERROR".
Result<PointChain> load_point_chain(store::Connection& db, std::string_view point_id);
// The snapshot object, keys in byte order; the chain's codes pass through.
Result<json::Value> atlas_review_snapshot(store::Connection& db, std::string_view point_id);
// True when the blockers hold a source-rights blocker; other elements are skipped.
bool has_source_rights_blocker(const json::Value& blockers);

}  // namespace vkr::atlas
