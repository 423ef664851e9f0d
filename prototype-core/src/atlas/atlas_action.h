#pragma once
// The one entry of the atlas store's actions. The caller opens the atlas connection, holds
// the data gate and closes the connection afterwards; the entry neither opens nor closes it
// and is re-entrant on it (the guided flow and the technician layer call it from inside).
//
// A request is {"action": name, "data": value}. Names beginning "manual_" go to the
// technician layer inside the savepoint "manual_action", so a refused technician action
// leaves nothing behind; names beginning "guided_" go to the guided measurement flow; the
// rest are the atlas's own actions. The reply is one value or one upper-case code.
#include "base/error.h"
#include "json/value.h"
#include "store/connection.h"

namespace vkr::atlas {

Result<json::Value> atlas_action(store::Connection& db, const json::Value& request);

// The request form of one call, for callers inside the program.
json::Value atlas_request(std::string_view action, json::Value data);

}  // namespace vkr::atlas
