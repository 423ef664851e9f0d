#pragma once
// The bodies of the technician actions, one function each, reached through the frame's
// table. A body with the prelude runs after it (and after the marker pre-check for the
// marker edits) and ends in manual_common_tail when its own checks pass.
#include "atlas/manual/frame.h"

namespace vkr::atlas {

// Without the prelude.
Result<json::Value> manual_asset_action(ManualCall& call);
Result<json::Value> manual_inventory_action(ManualCall& call);
Result<json::Value> manual_pack_export_action(ManualCall& call);
Result<json::Value> manual_pack_import_action(ManualCall& call);

// With the prelude.
Result<json::Value> manual_view_action(ManualCall& call);
Result<json::Value> manual_link_action(ManualCall& call);
Result<json::Value> manual_import_action(ManualCall& call);
Result<json::Value> manual_measure_action(ManualCall& call);
Result<json::Value> manual_pack_save_action(ManualCall& call);
Result<json::Value> manual_fault_save_action(ManualCall& call);
Result<json::Value> manual_image_link_action(ManualCall& call);
Result<json::Value> manual_marker_edit_action(ManualCall& call);
Result<json::Value> manual_marker_create_action(ManualCall& call);
Result<json::Value> manual_marker_delete_action(ManualCall& call);
Result<json::Value> manual_pack_activate_action(ManualCall& call);
Result<json::Value> manual_measure_delete_action(ManualCall& call);
Result<json::Value> manual_annotation_save_action(ManualCall& call);
Result<json::Value> manual_fault_dorer_link_action(ManualCall& call);
Result<json::Value> manual_marker_label_edit_action(ManualCall& call);

}  // namespace vkr::atlas
