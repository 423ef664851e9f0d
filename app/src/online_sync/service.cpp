// The body of sync_action: the size check, the worker start and the one reading of the
// clock that every call makes, then the action by name. Each store step is its own short
// store access; the HTTP request of delete_remote and the credential's reads and writes
// happen outside the data gate.
#include "online_sync/service.h"

#include <span>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "online_sync/case_journal.h"
#include "online_sync/consent.h"
#include "online_sync/credential.h"
#include "online_sync/intake.h"
#include "online_sync/outbox.h"
#include "online_sync/sync_store.h"
#include "online_sync/sync_worker.h"

namespace vkr {
namespace online_sync {
namespace {

constexpr std::string_view kDeletePath = "/v1/delete";

struct Call {
    const SyncSettings& settings;
    const json::Value& data;
    std::int64_t now;

    bool configured() const { return settings.base_url.has_value(); }
};

using ActionHandler = Result<json::Value> (*)(const Call& call);

Result<json::Value> with_member(json::Value object, std::string_view key, json::Value value) {
    object.as_object().insert(std::string(key), std::move(value));
    return object;
}

Result<std::string_view> case_id_of(const Call& call) {
    const json::Value* case_id = call.data.get("case_id");
    if (case_id == nullptr || !case_id->is_string()) return fail("SYNC_INPUT");
    return std::string_view(case_id->as_string());
}

Result<json::Value> status(const Call& call) {
    json::Value report = VKR_TRY(sync_status_report(call.configured()));
    // Read outside the data gate; a credential that cannot be read is no enrolment.
    const std::optional<SyncCredential> credential = load_sync_credential(call.settings.protection);
    return with_member(std::move(report), "enrolled", credential.has_value() && !credential->token.empty());
}

Result<json::Value> enqueue(const Call& call) {
    if (!call.configured()) return fail("SYNC_NOT_CONFIGURED");
    const json::Value* events = call.data.get("events");
    if (events == nullptr || !events->is_array()) return fail("SYNC_INPUT");
    if (events->as_array().size() > kEnqueueMaxEvents) return fail("SYNC_INPUT_LIMIT");
    json::Value reply = VKR_TRY(enqueue_sync_event(events->as_array(), call.now));
    const json::Value* queued = reply.get("queued");
    if (queued != nullptr && queued->get_i64().value_or(0) > 0) call.settings.wake_worker();
    return reply;
}

Result<json::Value> sync_now(const Call& call) {
    VKR_TRY(with_sync_store([](store::Connection& db) -> Status {
        VKR_TRY(write_sync_state(db, state_key::kNotBefore, "0"));
        // The server's own pause (server_not_before) still applies.
        return write_sync_state(db, state_key::kFails, "0");
    }));
    call.settings.wake_worker();
    return sync_status_report(call.configured());
}

Result<json::Value> set_consent(const Call& call) {
    const json::Value* scopes = call.data.get("scopes");
    if (scopes == nullptr || !scopes->is_array()) return fail("SYNC_INPUT");
    std::vector<std::string> names;
    // Anything but a string becomes the empty name, which the update refuses.
    for (const json::Value& item : scopes->as_array()) names.push_back(item.is_string() ? item.as_string() : "");
    if (!names.empty() && !call.configured()) return fail("SYNC_NOT_CONFIGURED");
    const std::int64_t purged = VKR_TRY(
        with_sync_store([&](store::Connection& db) { return set_sync_consent(db, names, call.now); }));
    call.settings.wake_worker();
    json::Value report = VKR_TRY(sync_status_report(call.configured()));
    return with_member(std::move(report), "purged", purged);
}

Result<json::Value> journal_put(const Call& call) {
    return upsert_sync_journal(VKR_TRY(case_id_of(call)), call.data, call.now);
}

Result<json::Value> journal_list(const Call&) { return list_sync_journal(); }

Result<json::Value> journal_outcome(const Call& call) {
    return record_sync_outcome(VKR_TRY(case_id_of(call)), call.data, call.now);
}

Result<json::Value> journal_text_sent(const Call& call) { return mark_journal_text_sent(VKR_TRY(case_id_of(call))); }

Result<json::Value> clear_pending(const Call&) {
    const std::int64_t deleted = VKR_TRY(clear_sync_outbox());
    return json::Value(json::Object{{"deleted", deleted}});
}

Result<json::Value> export_pending(const Call&) { return list_sync_outbox(); }

// Forgets this installation here and, when there is a token to ask with, on the server.
// Consent is withdrawn and the queue emptied first, whatever the server says; the
// credential is forgotten only once the server has answered (or nothing was asked), so a
// refused or unreachable delete can be asked again.
Result<json::Value> delete_remote(const Call& call) {
    if (!call.configured()) return fail("SYNC_NOT_CONFIGURED");
    VKR_TRY(with_sync_store([&](store::Connection& db) -> Status {
        VKR_TRY(set_sync_consent(db, {}, call.now));
        return as_storage_failure(db.exec("DELETE FROM os_outbox"));
    }));

    const std::optional<SyncCredential> credential = load_sync_credential(call.settings.protection);
    const bool ask_server = credential.has_value() && !credential->token.empty();
    json::Value server_rows;
    if (ask_server) {
        SyncHttpClient client = VKR_TRY(call.settings.make_client());
        const HttpAnswer answer = VKR_TRY(
            http_post_json(client, *call.settings.base_url + std::string(kDeletePath), credential->token, "{}"));
        if (answer.status == 200) {
            if (auto body = json::json_value_from_str(answer.text)) {
                if (const json::Value* rows = body->get("deleted_rows")) server_rows = *rows;
            }
        } else if (answer.status != 401) {
            // 401: the server no longer knows this installation; there is nothing to delete.
            return fail("SYNC_DELETE_HTTP_" + std::to_string(answer.status));
        }
    }
    VKR_TRY(delete_sync_credential());
    VKR_TRY(with_sync_store([](store::Connection& db) { return write_sync_state(db, state_key::kConsentDirty, "0"); }));
    return json::Value(json::Object{
        {"deleted", true}, {"server_contacted", ask_server}, {"server_rows", std::move(server_rows)}});
}

struct Action {
    std::string_view name;
    ActionHandler run;
};

// The actions in the order of the lengths of their names.
constexpr Action kActions[] = {
    {"status", status},
    {"enqueue", enqueue},
    {"sync_now", sync_now},
    {"set_consent", set_consent},
    {"journal_put", journal_put},
    {"journal_list", journal_list},
    {"clear_pending", clear_pending},
    {"delete_remote", delete_remote},
    {"export_pending", export_pending},
    {"journal_outcome", journal_outcome},
    {"journal_text_sent", journal_text_sent},
};

Result<json::Value> dispatch(const SyncSettings& settings, std::string_view action, const json::Value& data) {
    // Measured with the writer that stores what the action keeps; the text itself goes.
    if (json::compact_json_text(data).size() > kSyncDataMaxBytes) return fail("SYNC_INPUT_LIMIT");
    if (settings.base_url) settings.start_worker(*settings.base_url);
    const Call call{settings, data, settings.now()};
    for (const Action& row : kActions) {
        if (row.name == action) return row.run(call);
    }
    return fail("SYNC_ACTION");
}

}  // namespace

SyncSettings shipped_sync_settings() {
    return {
        .base_url = configured_sync_base_url(compiled_sync_base_url()),
        .now = unix_seconds_now,
        .protection = platform::UserProtection::for_current_user(),
        .make_client = build_sync_http_client,
        .random = text::fill_from_system_random,
        .start_worker =
            [](const std::string& base_url) {
                start_sync_thread(base_url, {.make_client = build_sync_http_client,
                                             .protection = platform::UserProtection::for_current_user(),
                                             .random = text::fill_from_system_random});
            },
        .wake_worker = wake_sync_thread,
    };
}

}  // namespace online_sync

SyncService sync_service(online_sync::SyncSettings settings) {
    return {.sync_action_dispatch = [settings = std::move(settings)](std::string action, json::Value data) {
        return online_sync::dispatch(settings, action, data);
    }};
}

}  // namespace vkr
