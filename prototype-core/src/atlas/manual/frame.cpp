#include "atlas/manual/frame.h"

#include <array>

#include "atlas/atlas_db.h"
#include "atlas/field_readers.h"
#include "atlas/manual/actions.h"
#include "json/writer.h"
#include "text/unicode.h"

namespace vkr::atlas {
namespace {

enum class Entry {
    Direct,         // no prelude, writes no row of its own
    Prelude,        // the prelude, then a new entity key
    MarkerPrecheck  // the prelude, then the marker's scope; the row joins the marker's entity
};

struct ManualActionRow {
    std::string_view name;
    Entry entry;
    ManualActionBody run;
};

// By length, then in the order compared.
constexpr std::array kManualActions = {
    ManualActionRow{"manual_view", Entry::Prelude, manual_view_action},
    ManualActionRow{"manual_link", Entry::Prelude, manual_link_action},
    ManualActionRow{"manual_asset", Entry::Direct, manual_asset_action},
    ManualActionRow{"manual_import", Entry::Prelude, manual_import_action},
    ManualActionRow{"manual_measure", Entry::Prelude, manual_measure_action},
    ManualActionRow{"manual_inventory", Entry::Direct, manual_inventory_action},
    ManualActionRow{"manual_pack_save", Entry::Prelude, manual_pack_save_action},
    ManualActionRow{"manual_fault_save", Entry::Prelude, manual_fault_save_action},
    ManualActionRow{"manual_image_link", Entry::Prelude, manual_image_link_action},
    ManualActionRow{"manual_marker_edit", Entry::MarkerPrecheck, manual_marker_edit_action},
    ManualActionRow{"manual_pack_export", Entry::Direct, manual_pack_export_action},
    ManualActionRow{"manual_pack_import", Entry::Direct, manual_pack_import_action},
    ManualActionRow{"manual_marker_create", Entry::Prelude, manual_marker_create_action},
    ManualActionRow{"manual_marker_delete", Entry::MarkerPrecheck, manual_marker_delete_action},
    ManualActionRow{"manual_pack_activate", Entry::Prelude, manual_pack_activate_action},
    ManualActionRow{"manual_measure_delete", Entry::Prelude, manual_measure_delete_action},
    ManualActionRow{"manual_annotation_save", Entry::Prelude, manual_annotation_save_action},
    ManualActionRow{"manual_fault_dorer_link", Entry::Prelude, manual_fault_dorer_link_action},
    ManualActionRow{"manual_marker_label_edit", Entry::MarkerPrecheck, manual_marker_label_edit_action},
};

const ManualActionRow* find_action(std::string_view name) {
    for (const ManualActionRow& row : kManualActions) {
        if (row.name.size() == name.size() && row.name == name) return &row;
    }
    return nullptr;
}

const json::Value kNull;

const json::Value& member(const json::Value& record, std::string_view key) {
    const json::Value* value = record.get(key);
    return value ? *value : kNull;
}

// The marker named by `entity_id` must be live, of this case and this photo. Stored case
// references keep the blanks the technician typed, so they are compared trimmed; and only a
// row written by a marker action is a marker (a photo row must not turn into one).
Status check_marker_scope(ManualCall& call) {
    call.entity = VKR_TRY(read_short_text(call.data, "entity_id"));
    const json::Value newest = VKR_TRY(latest_manual_event(call.db, call.entity));
    const auto* stored_case = member(newest, "case_ref").if_string();
    if (stored_case == nullptr || text::trim_white_space(*stored_case) != call.case_ref) {
        return fail("MANUAL_SCOPE_MISMATCH");
    }
    if (!json::json_value_eq(member(newest, "asset_id"), member(call.data, "asset_id"))) {
        return fail("MANUAL_SCOPE_MISMATCH");
    }
    if (member(newest, "deleted").get_bool() == true) return fail("MANUAL_SCOPE_MISMATCH");
    const auto* action = member(newest, "action").if_string();
    if (action == nullptr || !action->starts_with(kMarkerActionPrefix)) return fail("MANUAL_SCOPE_MISMATCH");
    return ok();
}

}  // namespace

Result<json::Value> manual_action_apply(store::Connection& db, std::string_view action, const json::Value& data) {
    VKR_TRY(as_database_error(db.exec(kManualSchemaBatch)));
    ManualCall call{db, action, data, {}, {}, {}, {}};
    const ManualActionRow* row = find_action(action);
    if (row != nullptr && row->entry == Entry::Direct) return row->run(call);

    call.case_ref = VKR_TRY(read_required_text(data, "case_ref"));
    call.actor = VKR_TRY(read_short_text(data, "actor"));
    call.row = data;
    if (row != nullptr && row->entry == Entry::MarkerPrecheck) {
        VKR_TRY(check_marker_scope(call));
    } else {
        // Made for every call past the prelude, refused or not: stored keys may skip numbers.
        call.entity = new_entity_key();
    }
    if (row == nullptr) return fail("UNKNOWN_ACTION");
    return row->run(call);
}

Result<json::Value> manual_common_tail(ManualCall& call) {
    json::Object& row = call.row.as_object();
    row.erase("label_only");
    row.insert("entity_id", json::Value(call.entity));
    row.insert("actor", json::Value(call.actor));
    row.insert("action", json::Value(call.action));
    row.insert("created_at", json::Value(now_rfc3339_text()));
    row.insert("source_level", "TECHNICIAN_OBSERVATION");
    row.insert("verified", false);
    row.insert("hypothesis_updated", false);
    const std::string text = json::compact_json_text(call.row);
    store::Statement insert =
        VKR_TRY(as_database_error(call.db.prepare("INSERT INTO manual_events(kind,entity,data) VALUES(?1,?2,?3)")));
    VKR_TRY(as_database_error(insert.bind_all(call.action, call.entity, text)));
    VKR_TRY(as_database_error(insert.run()));
    return call.row;
}

}  // namespace vkr::atlas
