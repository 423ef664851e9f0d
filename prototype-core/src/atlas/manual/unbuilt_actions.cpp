// Technician actions whose bodies are not in the program yet. Each answers
// "SERVICE_UNAVAILABLE" at the point where its body will run, so everything in front of it
// (the table, the prelude, the marker pre-check) already behaves as it will. A body that
// arrives takes its line out of this file.
#include "atlas/manual/actions.h"

namespace vkr::atlas {
namespace {

std::unexpected<Error> unbuilt(std::string_view action) { return fail("SERVICE_UNAVAILABLE", std::string(action)); }

}  // namespace

Result<json::Value> manual_asset_action(ManualCall& call) { return unbuilt(call.action); }
Result<json::Value> manual_inventory_action(ManualCall& call) { return unbuilt(call.action); }
Result<json::Value> manual_pack_export_action(ManualCall& call) { return unbuilt(call.action); }
Result<json::Value> manual_pack_import_action(ManualCall& call) { return unbuilt(call.action); }
Result<json::Value> manual_view_action(ManualCall& call) { return unbuilt(call.action); }
Result<json::Value> manual_link_action(ManualCall& call) { return unbuilt(call.action); }
Result<json::Value> manual_import_action(ManualCall& call) { return unbuilt(call.action); }
Result<json::Value> manual_measure_action(ManualCall& call) { return unbuilt(call.action); }
Result<json::Value> manual_pack_save_action(ManualCall& call) { return unbuilt(call.action); }
Result<json::Value> manual_fault_save_action(ManualCall& call) { return unbuilt(call.action); }
Result<json::Value> manual_image_link_action(ManualCall& call) { return unbuilt(call.action); }
Result<json::Value> manual_marker_edit_action(ManualCall& call) { return unbuilt(call.action); }
Result<json::Value> manual_marker_create_action(ManualCall& call) { return unbuilt(call.action); }
Result<json::Value> manual_marker_delete_action(ManualCall& call) { return unbuilt(call.action); }
Result<json::Value> manual_pack_activate_action(ManualCall& call) { return unbuilt(call.action); }
Result<json::Value> manual_measure_delete_action(ManualCall& call) { return unbuilt(call.action); }
Result<json::Value> manual_annotation_save_action(ManualCall& call) { return unbuilt(call.action); }
Result<json::Value> manual_fault_dorer_link_action(ManualCall& call) { return unbuilt(call.action); }
Result<json::Value> manual_marker_label_edit_action(ManualCall& call) { return unbuilt(call.action); }

}  // namespace vkr::atlas
