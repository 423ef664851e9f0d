#include "data_backup/actions.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "data_backup/backup_io.h"
#include "data_backup/creation.h"
#include "data_backup/disk_space.h"
#include "data_backup/places.h"
#include "data_backup/staging.h"
#include "data_backup/ui_state.h"
#include "data_backup/validation.h"
#include "data_backup/validation_cache.h"
#include "data_path/data_path.h"
#include "data_path/file_layer.h"
#include "platform/bridge_guard.h"
#include "sync/data_gate.h"

namespace vkr::data_backup {
namespace {

namespace fs = std::filesystem;

// What every action works with: the data directory, the backups folder beside it, the
// action's `data` and the holding of the gate.
struct ActionContext {
    const fs::path& data_dir;
    const fs::path& backups;
    const json::Value& data;
    sync::DataGateGuard& gate;
};

// The members of `data` the actions read; a `data` that is no object has none.
const json::Value* member(const ActionContext& context, std::string_view key) { return context.data.get(key); }

json::Value ui_state_of(const ActionContext& context) {
    const json::Value* value = member(context, "ui_state");
    return value ? *value : json::Value();
}

// Only the JSON value true confirms: "true" and 1 do not.
bool confirmed(const ActionContext& context) {
    const json::Value* value = member(context, "confirmed");
    return value && value->get_bool() == true;
}

Result<std::string> backup_id_in(const json::Value* value) {
    if (!value || !value->is_string()) return fail("BACKUP_ID");
    return validate_backup_id(value->as_string());
}

// Backups are not live data, so the list needs no data gate: proving them may read
// gigabytes, and no store write waits for that. A backup being made is listed only once
// it is renamed complete, and a complete backup is never written again.
Result<json::Value> list_backups(const fs::path& backups) {
    json::Array items;
    std::vector<fs::path> listed;
    for (const std::string& name : VKR_TRY(backup_io(files::list_names(backups)))) {
        // Unfinished backups (".partial") and anything else not named like a backup are
        // not backups; whatever is so named is listed, valid or not.
        if (!is_backup_id(name)) continue;
        listed.push_back(backups / name);
        auto manifest = validate_full_backup_reusing(backups / name);
        if (manifest) {
            items.emplace_back(json::Object{
                {"created_at", manifest->created_at},
                {"files", manifest->files.size()},
                {"id", name},
                {"valid", true},
            });
        } else {
            items.emplace_back(json::Object{{"error", manifest.error().code}, {"id", name}, {"valid", false}});
        }
    }
    forget_validations_except(listed);
    return json::Value(json::Object{{"backups", std::move(items)}});
}

Result<json::Value> report_status(const ActionContext& context) {
    const fs::path place = VKR_TRY(own_place(context.data_dir));
    auto journal = files::look(place / kPendingJournal);
    auto last_restore = read_manifest_limited(place / kLastRestoreRecord);
    return json::Value(json::Object{
        {"last_restore", last_restore ? std::move(*last_restore) : json::Value()},
        {"pending", journal && journal->has_value()},
        {"root", context.backups.string()},
    });
}

// The page shows a refusal's code alone: the entry it lies in and why go to standard error,
// as a link left alone does, so the user learns what to move.
Result<json::Value> said_if_refused(std::string_view what, Result<json::Value> answer) {
    if (!answer) {
        const Error& error = answer.error();
        std::fprintf(stderr, "Velkora Tessaro: the %.*s was refused (%s)%s%s\n", static_cast<int>(what.size()), what.data(),
                     error.code.c_str(), error.detail.empty() ? "" : ": ",
                     platform::printable_for_log(error.detail).c_str());
    }
    return answer;
}

Result<json::Value> make_backup(const ActionContext& context) {
    if (context.gate.restart_required()) return fail("RESTORE_RESTART_REQUIRED");
    auto made = create_full_backup(context.data_dir, ui_state_of(context));
    // Told only now, when the unfinished copy is gone: the free space is what the user has.
    if (!made) made = std::unexpected(explain_disk_full(std::move(made.error()), context.data_dir, context.backups));
    return said_if_refused("backup", std::move(made));
}

Result<json::Value> validate_backup(const ActionContext& context) {
    const std::string id = VKR_TRY(backup_id_in(member(context, "id")));
    const Manifest manifest = VKR_TRY(validate_full_backup(context.backups / id));
    return json::Value(json::Object{
        {"files", manifest.files.size()},
        {"valid", true},
        {"version", manifest.application_version},
    });
}

Result<json::Value> prepare_restore(const ActionContext& context) {
    if (!confirmed(context)) return fail("RESTORE_CONFIRM_REQUIRED");
    const std::string id = VKR_TRY(backup_id_in(member(context, "id")));
    return said_if_refused("restore", stage_restore(context.data_dir, id, ui_state_of(context), context.gate));
}

// Staging again the backup that the last applied restore made of the data it replaced.
Result<json::Value> roll_back(const ActionContext& context) {
    if (!confirmed(context)) return fail("RESTORE_CONFIRM_REQUIRED");
    const fs::path place = VKR_TRY(own_place(context.data_dir));
    const json::Value record = VKR_TRY(read_manifest_limited(place / kLastRestoreRecord));
    const std::string id = VKR_TRY(backup_id_in(record.get("rollback_backup")));
    return said_if_refused("rollback", stage_restore(context.data_dir, id, ui_state_of(context), context.gate));
}

Result<json::Value> cancel(const ActionContext& context) { return cancel_restore(context.data_dir, context.gate); }

Result<json::Value> restore_page_state(const ActionContext& context) { return restore_ui(context.data_dir); }

struct ActionRow {
    std::string_view name;
    Result<json::Value> (*run)(const ActionContext&);
};

constexpr std::array<ActionRow, 7> kActions = {{
    {"status", report_status},
    {"backup", make_backup},
    {"validate", validate_backup},
    {"prepare_restore", prepare_restore},
    {"rollback", roll_back},
    {"cancel_restore", cancel},
    {"restore_ui", restore_page_state},
}};

}  // namespace

Result<json::Value> run_backup_action(const std::string& action, const json::Value& data) {
    if (action == "list") {
        fs::path backups;
        {
            // The gate only for its refusals and the folders: it is let go before any
            // backup is proved.
            sync::DataGateGuard gate = VKR_TRY(sync::acquire_data_gate_for_backup());
            backups = VKR_TRY(full_backups_root(VKR_TRY(resolve_data_dir())));
        }
        return list_backups(backups);
    }
    sync::DataGateGuard gate = VKR_TRY(sync::acquire_data_gate_for_backup());
    const fs::path data_dir = VKR_TRY(resolve_data_dir());
    const fs::path backups = VKR_TRY(full_backups_root(data_dir));
    for (const ActionRow& row : kActions) {
        if (row.name == action) return row.run({data_dir, backups, data, gate});
    }
    return fail("BACKUP_ACTION");
}

}  // namespace vkr::data_backup
