// Technician actions whose bodies are not in the program yet. Each answers
// "SERVICE_UNAVAILABLE" at the point where its body will run, so everything in front of it
// (the table, the prelude, the marker pre-check) already behaves as it will. A body that
// arrives takes its line out of this file.
#include "atlas/manual/actions.h"

namespace vkr::atlas {
namespace {

std::unexpected<Error> unbuilt(std::string_view action) { return fail("SERVICE_UNAVAILABLE", std::string(action)); }

}  // namespace

Result<json::Value> manual_pack_export_action(ManualCall& call) { return unbuilt(call.action); }
Result<json::Value> manual_pack_import_action(ManualCall& call) { return unbuilt(call.action); }
Result<json::Value> manual_pack_save_action(ManualCall& call) { return unbuilt(call.action); }
Result<json::Value> manual_pack_activate_action(ManualCall& call) { return unbuilt(call.action); }

}  // namespace vkr::atlas
