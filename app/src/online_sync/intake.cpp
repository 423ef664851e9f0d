#include "online_sync/intake.h"

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "online_sync/consent.h"
#include "online_sync/identifier_scan.h"
#include "online_sync/sync_events.h"
#include "online_sync/sync_store.h"
#include "store/transaction.h"
#include "text/take_chars.h"
#include "text/uuid.h"

namespace vkr::online_sync {
namespace {

constexpr std::size_t kRefusedIdChars = 40;

bool is_id_text(const json::Value* value) { return value != nullptr && value->is_string() && text::is_uuid_text(value->as_string()); }

// An event that passed every check but the queue's: what its row will hold.
struct Admitted {
    std::string event_id;
    std::string_view scope;
    std::optional<std::string> case_id;
    std::string body;
};

struct Refused {
    std::string reason;
};

// The checks in their fixed order; the first that fails decides the reason. The queue's
// size is the caller's, since it grows with every row inserted.
std::variant<Admitted, Refused> check_event(const json::Value& event, std::span<const std::string> consented) {
    const json::Value* id = event.get("event_id");
    if (!is_id_text(id)) return Refused{"BAD_EVENT_ID"};

    const json::Value* type = event.get("type");
    const std::optional<std::string_view> scope =
        type != nullptr && type->is_string() ? scope_of_event_type(type->as_string()) : std::nullopt;
    if (!scope) return Refused{type != nullptr && type->get_string() == "DORER_TEXT" ? "DORER_TEXT_DISABLED_BETA" : "BAD_TYPE"};

    const json::Value* case_id = event.get("case_id");
    std::optional<std::string> row_case_id;
    if (case_id != nullptr && case_id->is_string()) {
        if (!is_id_text(case_id)) return Refused{"BAD_CASE_ID"};
        row_case_id = case_id->as_string();
    } else if (type->as_string() != "ERROR") {
        return Refused{"BAD_CASE_ID"};
    }

    // No type this edition queues carries a compressed text; one that did would hide its
    // content from the identifier scan below.
    const json::Value* payload = event.get("payload");
    if (payload == nullptr || !payload->is_object() || payload->as_object().contains("gz_b64")) {
        return Refused{"BAD_PAYLOAD"};
    }

    std::string body = stored_event_body(event);
    if (body.size() > kMaxStoredBodyBytes) return Refused{"EVENT_TOO_LARGE"};

    if (const auto found = scan_sync_identifiers(body)) return Refused{"IDENTIFIER_" + std::string(*found)};

    if (std::find(consented.begin(), consented.end(), *scope) == consented.end()) {
        return Refused{"NO_CONSENT_" + std::string(*scope)};
    }
    return Admitted{id->as_string(), *scope, std::move(row_case_id), std::move(body)};
}

json::Value refusal(const json::Value& event, std::string reason) {
    const json::Value* id = event.get("event_id");
    std::string shown = id != nullptr && id->is_string() ? text::take_chars(id->as_string(), kRefusedIdChars) : "";
    return json::Value(json::Object{{"event_id", std::move(shown)}, {"reason", std::move(reason)}});
}

}  // namespace

Result<json::Value> enqueue_sync_event(std::span<const json::Value> events, std::int64_t created_at) {
    return with_sync_store([&](store::Connection& db) -> Result<json::Value> {
        const std::vector<std::string> consented = VKR_TRY(read_consented_scopes(db));
        return as_storage_failure([&]() -> Result<json::Value> {
            std::int64_t total = VKR_TRY(db.query_int64("SELECT COALESCE(SUM(bytes),0) FROM os_outbox"));
            store::Transaction transaction = VKR_TRY(store::Transaction::begin(db));
            store::Statement insert = VKR_TRY(db.prepare(
                "INSERT INTO os_outbox(event_id,scope,case_id,body,bytes,created_at) VALUES(?1,?2,?3,?4,?5,?6) "
                "ON CONFLICT(event_id) DO NOTHING"));
            std::int64_t queued = 0;
            std::int64_t duplicate = 0;
            json::Array refused;
            for (const json::Value& event : events) {
                auto checked = check_event(event, consented);
                if (auto* refusal_of = std::get_if<Refused>(&checked)) {
                    refused.push_back(refusal(event, std::move(refusal_of->reason)));
                    continue;
                }
                Admitted& row = std::get<Admitted>(checked);
                const auto bytes = static_cast<std::int64_t>(row.body.size());
                // A refusal never stops the loop: a later, smaller event may still fit.
                if (total + bytes > kQueueMaxBytes) {
                    refused.push_back(refusal(event, "QUEUE_FULL"));
                    continue;
                }
                insert.reset();
                VKR_TRY(insert.bind_all(row.event_id, row.scope, row.case_id, row.body, bytes, created_at));
                VKR_TRY(insert.run());
                if (db.changes() == 1) {
                    ++queued;
                    total += bytes;
                } else {
                    ++duplicate;
                }
            }
            VKR_TRY(transaction.commit());
            return json::Value(json::Object{
                {"queued", queued}, {"duplicate", duplicate}, {"refused", json::Value(std::move(refused))}});
        }());
    });
}

}  // namespace vkr::online_sync
