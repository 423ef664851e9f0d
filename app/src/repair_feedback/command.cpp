// repair_feedback_action: the repair-outcome journal, driven under the data gate on the light
// lane (never on the thread that delivered the call: it may wait for the gate). The gate is
// held from the first step to the last, the owner refusals included, and the store is
// closed before the gate is let go of.
#include "repair_feedback/command.h"

#include "data_path/data_path.h"
#include "repair_feedback/journal_store.h"
#include "repair_feedback/record_readers.h"
#include "repair_feedback/records.h"
#include "shell/guards.h"

namespace vkr {
namespace {

// The member of `data`, or null when `data` is no object or lacks it.
json::Value take_member(json::Value& data, std::string_view key) {
    if (json::Value* member = data.get(key)) return std::move(*member);
    return json::Value();
}

Result<json::Value> run_feedback_action(const FeedbackService& service, store::Connection& db,
                                        std::string_view action, json::Value data) {
    if (action == "list") return service.list_feedback_events(db);
    if (action == "append") {
        auto event = deserialize_feedback_event_value(take_member(data, "event"));
        if (!event) return fail("FEEDBACK_SCHEMA", event.error().detail);
        // A note that is no text is stored as the empty text.
        std::string_view note_text;
        if (const json::Value* note = data.get("note"); note != nullptr && note->is_string()) {
            note_text = note->as_string();
        }
        const bool inserted = VKR_TRY(service.append_feedback_event(db, *event, note_text));
        return json::Value(json::Object{{"inserted", inserted}});
    }
    if (action == "export") {
        const repair_feedback::Pack pack = VKR_TRY(service.export_technician_feedback(db));
        return repair_feedback::feedback_pack_to_value(pack);
    }
    if (action == "mark_exported") {
        auto pack = deserialize_feedback_pack_value(take_member(data, "pack"));
        if (!pack) return fail("FEEDBACK_SCHEMA", pack.error().detail);
        VKR_TRY(service.mark_feedback_exported(db, *pack));
        return json::Value(json::Object{{"exported", true}, {"received", false}});
    }
    return fail("FEEDBACK_ACTION");
}

shell::Outcome repair_feedback_action(const FeedbackService& service, shell::Env&, shell::CommandArgs& args) {
    std::string action = VKR_TRY(args.text("action"));
    json::Value data = VKR_TRY(args.value("data"));

    return shell::with_data_gate([&]() -> Result<json::Value> {
        // No owner credential exists, so the owner's actions are refused before the store
        // is even opened.
        if (action == "owner_list" || action == "owner_import") return fail("ADMIN_REQUIRED");
        const std::filesystem::path data_dir = VKR_TRY(resolve_data_dir());
        // Opened (and created) for every action that gets this far, an unknown one included.
        store::Connection db = VKR_TRY(service.open_feedback_db(data_dir / repair_feedback::kFeedbackStoreFile));
        return run_feedback_action(service, db, action, std::move(data));
    });
}

}  // namespace

shell::Command repair_feedback_action_command(FeedbackService service) {
    return {"repair_feedback_action", shell::Runs::Async, shell::kCommandFaultCode,
            shell::bind_service(std::move(service), repair_feedback_action)};
}

}  // namespace vkr
